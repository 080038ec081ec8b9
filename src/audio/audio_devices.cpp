/*
 * Lists PortAudio's input devices, and turns them into labels and a label back into a device
 * index. Each listing opens its own session, which starts PortAudio under a process-wide lock and
 * stops it again on destruction.
 */
#include "audio/audio_devices.h"

#include <portaudio.h>
#ifdef TALM_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

#include <charconv>
#include <mutex>

namespace talm {
namespace {

#ifdef TALM_HAVE_ALSA
extern "C" void ignore_alsa_error(const char* /*file*/, int /*line*/, const char* /*function*/,
                                  int /*err*/, const char* /*fmt*/, ...) {}
#endif

// PortAudio asks ALSA for every device its configuration names, and ALSA
// prints a line on the console for each one the machine lacks: hundreds
// without a sound card, between the tuner's readings. PortAudio's own result
// says all that matters.
void quiet_alsa() {
#ifdef TALM_HAVE_ALSA
  static std::once_flag once;
  // The handler is global to the ALSA library, so one call serves every later session.
  std::call_once(once, [] { snd_lib_error_set_handler(&ignore_alsa_error); });
#endif
}

// Pa_Initialize and Pa_Terminate are not thread-safe.
std::mutex& portaudio_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

PortAudioSession::PortAudioSession() {
  std::lock_guard lock(portaudio_lock());
  // Must precede Pa_Initialize, which is what sets off the device probing and its messages.
  quiet_alsa();
  const PaError err = Pa_Initialize();
  ok_ = err == paNoError;
  if (!ok_) error_ = Pa_GetErrorText(err);
}

PortAudioSession::~PortAudioSession() {
  // A failed Pa_Initialize must not be matched by a Pa_Terminate, which would upset PortAudio's
  // count for other sessions.
  if (!ok_) return;
  std::lock_guard lock(portaudio_lock());
  Pa_Terminate();
}

std::vector<AudioInputDevice> audio_input_devices() {
  PortAudioSession session;
  std::vector<AudioInputDevice> devices;
  if (!session.ok()) return devices;
  const int count = Pa_GetDeviceCount();
  // A negative count is PortAudio's error code; the loop then does not run and the list is empty.
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr || info->maxInputChannels < 1) continue;
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    // The names are copied because PortAudio's structures last only as long as the session. The
    // index is PortAudio's, not the position here: if device 0 has no inputs, the first entry may
    // carry index 1.
    devices.push_back({i, info->name ? info->name : "", host && host->name ? host->name : "",
                       info->maxInputChannels, info->defaultSampleRate,
                       i == Pa_GetDefaultInputDevice()});
  }
  return devices;
}

std::string audio_device_label(const AudioInputDevice& device) {
  return "[" + std::to_string(device.index) + "] " + device.name + " — " + device.host + " (" +
         std::to_string(device.input_channels) + " ch)";
}

std::vector<std::string> list_audio_input_devices() {
  std::vector<std::string> labels;
  for (const auto& device : audio_input_devices()) labels.push_back(audio_device_label(device));
  return labels;
}

std::optional<int> parse_device_index_from_label(std::string_view label) {
  const auto first = label.find_first_not_of(" \t");
  if (first == std::string_view::npos || label[first] != '[') return std::nullopt;
  const auto close = label.find(']', first);
  if (close == std::string_view::npos) return std::nullopt;
  // For "[ 3 ] tone", first is 0 and close is 4, so this takes " 3 ", which the trimming below
  // cuts to "3".
  std::string_view digits = label.substr(first + 1, close - first - 1);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  int value = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that does not fit, so "3a" parses as 3 with `end`
  // short of the close and is refused. Numbers too large for an int come back as an error.
  if (err != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace talm
