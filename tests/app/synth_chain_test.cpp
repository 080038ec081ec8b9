// The whole chain by ear: the engine plays the built-in synthesiser, which
// renders into buffers (no sound system), and Talm's own pitch estimator
// measures every settled note. Each note is compared with the same key
// rendered unbent (equal temperament at A4 = 440), so the sound font's own
// sample tuning cancels; what is left must be the pitch the engine meant, to
// within one wire step at bend range 48 and the estimator's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "app/builtin_synth.h"
#include "app/startup.h"
#include "audio/pitch_estimator.h"
#include "engine/flux_manager.h"
#include "engine/midi_worker.h"
#include "engine/mode_activation.h"
#include "engine/mpe.h"
#include "groven/fake_clock.h"
#include "groven/field_relay_system.h"
#include "midi/backends/memory_midi.h"
#include "support/temp_dir.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "synth/synth_backend.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

constexpr double RATE = 48000.0;
constexpr int FRAME = 4096;
constexpr double TOLERANCE_CENTS = 0.7;
constexpr int VELOCITY = 100;

SynthOptions offline_options() {
  SynthOptions options;
  options.settings.reverb = false;  // a reverb tail would carry the last note into the next
  // A steady organ tone. The default piano's own pitch wanders as it decays
  // (an unbent key of this font drifts by up to 3.4 cents within two
  // seconds), so two of its notes compare only when struck at the same time.
  options.settings.program = 16;
  options.sample_rate = RATE;
  options.channel_outputs = true;
  return options;
}

// Renders a synth in channel-separated blocks and measures the pitch each
// channel settles at.
class Listener {
 public:
  explicit Listener(SynthOutputPort& synth) : synth_(synth) {
    for (auto& channel : channels_) channel.assign(FRAME, 0.0f);
  }
  // Lets the attack pass, then answers the median pitch (Hz) of a few frames
  // of each channel; 0 for a silent channel.
  std::array<double, 16> settle_and_measure() {
    for (int i = 0; i < 3; ++i) synth_.render_channels(channels_);
    std::array<std::vector<double>, 16> found;
    for (int i = 0; i < 4; ++i) {
      synth_.render_channels(channels_);
      for (std::size_t c = 0; c < 16; ++c) {
        const double hz = estimator_._yin_pitch(channels_[c]);
        if (hz > 0.0) found[c].push_back(hz);
      }
    }
    std::array<double, 16> pitch{};
    for (std::size_t c = 0; c < 16; ++c) {
      auto& f = found[c];
      if (f.size() < 3) continue;
      std::nth_element(f.begin(), f.begin() + static_cast<long>(f.size() / 2), f.end());
      pitch[c] = f[f.size() / 2];
    }
    return pitch;
  }
  // Renders until the released notes have died away.
  void let_ring_out() {
    for (int i = 0; i < 12; ++i) synth_.render_channels(channels_);
  }

 private:
  SynthOutputPort& synth_;
  std::array<std::vector<float>, 16> channels_;
  PitchEstimator estimator_{{.sample_rate = RATE, .frame = FRAME, .fmin = 55.0, .fmax = 1760.0}};
};

// The pitch of each key played unbent on a synth of its own: what the font
// plays in equal temperament at 440.
class EqualReference {
 public:
  double hz(int key) {
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    synth_->send(MidiMessage::note_on(1, key, VELOCITY));
    const double hz = listener_.settle_and_measure()[0];
    synth_->send(MidiMessage::note_off(1, key, 0));
    listener_.let_ring_out();
    cache_[key] = hz;
    return hz;
  }

 private:
  std::shared_ptr<SynthOutputPort> synth_ = SynthOutputPort::open(offline_options());
  Listener listener_{*synth_};
  std::map<int, double> cache_;
};

EqualReference& reference() {
  static EqualReference shared;
  return shared;
}

// An engine with a keyboard and the built-in synth as its only output, in the
// given format, played on the test's thread.
struct SynthRig {
  explicit SynthRig(OutputFormat format = {}) {
    memory->add_input("Keys");
    engine = std::make_unique<Engine>(backend);
    worker = std::make_unique<MidiWorker>(*engine);
    engine->ports.set_output_format(SYNTH_PORT_NAME, format);
    EXPECT_TRUE(engine->ports.connect_input("Keys").ok);
    const auto opened = engine->ports.connect_output(SYNTH_PORT_NAME);
    EXPECT_TRUE(opened.ok) << opened.text;
    // The set-up every output gets when it opens.
    engine->ports.send_to(SYNTH_PORT_NAME, [](MidiOutputPort& port) { mpe_prepare_output(&port); });
    synth = backend->synth();
    engine->gui = &gui;
    relay.set_active_field(PitchField::RF1);
    engine->state.set_field_relay_system(&relay);
    listener = std::make_unique<Listener>(*synth);
  }
  ~SynthRig() {
    engine->state.set_field_relay_system(nullptr);
    engine->ports.close_all();
  }

