// Random chords with glides on, as a quick player strikes them: keys a few
// milliseconds apart, released together or one by one, the next chord while
// the last glides still run. Once every glide has had its time, each
// sounding note's channel must carry exactly the bend of its last retune,
// on every output, and that bend must belong to the note the channel plays.
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "engine/constants.h"
#include "engine/flux_manager.h"
#include "engine/midi_worker.h"
#include "engine/mode_activation.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "tuning/adaptive_tuner.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::pitch_on_wire;
using testing::WHEEL_STEP_CENTS;

// Short glides and gaps of the same order, so that notes start, retune and
// end while glides of earlier chords are still under way.
constexpr double GLIDE_MS = 60.0;
constexpr int LONGEST_GAP_MS = 60;
constexpr int CHORDS_PER_RUN = 20;
constexpr unsigned RUNS_PER_MODE = 2;

struct Mode {
  const char* name;
  void (*activate)(Engine&);
};

const Mode MODES[] = {
    {"strict", [](Engine& e) { activate_harm_min_total(e, nullptr, /*skip_save=*/true); }},
    {"mild", [](Engine& e) { activate_harm_min(e, nullptr, /*skip_save=*/true); }},
    {"Groven", [](Engine& e) { activate_groven_auto(e, nullptr, false, /*skip_save=*/true); }},
};

// Plays into the keyboard input, which the worker reads on its own thread.
class Player {
 public:
  Player(EngineRig& rig, unsigned seed) : rig_(rig), random_(seed) {}

  void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(gap_(random_))); }

  // One chord: struck in turn, held a moment, then released together, one
  // by one, or (last chord) kept down.
  void chord(bool keep) {
    std::uniform_int_distribution<int> size(1, 5);
    std::uniform_int_distribution<int> key(48, 72);
    std::set<int> keys;
    const int count = size(random_);
    while (static_cast<int>(keys.size()) < count) keys.insert(key(random_));
    for (int k : keys) {
      rig_.keys->push(MidiMessage::note_on(1, k, 100));
      if (coin()) pause();
    }
    pause();
    if (keep) return;
    const bool together = coin();
    for (int k : keys) {
      rig_.keys->push(MidiMessage::note_off(1, k, 0));
      if (!together) pause();
    }
    pause();
  }

 private:
  bool coin() { return std::bernoulli_distribution(0.5)(random_); }

  EngineRig& rig_;
  std::mt19937 random_;
  std::uniform_int_distribution<int> gap_{0, LONGEST_GAP_MS};
};

// Waits until no bend has gone out for a few glide ticks.
void wait_for_quiet(const std::vector<std::shared_ptr<MemoryMidiOutput>>& outputs) {
  auto count = [&] {
    std::size_t n = 0;
    for (const auto& out : outputs) n += out->sent().size();
    return n;
  };
  std::size_t last = count();
  int quiet = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (quiet < 5 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(GLIDE_MS)));
    const std::size_t now = count();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
  }
}

class GlideStress : public ::testing::TestWithParam<Mode> {};

TEST_P(GlideStress, EveryGlideEndsOnTheTargetOfItsNotesLastRetune) {
  for (unsigned seed = 1; seed <= RUNS_PER_MODE; ++seed) {
    SCOPED_TRACE(::testing::Message() << GetParam().name << ", seed " << seed);
    EngineRig rig;
    Engine& engine = *rig.engine;
    auto second = rig.backend->add_output("Second synth");
    ASSERT_TRUE(engine.ports.connect_output("Second synth").ok);
    FluxManager flux{[&](int channel, double cents) { engine.send_bend(channel, cents); },
                     GLIDE_MS,
                     FLUX_TICK_MS,
                     {}};
    engine.flux = &flux;
    engine.tuning.set_a4_hz(442.0);
    GetParam().activate(engine);
    engine.FLUX_ENABLED = true;

    std::thread worker([&] { MidiWorker(engine).run(); });
    Player player(rig, seed);
    for (int i = 0; i < CHORDS_PER_RUN; ++i) player.chord(/*keep=*/i + 1 == CHORDS_PER_RUN);
    ASSERT_TRUE(testing::wait_until([&] { return rig.keys->pending() == 0; }));
    const std::vector<std::shared_ptr<MemoryMidiOutput>> outputs = {rig.synth, second};
    wait_for_quiet(outputs);
    engine.running = false;
    engine.worker_wake.notify();
    worker.join();

    const auto notes = engine.active_notes.snapshot();
    ASSERT_FALSE(notes.empty());
    std::vector<int> keys;
    for (const auto& [note, record] : notes) keys.push_back(note);
    const auto strict = AdaptiveTuner().solve_total(keys);
    const double offset = engine.tuning.get_global_offset_cents();
    for (const auto& out : outputs) {
      const auto sent = out->sent();
      for (const auto& [note, record] : notes) {
        SCOPED_TRACE(::testing::Message()
                     << out->name() << ", note " << note << " on channel " << record.channel);
        const auto wire = pitch_on_wire(sent, record.channel, MIDI_PB_RANGE_SEMITONES);
        EXPECT_EQ(wire.note, record.out_note) << "the channel sounds another note";
        EXPECT_NEAR(wire.cents, 100.0 * note + record.cents + offset, WHEEL_STEP_CENTS);
        if (std::string(GetParam().name) == "strict") {
          EXPECT_NEAR(record.cents, strict.at(note).second, 1e-9);
        }
        if (std::string(GetParam().name) == "Groven") {
          ASSERT_TRUE(record.variant.has_value());
          const auto& variants = groven_tuning().at(std::string(pitch_class_name(note)));
          EXPECT_DOUBLE_EQ(record.cents, variants[static_cast<std::size_t>(*record.variant)]);
        }
      }
    }
    engine.flux = nullptr;
    flux.stop();
  }
}

INSTANTIATE_TEST_SUITE_P(AllAutomaticModes, GlideStress, ::testing::ValuesIn(MODES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace talm
