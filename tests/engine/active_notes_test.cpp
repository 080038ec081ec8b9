/*
 * Checks that the table of sounding notes keeps insertion order, can be searched by channel, and
 * hands out snapshots that can be read while another thread changes it.
 */
#include "engine/active_notes.h"

#include <thread>

#include <gtest/gtest.h>

namespace talm {
namespace {

ActiveNote on_channel(int channel) {
  return ActiveNote{"C", std::nullopt, channel, 60, false, 0.0};
}

TEST(ActiveNotes, KeepInsertionOrderAndReplaceInPlace) {
  ActiveNotes notes;
  notes.set(64, on_channel(2));
  notes.set(60, on_channel(3));
  notes.set(67, on_channel(4));
  // Setting 60 again overwrites its record but keeps its place, so it still comes before 67, now
  // with channel 9.
  notes.set(60, on_channel(9));
  notes.remove(64);
  const auto snapshot = notes.snapshot();
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0].first, 60);
  EXPECT_EQ(snapshot[0].second.channel, 9);
  EXPECT_EQ(snapshot[1].first, 67);
  EXPECT_EQ(notes.find_by_channel(4)->first, 67);
  EXPECT_FALSE(notes.find_by_channel(2).has_value());
  EXPECT_FALSE(notes.update(64, [](ActiveNote& n) { n.held = true; }));
}

TEST(ActiveNotes, SnapshotsStayValidWhileOtherThreadsChangeTheTable) {
  ActiveNotes notes;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20'000; ++i) {
      notes.set(i % 128, on_channel(2 + i % 15));
      notes.update(i % 128, [](ActiveNote& n) { n.cents += 1.0; });
      // Removes the note half the range away from the one just set, so the table grows and shrinks
      // under the reader: i = 0 sets 0 and removes 64.
      notes.remove((i + 64) % 128);
    }
    done = true;
  });
  std::size_t seen = 0;
  while (!done) {
    for (const auto& [note, record] : notes.snapshot()) seen += record.channel >= 2 ? 1 : 0;
  }
  writer.join();
  EXPECT_LE(notes.size(), 128u);
  (void)seen;
}

}  // namespace
}  // namespace talm
