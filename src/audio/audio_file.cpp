/*
 * Decodes a sound file block by block and averages the channels of each frame into one sample.
 * Every failure leaves as an AudioFileError, and the file handle is closed on those paths too.
 */
#include "audio/audio_file.h"

#include <sndfile.h>

#include <memory>

namespace talm {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

MonoAudio _load_audio(const std::filesystem::path& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    // With no handle to ask, sf_strerror(nullptr) gives the reason for the failed open.
    throw AudioFileError("Kan ikkje lese lydfila " + path.filename().string() + ": " +
                         sf_strerror(nullptr));
  }
  if (info.samplerate <= 0 || info.channels <= 0 || info.frames <= 0) {
    throw AudioFileError("Tom/ugyldig lydfil");
  }
  // Samples as floats in -1..1 whatever the stored width; floats as stored.
  sf_command(file.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

  MonoAudio audio;
  audio.sample_rate = info.samplerate;
  audio.channels = info.channels;
  audio.samples.reserve(static_cast<std::size_t>(info.frames));
  const auto channels = static_cast<std::size_t>(info.channels);
  // Holds 4096 interleaved frames; sample c of frame i lies at i * channels + c.
  std::vector<float> block(4096 * channels);
  while (true) {
    const sf_count_t got = sf_readf_float(file.get(), block.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      double sum = 0.0;
      for (std::size_t c = 0; c < channels; ++c)
        sum += block[static_cast<std::size_t>(i) * channels + c];
      audio.samples.push_back(static_cast<float>(sum / static_cast<double>(channels)));
    }
  }
  // The loop ends alike at the end of the file and on a read error; this check tells them apart,
  // so a partly decoded recording is not returned.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    throw AudioFileError("Kan ikkje lese lydfila " + path.filename().string() + ": " +
                         sf_strerror(file.get()));
  }
  if (audio.samples.empty()) throw AudioFileError("Tom/ugyldig lydfil");
  return audio;
}

}  // namespace talm
