#include "synth/synth_output_port.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "base/cancellation_shield.h"
#include "base/log.h"
#include "i18n/messages.h"

namespace talm {

namespace {

constexpr int TUNING_BANK = 0;
constexpr int TUNING_PROGRAM = 0;  // the program the tuning changes of the MTS output name

// FluidSynth plays its voices at whole cents, the fraction cut off: half a
// cent on every channel's fine tuning makes that the nearest whole cent.
constexpr float PITCH_GRID_ROUNDING_CENTS = 0.5f;

// FluidSynth's own pitch-wheel modulator scales the bend range by 127/128 (the
// sensitivity counts in 128ths): at range 48 a bend of 100 cents would sound
// as 99.2. A modulator of the same sources adds the missing 128th: FluidSynth
// adds its amount to the default's when it takes it for the same modulator,
// and plays it beside the default otherwise, which sounds the same.
void exact_bend_range(fluid_synth_t* synth) {
  fluid_mod_t* mod = new_fluid_mod();
  if (mod == nullptr) return;
  fluid_mod_set_source1(mod, FLUID_MOD_PITCHWHEEL,
                        FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_BIPOLAR | FLUID_MOD_POSITIVE);
  fluid_mod_set_source2(mod, FLUID_MOD_PITCHWHEELSENS,
                        FLUID_MOD_GC | FLUID_MOD_LINEAR | FLUID_MOD_UNIPOLAR | FLUID_MOD_POSITIVE);
  fluid_mod_set_dest(mod, GEN_PITCH);
  fluid_mod_set_amount(mod, 12800.0 - 12700.0);
  fluid_synth_add_default_mod(synth, mod, FLUID_SYNTH_ADD);
  delete_fluid_mod(mod);
}

// FluidSynth writes to stderr by default. Its errors go to the log (a missing
// sound system is one, and expected); the rest is dropped.
void fluid_log_to_talm(int /*level*/, const char* message, void* /*data*/) {
  // Also called on libjack's threads, which libjack may be cancelling.
  shielded_from_cancellation([&] {
    log_info("Synth", "FluidSynth", {{"message", message != nullptr ? message : ""}});
  });
}
void quiet_fluid_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, nullptr, nullptr);
    for (int level : {FLUID_PANIC, FLUID_ERR})
      fluid_set_log_function(level, fluid_log_to_talm, nullptr);
  });
}

// ALSA without a playback device fills stderr with its own complaints before
// it fails, so it is tried only when the kernel offers one.
bool alsa_has_playback_device() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("pcmC") && name.ends_with("p")) return true;
  }
  return false;
}

std::vector<std::string> drivers_for(SynthAudio audio) {
  switch (audio) {
    case SynthAudio::jack:
      return {"jack"};
    case SynthAudio::desktop:
      if (alsa_has_playback_device()) return {"pulseaudio", "alsa"};
      return {"pulseaudio"};
    case SynthAudio::none:
      break;
  }
  return {};
}

std::string tried_text(SynthAudio audio) {
  if (audio == SynthAudio::jack) return "JACK";
  return "PulseAudio, ALSA";
}

int silent_block(void*, int, int, float*[], int, float*[]) {
  return FLUID_OK;
}

// Settings for `driver` as the synth's sound goes out through it.
void set_driver(fluid_settings_t* settings, const std::string& driver) {
  fluid_settings_setstr(settings, "audio.driver", driver.c_str());
  if (driver == "jack") {
    fluid_settings_setstr(settings, "audio.jack.id", SYNTH_PORT_NAME);
    fluid_settings_setint(settings, "audio.jack.autoconnect", 1);
    fluid_settings_setint(settings, "audio.jack.multi", 0);
  } else if (driver == "alsa") {
    fluid_settings_setstr(settings, "audio.alsa.device", "default");
  }
}

}  // namespace

std::optional<std::string> synth_audio_problem(SynthAudio audio) {
  if (audio == SynthAudio::none) return std::nullopt;
  quiet_fluid_log();
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return _("synth_failed");
  bool opened = false;
  for (const auto& driver : drivers_for(audio)) {
    set_driver(settings, driver);
    if (fluid_audio_driver_t* probe = new_fluid_audio_driver2(settings, silent_block, nullptr)) {
      delete_fluid_audio_driver(probe);
      opened = true;
      break;
    }
  }
  delete_fluid_settings(settings);
  if (opened) return std::nullopt;
  return tr("synth_no_audio", {{"names", tried_text(audio)}});
}