  void key_down(int key) {
    worker->handle_midi_message(nullptr, "Keys", MidiMessage::note_on(1, key, VELOCITY));
    clock.advance(0.01);
  }
  void key_up(int key) {
    worker->handle_midi_message(nullptr, "Keys", MidiMessage::note_off(1, key, 0));
  }
  // What the engine means each sounding key to be: cents from the key in
  // equal temperament at 440.
  double intended(int key) const {
    return engine->active_notes.get(key)->cents + engine->tuning.get_global_offset_cents();
  }
  // Holds `keys` together and checks each one's sounding offset against
  // `expected` (by key), then releases them.
  void expect_chord(const std::map<int, double>& expected, const std::string& what) {
    const auto pitch = listener->settle_and_measure();
    for (const auto& [key, cents] : expected) {
      const auto record = engine->active_notes.get(key);
      ASSERT_TRUE(record) << what << " key " << key;
      // The MTS output plays every key on channel 1, one key at a time here.
      const int channel = mts ? 1 : record->channel;
      const double hz = pitch[static_cast<std::size_t>(channel - 1)];
      ASSERT_GT(hz, 0.0) << what << " key " << key << " is silent";
      EXPECT_NEAR(cents_between(hz, reference().hz(key)), cents, TOLERANCE_CENTS)
          << what << " key " << key;
    }
  }
  void release_all(const std::vector<int>& keys) {
    for (int key : keys) key_up(key);
    listener->let_ring_out();
  }

  std::shared_ptr<MemoryMidiBackend> memory = std::make_shared<MemoryMidiBackend>();
  std::shared_ptr<SynthBackend> backend =
      std::make_shared<SynthBackend>(memory, [] { return offline_options(); });
  std::unique_ptr<Engine> engine;
  std::unique_ptr<MidiWorker> worker;
  std::shared_ptr<SynthOutputPort> synth;
  std::unique_ptr<Listener> listener;
  testing::RecordingGui gui;
  testing::FakeClock clock;
  FieldRelaySystem relay{clock.function()};
  bool mts = false;
};

// Every key of an octave, one at a time, sounds where the temperament puts it.
void expect_octave_in_tune(SynthRig& rig, const std::string& what) {
  for (int key = 60; key < 72; ++key) {
    rig.key_down(key);
    const double cents = rig.intended(key);
    rig.expect_chord({{key, cents}}, what);
    rig.release_all({key});
  }
}

TEST(SynthPort, ASoundFontIsCheckedBeforeUseAndTheReasonKept) {
  testing::TempDir folder;
  const auto text_file = folder.path() / "notes.sf2";
  std::ofstream(text_file) << "RIFF....WAVEfmt not a sound font";
  const std::vector<std::pair<std::filesystem::path, std::string>> refused = {
      {folder.path() / "missing.sf2", "missing.sf2"},
      {text_file, "notes.sf2"},
      {folder.path(), folder.path().filename().string()},
  };
  auto memory = std::make_shared<MemoryMidiBackend>();
  memory->add_output("Other");
  for (const auto& [font, named] : refused) {
    EXPECT_TRUE(sound_font_problem(font).has_value()) << font;
    SynthBackend backend(memory, [&] {
      SynthOptions options = offline_options();
      options.settings.sound_font = font;
      return options;
    });
    EXPECT_EQ(backend.output_names(), (std::vector<std::string>{SYNTH_PORT_NAME, "Other"}));
    EXPECT_THROW(backend.open_output(SYNTH_PORT_NAME), MidiPortError) << font;
    ASSERT_TRUE(backend.unavailable_reason()) << font;
    EXPECT_NE(backend.unavailable_reason()->find(named), std::string::npos)
        << *backend.unavailable_reason();
    EXPECT_NE(backend.open_output("Other"), nullptr);
  }
  EXPECT_FALSE(sound_font_problem(DEFAULT_SOUND_FONT)) << "the installed General MIDI font";
}

