// The audio input devices the tuner can listen to, through PortAudio.
//
//   for (const auto& label : list_audio_input_devices()) ...   // "[3] tone — JACK ... (1 ch)"
//   std::optional<int> index = parse_device_index_from_label(label);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talm {

struct AudioInputDevice {
  int index = 0;  // PortAudio's device index
  std::string name;
  std::string host;  // the host API's name
  int input_channels = 0;
  double default_sample_rate = 0.0;
  bool is_default = false;  // PortAudio's default input
};

// Devices with at least one input channel, in PortAudio's order; empty when
// PortAudio cannot start.
std::vector<AudioInputDevice> audio_input_devices();

// "[{i}] {name} — {host} ({ch} ch)" for each of them.
std::vector<std::string> list_audio_input_devices();
std::string audio_device_label(const AudioInputDevice& device);

// The number between a leading "[" and the first "]", or none.
std::optional<int> parse_device_index_from_label(std::string_view label);

// PortAudio's library-wide start and stop, counted: the first session starts
// it and the last one stops it. Sessions may be opened from any thread.
class PortAudioSession {
 public:
  PortAudioSession();
  ~PortAudioSession();
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = false;
  std::string error_;
};

}  // namespace talm