SynthOutputPort::SynthOutputPort() = default;

SynthOutputPort::~SynthOutputPort() {
  stop();
}

std::shared_ptr<SynthOutputPort> SynthOutputPort::open(const SynthOptions& options) {
  if (auto problem = sound_font_problem(options.settings.sound_font)) throw MidiPortError(*problem);
  quiet_fluid_log();
  std::shared_ptr<SynthOutputPort> port(new SynthOutputPort());
  port->start_synth(options);
  return port;
}

void SynthOutputPort::start_synth(const SynthOptions& options) {
  settings_ = new_fluid_settings();
  if (settings_ == nullptr) throw MidiPortError(_("synth_failed"));
  fluid_settings_setnum(settings_, "synth.sample-rate", options.sample_rate);
  fluid_settings_setnum(settings_, "synth.gain",
                        std::clamp(options.settings.gain, 0.0, MAX_SYNTH_GAIN));
  fluid_settings_setint(settings_, "synth.reverb.active", options.settings.reverb ? 1 : 0);
  fluid_settings_setint(settings_, "synth.chorus.active", 0);
  // One thread (the audio block) plays the synth, so FluidSynth's own lock is not needed.
  fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
  fluid_settings_setint(settings_, "synth.cpu-cores", 1);
  fluid_settings_setint(settings_, "audio.period-size", options.period_frames);
  fluid_settings_setint(settings_, "audio.periods", 2);
  if (options.channel_outputs && options.audio == SynthAudio::none) {
    fluid_settings_setint(settings_, "synth.audio-channels", 16);
    fluid_settings_setint(settings_, "synth.audio-groups", 16);
  }

  // The driver runs before the synth exists (its blocks are silent until
  // then): a JACK server sets the sample rate, and the synth must be made at it.
  if (options.audio != SynthAudio::none) {
    for (const auto& driver : drivers_for(options.audio)) {
      set_driver(settings_, driver);
      driver_handle_ = new_fluid_audio_driver2(settings_, &SynthOutputPort::audio_callback, this);
      if (driver_handle_ != nullptr) {
        driver_ = driver;
        break;
      }
    }
    if (driver_handle_ == nullptr) {
      stop();
      throw MidiPortError(tr("synth_no_audio", {{"names", tried_text(options.audio)}}));
    }
  }
  fluid_settings_getnum(settings_, "synth.sample-rate", &sample_rate_);

  fluid_synth_t* synth = new_fluid_synth(settings_);
  if (synth == nullptr) {
    stop();
    throw MidiPortError(_("synth_failed"));
  }
  const std::string font = options.settings.sound_font.string();
  if (fluid_synth_sfload(synth, font.c_str(), 1) == FLUID_FAILED) {
    delete_fluid_synth(synth);
    stop();
    throw MidiPortError(tr("synth_font_failed", {{"filename", font}}));
  }
  exact_bend_range(synth);
  // Every channel a melodic one (General MIDI makes the tenth a drum kit, but
  // the MPE voices use it as any other), playing the chosen program, and
  // tuned by the key tuning that the MTS output's changes set.
  fluid_synth_activate_key_tuning(synth, TUNING_BANK, TUNING_PROGRAM, "Talm", nullptr, 0);
  const int program = std::clamp(options.settings.program, 0, 127);
  for (int channel = 0; channel < 16; ++channel) {
    fluid_synth_set_channel_type(synth, channel, CHANNEL_TYPE_MELODIC);
    fluid_synth_bank_select(synth, channel, 0);
    fluid_synth_program_change(synth, channel, program);
    fluid_synth_activate_tuning(synth, channel, TUNING_BANK, TUNING_PROGRAM, 0);
    round_to_whole_cents(synth, channel);
  }
  synth_.store(synth, std::memory_order_release);
}

