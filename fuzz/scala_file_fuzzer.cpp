// A .scl file: parsed, then turned into deviations on every root. A file
// that is not a scale must end in ScalaFileError; a scale that is not a
// 12-note octave in std::invalid_argument. Anything else is a fault.
#include <cmath>
#include <stdexcept>

#include "fuzz_support.h"
#include "tuning/scala_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace talm;
  ScalaScale scale;
  try {
    scale = parse_scala(fuzz::as_text(data, size), "fuzz.scl");
  } catch (const ScalaFileError& e) {
    if (e.file() != "fuzz.scl" || e.line() < 0) fuzz::fail("error without file and line");
    return 0;
  }
  for (double cents : scale.pitches) {
    if (!std::isfinite(cents)) fuzz::fail("a parsed pitch is not finite");
  }
  for (int root = 0; root < 12; ++root) {
    try {
      const auto deviations = scala_deviations_from_a(scale, root);
      if (deviations.size() != 12) fuzz::fail("deviations are not twelve");
      for (double d : deviations) {
        if (!std::isfinite(d)) fuzz::fail("a deviation is not finite");
      }
    } catch (const std::invalid_argument&) {
      return 0;
    }
  }
  return 0;
}
