/*
 * These tests run a relay system with its real timing thread. The first uses a fake clock that can
 * be made to throw, and shows that the thread survives failures and carries a field change through
 * by itself. The second uses the default clock and lets three threads work on one relay system at
 * once, with callbacks that call back into it.
 */
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "groven/fake_clock.h"
#include "groven/field_relay_system.h"
#include "groven/relay_timing_thread.h"
#include "support/wait.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using enum PitchField;

TEST(RelayTimingThread, CompletesAChangeAndGoesOnAfterAFailure) {
  testing::FakeClock clock;
  std::atomic<int> failures_left{0};
  FieldRelaySystem relay([&]() -> double {
    // The first test keeps the counter from falling on every read. The second is needed because
    // another thread may take the last failure between the load and the subtraction, which can
    // also leave the count below zero.
    if (failures_left.load() > 0 && failures_left.fetch_sub(1) > 0) {
      throw std::runtime_error("clock unreadable");
    }
    return clock.now();
  });
  relay.set_active_field(RF1);
  std::atomic<int> changes{0};
  relay.set_on_field_change([&](auto, PitchField) { ++changes; });
  // Armed only after the set-up calls, so that none of them can meet the exception.
  failures_left = 3;  // the timing thread's first three reads fail
  RelayTimingThread timing(relay);
  // All failures must be used up before this thread calls the relay again, or a note_on here could
  // be the one that throws.
  ASSERT_TRUE(testing::wait_until([&] { return failures_left.load() <= 0; }));

  // B3 D4 F#4, F#4 released: the thread initiates RF2, then completes it
  // once 50 ms have passed on the relay's clock.
  const double t = clock.now();
  for (int note : {59, 62, 66}) relay.note_on(note, t);
  relay.note_off(66, t);
  ASSERT_TRUE(
      testing::wait_until([&] { return relay.snapshot().pending_field_change.has_value(); }));
  EXPECT_EQ(relay.get_active_field(), RF1);
  // The fake clock has stood still since the keys were struck, so the change could not complete
  // earlier, however often the thread ran.
  clock.advance(0.05);
  EXPECT_TRUE(testing::wait_until([&] { return changes.load() == 1; }));
  EXPECT_EQ(relay.get_active_field(), RF2);
  timing.stop();
}

// Run under ThreadSanitizer: the timing thread against a worker, a window
// thread and a callback that reads the relay system back.
TEST(RelayTimingThread, ConcurrentOperationsStaySerialized) {
  FieldRelaySystem relay;
  relay.set_active_field(RF1);
  std::atomic<int> callbacks{0};
  // Reading the relay from here would deadlock if the callback ran under a plain lock. The counter
  // is atomic because the callback can run on more than one thread.
  relay.set_on_field_change([&](auto, PitchField) {
    relay.get_active_field();
    relay.get_allowed_variants_from_field();
    ++callbacks;
  });
  relay.set_variant_cache_reset([&] { relay.get_active_pitch_classes(); });
  RelayTimingThread timing(relay);

  std::atomic<bool> stop{false};
  std::thread worker([&] {
    const int chords[][3] = {{59, 62, 66}, {60, 64, 67}, {62, 66, 69}, {57, 60, 64}};
    for (int round = 0; !stop.load(); ++round) {
      for (int note : chords[round % 4]) {
        relay.note_on(note, relay.now());
        relay.update(relay.now());
      }
      // Letting go of one key while two still sound is what prompts a field change. The loop below
      // releases this key a second time, which must do no harm.
      relay.note_off(chords[round % 4][2], relay.now());
      std::this_thread::sleep_for(1ms);
      for (int note : chords[round % 4]) relay.note_off(note, relay.now());
    }
  });
  std::thread window([&] {
    const char* tonics[] = {"D", "G", "F#", "C"};
    for (int i = 0; !stop.load(); ++i) {
      relay.set_tonic_lock(tonics[i % 4]);
      if (const auto old = relay.set_active_field(RF2)) relay.notify_field_change(old, RF2);
      relay.clear_tonic_lock();
      relay.snapshot();
      std::this_thread::sleep_for(2ms);
    }
  });
  std::this_thread::sleep_for(500ms);
  // Both loops end only on this flag, so it has to be set before the joins.
  stop = true;
  worker.join();
  window.join();
  timing.stop();
  // How many changes occur depends on scheduling, so the test asks only for one or more.
  EXPECT_GT(callbacks.load(), 0);
}

}  // namespace
}  // namespace talm
