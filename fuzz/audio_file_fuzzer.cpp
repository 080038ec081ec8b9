// A recording for the temperament analyser, in whatever format libsndfile
// makes of the bytes. A file it cannot use ends in AudioFileError, one
// without a voiced frame in the analyser's runtime_error; a profile that
// comes out holds finite numbers.
#include <cmath>
#include <stdexcept>

#include "audio/audio_file.h"
#include "audio/temperament_analysis.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talm;
  const auto file = fuzz::scratch_folder() / "recording.wav";
  fuzz::write_input(file, data, size);
  try {
    const TemperamentProfile profile = analyze_file(file);
    if (!std::isfinite(profile.sample_rate) || !std::isfinite(profile.duration_s)) {
      fuzz::fail("a profile with a rate or duration that is not finite");
    }
  } catch (const std::runtime_error&) {
    // AudioFileError and the analyser's "no reliable f0" both land here.
  }
  return 0;
}