// A desktop with no sound system at all (as on the CI machines): the synth
// stays listed, says why it cannot sound, and the other outputs open.
TEST(SynthPort, WithoutASoundSystemItIsListedAsUnavailableWithTheReason) {
  if (!synth_audio_problem(SynthAudio::desktop)) GTEST_SKIP() << "this machine can play sound";
  auto memory = std::make_shared<MemoryMidiBackend>();
  memory->add_output("Other");
  SynthBackend backend(memory, [] {
    SynthOptions options = offline_options();
    options.audio = SynthAudio::desktop;
    return options;
  });
  const auto reason = backend.check_available();
  ASSERT_TRUE(reason);
  EXPECT_NE(reason->find("PulseAudio"), std::string::npos) << *reason;
  EXPECT_EQ(backend.output_names(), (std::vector<std::string>{SYNTH_PORT_NAME, "Other"}));
  EXPECT_THROW(backend.open_output(SYNTH_PORT_NAME), MidiPortError);
  EXPECT_EQ(backend.unavailable_reason(), reason);
  EXPECT_NE(backend.open_output("Other"), nullptr);
}

TEST(SynthPort, EveryBendSoundsWithinHalfACent) {
  // FluidSynth cuts each voice's pitch to whole cents. The first three bends
  // sounded 0.77 cent off when the wire step and that cut added up; the last
  // comes after a controller reset, which also clears the synth's fine tuning.
  auto synth = SynthOutputPort::open(offline_options());
  mpe_init(synth.get());
  Listener listener(*synth);
  constexpr int KEY = 69;
  constexpr int CHANNEL = 2;
  const auto expect_sounds = [&](double cents, const std::string& what) {
    synth->send_bend_cents(CHANNEL, cents);
    synth->send(MidiMessage::note_on(CHANNEL, KEY, VELOCITY));
    const double hz = listener.settle_and_measure()[CHANNEL - 1];
    EXPECT_NEAR(cents_between(hz, reference().hz(KEY)), cents, 0.55) << what;
    synth->send(MidiMessage::note_off(CHANNEL, KEY, 0));
    listener.let_ring_out();
  };
  for (const double cents : {3.23, -13.77, 20.22, 0.5, -47.49})
    expect_sounds(cents, std::to_string(cents));
  synth->send(MidiMessage::control_change(CHANNEL, 121, 0));
  expect_sounds(3.23, "after a controller reset");
}

TEST(SynthFirstStart, OpensOnlyWhenNothingElseWasChosenOrCouldSound) {
  const std::vector<std::string> synth_only = {SYNTH_PORT_NAME};
  const std::vector<std::string> with_other = {SYNTH_PORT_NAME, "USB Synth"};
  struct Case {
    bool ports_saved;
    bool available;
    std::vector<std::string> asked;
    std::vector<std::string> listed;
    bool opens;
  };
  const std::vector<Case> cases = {
      {false, true, {}, synth_only, true},
      {true, true, {}, synth_only, false},              // a saved choice wins, even of no output
      {false, false, {}, synth_only, false},            // no sound system
      {false, true, {"USB Synth"}, with_other, false},  // --out
      {false, true, {}, with_other, false},             // another output is there to choose
      {false, true, {}, {}, false},                     // a system without the synth
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opens_synth_on_first_start(c.ports_saved, c.available, c.asked, c.listed), c.opens)
        << c.ports_saved << c.available << c.asked.size() << c.listed.size();
  }
}

TEST(SynthFirstStart, AFreshProgramFolderWithOnlyAKeyboardPlaysTheSynth) {
  testing::TempDir folder;
  auto memory = std::make_shared<MemoryMidiBackend>();
  memory->add_input("Keys");
  auto backend = std::make_shared<SynthBackend>(memory, [] { return offline_options(); });
  ASSERT_FALSE(backend->check_available());
  TalmStartup talm(folder.path(), backend);
  talm.start_threads();
  talm.queue_saved_ports();
  ASSERT_TRUE(testing::wait_until(
      [&] {
        return get_active_midi_outputs(talm.engine) == std::vector<std::string>{SYNTH_PORT_NAME};
      },
      std::chrono::seconds(30)));
  EXPECT_NE(backend->synth(), nullptr);
}

