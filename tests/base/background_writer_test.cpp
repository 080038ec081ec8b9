// The writer thread: keyed jobs merge into the newest in their place, the
// others all run in order; a flush waits for what came before it; a rest
// after each write merges bursts; a stop leaves a job stuck on the disk
// behind instead of waiting for it.
#include "base/background_writer.h"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/blocked_writer.h"
#include "support/wait.h"

namespace talm {
namespace {

using namespace std::chrono_literals;

using testing::BlockedWriter;

TEST(BackgroundWriter, KeyedJobsMergeIntoTheNewestInTheirPlaceAndOthersAllRunInOrder) {
  BackgroundWriter writer;
  std::mutex mutex;
  std::vector<std::string> ran;
  const auto job = [&](std::string name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      ran.push_back(name);
    };
  };
  {
    BlockedWriter blocked(writer);
    writer.submit(job("a.json 1"), "a.json");
    writer.submit(job("line 1"));
    writer.submit(job("b.json 1"), "b.json");
    writer.submit(job("a.json 2"), "a.json");
    writer.submit(job("line 2"));
    writer.submit(job("a.json 3"), "a.json");
  }
  ASSERT_TRUE(writer.flush(60s));
  EXPECT_EQ(ran, (std::vector<std::string>{"a.json 3", "line 1", "b.json 1", "line 2"}));
}

TEST(BackgroundWriter, AFullQueueDropsNewJobsButStillTakesTheNewestOfAWaitingKey) {
  BackgroundWriter writer(2);
  int last_saved = 0;
  int lines = 0;
  {
    BlockedWriter blocked(writer);
    EXPECT_TRUE(writer.submit([&] { last_saved = 1; }, "a.json"));
    EXPECT_TRUE(writer.submit([&] { ++lines; }));
    EXPECT_FALSE(writer.submit([&] { ++lines; }));
    EXPECT_TRUE(writer.submit([&] { last_saved = 2; }, "a.json"));
  }
  ASSERT_TRUE(writer.flush(60s));
  EXPECT_EQ(last_saved, 2);
  EXPECT_EQ(lines, 1);
}

TEST(BackgroundWriter, ItRestsAfterAWriteSoABurstMergesIntoOneWriteAndFlushOrStopCutTheRestShort) {
  BackgroundWriter writer(BackgroundWriter::DEFAULT_MAX_WAITING, std::chrono::hours(1));
  std::atomic<int> writes{0};
  std::atomic<int> written{-1};
  const auto save = [&](int value) {
    return [&, value] {
      ++writes;
      written = value;
    };
  };
  writer.submit(save(0), "a.json");
  ASSERT_TRUE(testing::wait_until([&] { return writes.load() == 1; })) << "the first save waits";
  for (int i = 1; i <= 100; ++i) writer.submit(save(i), "a.json");
  ASSERT_TRUE(writer.flush(60s));
  EXPECT_EQ(writes.load(), 2);
  EXPECT_EQ(written.load(), 100);

  writer.submit(save(101), "a.json");
  EXPECT_TRUE(writer.stop(60s));
  EXPECT_EQ(written.load(), 101);
}

// A wake (the MIDI worker's way, which never waits for the queue) asks the
// thread for its job; wakes that come while the thread is busy merge into
// one round, whose job takes a waiting job's place like a keyed submit.
TEST(BackgroundWriter, AWakeQueuesTheAskedJobOnceTheThreadIsFree) {
  std::atomic<int> asked{0};
  std::atomic<int> newest{0};  // what the last wake stood for
  std::atomic<int> written{-1};
  BackgroundWriter writer(BackgroundWriter::DEFAULT_MAX_WAITING, 0ms,
                          [&]() -> std::optional<BackgroundWriter::KeyedJob> {
                            ++asked;
                            return BackgroundWriter::KeyedJob{
                                "a.json", [&, value = newest.load()] { written = value; }};
                          });
  newest = 1;
  writer.wake();
  ASSERT_TRUE(testing::wait_until([&] { return written.load() == 1; }));
  EXPECT_EQ(asked.load(), 1);

  {
    BlockedWriter blocked(writer);
    writer.submit([&] { written = 2; }, "a.json");
    for (int i = 3; i <= 10; ++i) {
      newest = i;
      writer.wake();
    }
  }
  ASSERT_TRUE(testing::wait_until([&] { return written.load() == 10; }));
  EXPECT_EQ(asked.load(), 2) << "the wakes of a busy round merge";
  EXPECT_TRUE(writer.stop(60s));
}

TEST(BackgroundWriter, AStopLeavesAStuckJobBehindAndLaterJobsRunOnTheCaller) {
  auto writer = std::make_unique<BackgroundWriter>();
  BlockedWriter blocked(*writer);
  std::atomic<bool> waiting_ran{false};
  writer->submit([&] { waiting_ran = true; });
  EXPECT_FALSE(writer->flush(10ms));
  EXPECT_FALSE(writer->stop(10ms));

  bool ran_here = false;
  writer->submit([&] { ran_here = true; });
  EXPECT_TRUE(ran_here) << "a job handed over after the stop is not lost";
  writer.reset();  // destroying a writer whose thread was left behind is safe
  blocked.release();
  // The thread left behind still finishes what was waiting.
  EXPECT_TRUE(testing::wait_until([&] { return waiting_ran.load(); }));
}

TEST(BackgroundWriter, AJobCannotWaitForItself) {
  BackgroundWriter writer;
  std::promise<bool> answer;
  writer.submit([&] { answer.set_value(writer.flush(60s)); });
  EXPECT_FALSE(answer.get_future().get());
}

}  // namespace
}  // namespace talm
