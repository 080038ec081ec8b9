// Reading a recording for analysis: any format libsndfile reads (WAV of any
// PCM width or float, FLAC, OGG ...), by its real format, averaged to one
// channel, at the file's own rate.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace talm {

// The file cannot be used; the text says why and is fit for the user.
class AudioFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MonoAudio {
  std::vector<float> samples;  // -1..1
  double sample_rate = 0.0;
  int channels = 0;  // of the file, before averaging
};

// Throws AudioFileError for a missing or unreadable file, a format libsndfile
// does not know, or a file without sample rate, channels or samples.
MonoAudio _load_audio(const std::filesystem::path& path);

}  // namespace talm