TEST(SynthChain, FixedTemperamentsOnRandomTonicsAndA4SoundInTune) {
  std::mt19937 random(20261218);
  const std::vector<std::string>& names = TEMPERAMENTS().keys();
  std::vector<std::tuple<std::string, std::string, double>> cases = {
      {"Werckmeister III", "D", 415.0}};
  for (int i = 0; i < 2; ++i) {
    cases.emplace_back(names[random() % names.size()], std::string(pitch_class_name(random() % 12)),
                       std::uniform_real_distribution<double>(415.0, 466.0)(random));
  }
  for (const auto& [name, tonic, a4] : cases) {
    SynthRig rig;
    apply_tuning_options(*rig.engine, name, tonic, a4);
    const std::string what = name + " on " + tonic + " at " + std::to_string(a4);
    // The temperament really moves the keys away from equal temperament.
    double spread = 0.0;
    for (int key = 60; key < 72; ++key) {
      rig.key_down(key);
      spread = std::max(spread,
                        std::abs(rig.intended(key) - rig.engine->tuning.get_global_offset_cents()));
      rig.key_up(key);
    }
    rig.listener->let_ring_out();
    if (name == "Werckmeister III") {
      EXPECT_GT(spread, 5.0) << what;
    }
    expect_octave_in_tune(rig, what);
  }
}

TEST(SynthChain, AnMtsOutputSoundsTheSameTemperament) {
  SynthRig rig({48, true});
  rig.mts = true;
  apply_tuning_options(*rig.engine, "Werckmeister III", "D", 415.0);
  expect_octave_in_tune(rig, "MTS Werckmeister III on D at 415");
}

TEST(SynthChain, StrictConsonanceChordSoundsPure) {
  SynthRig rig;
  rig.engine->tuning.set_a4_hz(440.0);
  activate_harm_min_total(*rig.engine, nullptr, /*skip_save=*/true);
  rig.engine->FLUX_ENABLED = false;
  for (int key : {60, 64, 67}) rig.key_down(key);
  const double offset = rig.engine->tuning.get_global_offset_cents();
  rig.expect_chord({{60, 4.0 + offset}, {64, -10.0 + offset}, {67, 6.0 + offset}},
                   "C major, strict");
  rig.release_all({60, 64, 67});
}

TEST(SynthChain, GrovenProgressionFollowsTheFieldChange) {
  SynthRig rig;
  rig.engine->tuning.set_a4_hz(443.0);
  activate_groven_auto(*rig.engine, nullptr, false, /*skip_save=*/true);
  rig.engine->FLUX_ENABLED = false;
  const auto groven = [&](int key) {
    const auto record = rig.engine->active_notes.get(key).value();
    return groven_tuning().at(std::string(
               pitch_class_name(key)))[static_cast<std::size_t>(record.variant.value())] +
           rig.engine->tuning.get_global_offset_cents();
  };
  for (int key : {60, 64, 67}) rig.key_down(key);
  ASSERT_EQ(rig.engine->pitch_field.get(), "C-dur");
  rig.expect_chord(std::map<int, double>{{60, groven(60)}, {64, groven(64)}, {67, groven(67)}},
                   "C-dur");
  rig.key_up(60);
  rig.relay.set_active_field(PitchField::RF2);
  rig.key_down(71);  // with E and G held: the field moves on, and E with it
  ASSERT_EQ(rig.engine->pitch_field.get(), "G-dur");
  rig.expect_chord(std::map<int, double>{{64, groven(64)}, {67, groven(67)}, {71, groven(71)}},
                   "G-dur");
  rig.release_all({64, 67, 71});
}

TEST(SynthChain, AGlideSoundsEveryStepAndSettlesOnItsTarget) {
  SynthRig rig;
  double now = 0.0;
  // Ticked by hand: a tick this long never wakes the flux thread by itself.
  FluxManager flux([&](int channel, double cents) { rig.engine->send_bend(channel, cents); }, 400.0,
                   1e9, {}, [&] { return now; });
  rig.engine->flux = &flux;
  rig.engine->FLUX_ENABLED = true;
  rig.engine->tuning.set_a4_hz(440.0);
  activate_harm_min_total(*rig.engine, nullptr, /*skip_save=*/true);
  rig.key_down(60);
  rig.key_down(64);  // the third glides from equal temperament to pure
  const int channel = rig.engine->active_notes.get(64)->channel;
  const double offset = rig.engine->tuning.get_global_offset_cents();
  const double target = rig.intended(64);
  ASSERT_NEAR(target, -7.0 + offset, 1e-9);
  for (double t : {0.2, 0.4}) {
    now = t;
    flux.tick();
    const double sent = flux.value_now(channel);
    if (t < 0.4) {
      EXPECT_GT(std::abs(sent - target), 2.0) << "half-way, the glide is still under way";
    }
    rig.expect_chord({{64, sent}}, "E4 at " + std::to_string(t) + " s");
  }
  EXPECT_NEAR(flux.value_now(channel), target, 1e-9);
  rig.release_all({60, 64});
  flux.stop();
  rig.engine->flux = nullptr;
}

}  // namespace
}  // namespace talm