void SynthOutputPort::send(const MidiMessage& message) {
  if (is_closed()) return;
  const auto bytes = message.bytes();
  if (bytes.empty() || bytes.size() > MAX_BYTES) {
    skipped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  Event event;
  std::copy(bytes.begin(), bytes.end(), event.bytes.begin());
  event.size = static_cast<std::uint8_t>(bytes.size());
  if (!queue_.push(event)) throw MidiPortBusy("the synthesiser's queue is full");
}

void SynthOutputPort::send_bend_cents(int channel, double cents) {
  if (channel < 1 || channel > 16 || !std::isfinite(cents)) return;
  // FluidSynth reads a code as (code - 8192) / 8192 of the range (its
  // modulator made exact at start). The code nearest the whole cent lies
  // within 0.3 cent of it, so with the half cent of fine tuning the voice
  // sounds that cent.
  const double range_cents = 100.0 * bend_range();
  const double whole = std::clamp(std::round(cents), -range_cents, range_cents);
  const long code = 8192 + std::lround(whole / range_cents * 8192.0);
  send(MidiMessage::pitchwheel_code(channel, static_cast<int>(std::clamp(code, 0L, 16383L))));
}

int SynthOutputPort::audio_callback(void* data, int len, int /*nfx*/, float* /*fx*/[], int nout,
                                    float* out[]) {
  return static_cast<SynthOutputPort*>(data)->process(len, nout, out);
}

void SynthOutputPort::render(std::span<float> left, std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  std::fill(left.begin(), left.end(), 0.0f);
  std::fill(right.begin(), right.end(), 0.0f);
  float* out[2] = {left.data(), right.data()};
  process(static_cast<int>(frames), 2, out);
}

int SynthOutputPort::process(int len, int nout, float* out[]) {
  fluid_synth_t* synth = synth_.load(std::memory_order_acquire);
  if (synth == nullptr || nout < 2) return FLUID_OK;
  apply_queued(synth);
  // The reverb (and chorus) mixed into the two outputs.
  float* fx[4] = {out[0], out[1], out[0], out[1]};
  return fluid_synth_process(synth, len, 4, fx, 2, out);
}

void SynthOutputPort::render_channels(std::span<std::vector<float>> left) {
  fluid_synth_t* synth = synth_.load(std::memory_order_acquire);
  if (synth == nullptr || left.empty()) return;
  const std::size_t frames = left.front().size();
  std::vector<std::vector<float>> right(left.size(), std::vector<float>(frames, 0.0f));
  std::vector<float*> out;
  for (std::size_t i = 0; i < left.size(); ++i) {
    std::fill(left[i].begin(), left[i].end(), 0.0f);
    out.push_back(left[i].data());
    out.push_back(right[i].data());
  }
  apply_queued(synth);
  float* fx[4] = {out[0], out[1], out[0], out[1]};
  fluid_synth_process(synth, static_cast<int>(frames), 4, fx, static_cast<int>(out.size()),
                      out.data());
}

void SynthOutputPort::apply_queued(fluid_synth_t* synth) {
  Event event;
  while (queue_.pop(event)) apply(synth, event);
}

void SynthOutputPort::apply(fluid_synth_t* synth, const Event& event) {
  const std::uint8_t status = event.bytes[0];
  const int channel = status & 0x0F;
  const int a = event.size > 1 ? event.bytes[1] & 0x7F : 0;
  const int b = event.size > 2 ? event.bytes[2] & 0x7F : 0;
  switch (status & 0xF0) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, a);
      break;
    case 0x90:
      if (b == 0) {
        fluid_synth_noteoff(synth, channel, a);
      } else {
        fluid_synth_noteon(synth, channel, a, b);
      }
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth, channel, a, b);
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, a, b);
      // Reset All Controllers clears the fine tuning too.
      if (a == 121) round_to_whole_cents(synth, channel);
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, a);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth, channel, a);
      break;
    case 0xE0:
      fluid_synth_pitch_bend(synth, channel, a | (b << 7));
      break;
    default:
      // System exclusive without its F0 and F7: the tuning changes.
      if (status == 0xF0 && event.size > 2 && event.bytes[event.size - 1] == 0xF7) {
        fluid_synth_sysex(synth, reinterpret_cast<const char*>(event.bytes.data() + 1),
                          event.size - 2, nullptr, nullptr, nullptr, 0);
      }
      break;
  }
}

void SynthOutputPort::round_to_whole_cents(fluid_synth_t* synth, int channel) {
  fluid_synth_set_gen(synth, channel, GEN_FINETUNE, PITCH_GRID_ROUNDING_CENTS);
}

void SynthOutputPort::close() {
  stop();
}

void SynthOutputPort::stop() {
  std::lock_guard lock(stop_lock_);
  closed_.store(true, std::memory_order_release);
  // The driver first: no block runs once it is gone.
  if (driver_handle_ != nullptr) {
    delete_fluid_audio_driver(driver_handle_);
    driver_handle_ = nullptr;
  }
  if (fluid_synth_t* synth = synth_.exchange(nullptr)) delete_fluid_synth(synth);
  if (settings_ != nullptr) {
    delete_fluid_settings(settings_);
    settings_ = nullptr;
  }
}

}  // namespace talm
