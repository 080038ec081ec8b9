// Whatever is played, once every key and the pedal are up nothing sounds on
// any channel and every member channel is free again.
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "engine/a4_reference.h"
#include "engine/midi_worker.h"
#include "support/test_support.h"
#include "support/wait.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::sounding_after;

// A stream of note-ons, releases, re-strikes, pedal moves and pressure over
// 24 keys, so that more than 15 keys are often down at once.
std::vector<MidiMessage> random_performance(unsigned seed, int length) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> key(48, 71);
  std::uniform_int_distribution<int> action(0, 99);
  std::uniform_int_distribution<int> value(0, 127);
  std::vector<MidiMessage> stream;
  stream.reserve(length + 32);
  std::set<int> down;
  for (int i = 0; i < length; ++i) {
    const int a = action(random);
    const int k = key(random);
    if (a < 40) {
      stream.push_back(MidiMessage::note_on(1, k, 1 + value(random) % 127));  // also re-strikes
      down.insert(k);
    } else if (a < 75) {
      stream.push_back(a % 2 ? MidiMessage::note_off(1, k, 64) : MidiMessage::note_on(1, k, 0));
      down.erase(k);
    } else if (a < 85) {
      stream.push_back(MidiMessage::control_change(1, 64, value(random)));
    } else if (a < 95) {
      stream.push_back(MidiMessage::polytouch(1, k, value(random)));
    } else {
      stream.push_back(MidiMessage::control_change(1, 74, value(random)));
    }
  }
  for (int k : down) stream.push_back(MidiMessage::note_off(1, k, 0));
  stream.push_back(MidiMessage::control_change(1, 64, 0));
  return stream;
}

void expect_silent(const EngineRig& rig, const MidiWorker& worker) {
  EXPECT_TRUE(sounding_after(rig.synth->sent()).empty());
  EXPECT_TRUE(rig.engine->active_notes.empty());
  EXPECT_EQ(rig.engine->state.channels().free_count(), 15);
  EXPECT_TRUE(worker.sustained_pending_off().empty());
}

TEST(NoStuckNotes, RandomPerformanceEndsInSilence) {
  for (unsigned seed : {1u, 2u}) {
    EngineRig rig;
    rig.engine->SNAP_BACK_ENABLED = seed % 2 == 1;
    rig.engine->state.set_current_tonic("F#");
    // An MTS output beside the MPE one: every key down sounds on it, past
    // the fifteen member channels.
    std::shared_ptr<MemoryMidiOutput> tuned;
    if (seed == 2) {
      tuned = rig.backend->add_output("Tuned");
      rig.engine->ports.set_output_format("Tuned", {48, true});
      rig.engine->ports.connect_output("Tuned");
    }
    bool more_than_fifteen_down = false;
    bool more_than_fifteen_sounding = false;
    std::set<int> down;
    for (const auto& m : random_performance(seed, 100'000)) {
      rig.play(m);
      if (m.kind() == MidiKind::note_on && m.velocity() > 0) down.insert(m.note());
      if (m.kind() == MidiKind::note_off || (m.kind() == MidiKind::note_on && m.velocity() == 0)) {
        down.erase(m.note());
      }
      more_than_fifteen_down |= down.size() > 15;
      more_than_fifteen_sounding |= rig.engine->active_notes.size() > 15;
    }
    EXPECT_TRUE(more_than_fifteen_down);
    EXPECT_EQ(more_than_fifteen_sounding, tuned != nullptr);
    expect_silent(rig, *rig.worker);
    if (tuned) {
      EXPECT_TRUE(sounding_after(tuned->sent()).empty());
    }
  }
}

// The same through the worker thread, while the window thread changes A4 and
// reads the table: a run for ThreadSanitizer as much as for the outcome.
TEST(NoStuckNotes, WorkerThreadUnderConcurrentA4Changes) {
  EngineRig rig;
  const auto stream = random_performance(7, 20'000);
  MidiWorker pipeline(*rig.engine);
  std::thread worker([&] { pipeline.run(); });
  std::atomic<bool> playing{true};
  std::thread window([&] {
    double a4 = 430.0;
    while (playing) {
      set_a4_and_shift(*rig.engine, a4);
      a4 = a4 > 450.0 ? 430.0 : a4 + 0.5;
      (void)rig.engine->active_notes.snapshot();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (std::size_t i = 0; i < stream.size(); ++i) {
    rig.keys->push(stream[i]);
    if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  testing::wait_until([&] { return rig.keys->pending() == 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the last batch
  playing = false;
  window.join();
  rig.engine->running = false;
  worker.join();
  EXPECT_EQ(rig.keys->pending(), 0u);
  expect_silent(rig, pipeline);
}

}  // namespace
}  // namespace talm
