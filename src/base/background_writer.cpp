#include "base/background_writer.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace talm {
namespace {

// Writing is never urgent: on a busy machine the threads that play go
// first. (On Linux a nice value belongs to the thread alone.)
void lower_own_priority() {
#if defined(__linux__)
  const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
  ::setpriority(PRIO_PROCESS, thread, BackgroundWriter::NICENESS);
#endif
}

}  // namespace

struct BackgroundWriter::Shared {
  struct Waiting {
    std::string key;
    Job job;
  };

  Shared(std::size_t limit, std::chrono::milliseconds rest) : max_waiting(limit), spacing(rest) {
    waiting.reserve(64);
  }

  const std::size_t max_waiting;
  const std::chrono::milliseconds spacing;
  mutable std::mutex mutex;
  std::condition_variable work;
  mutable std::condition_variable progress;
  std::vector<Waiting> waiting;
  // Jobs accepted, and jobs run or replaced: every job up to `finished`
  // is done. A flush waits for `finished` to reach `accepted`.
  std::uint64_t accepted = 0;
  std::uint64_t finished = 0;
  bool stopping = false;
  bool ended = false;
  // Callers of flush still waiting: the writer does not rest meanwhile.
  int hurrying = 0;
  std::thread::id thread_id{};
};

BackgroundWriter::BackgroundWriter(std::size_t max_waiting, std::chrono::milliseconds spacing)
    : shared_(std::make_shared<Shared>(max_waiting, spacing)) {
  // The thread holds the shared part itself: left behind at stop, it must
  // not read what this object's destruction frees.
  thread_ = std::thread([shared = shared_] {
    lower_own_priority();
    run(*shared);
  });
}

BackgroundWriter::~BackgroundWriter() {
  stop(STOP_PATIENCE);
}

void BackgroundWriter::run(Shared& shared) {
  std::vector<Shared::Waiting> batch;
  batch.reserve(64);
  std::unique_lock lock(shared.mutex);
  shared.thread_id = std::this_thread::get_id();
  for (;;) {
    shared.work.wait(lock, [&] { return shared.stopping || !shared.waiting.empty(); });
    if (shared.waiting.empty()) break;
    // The two vectors trade places, so the queue keeps its capacity and a
    // hand-over seldom allocates.
    batch.swap(shared.waiting);
    const std::uint64_t covered = shared.accepted;
    lock.unlock();
    for (auto& item : batch) {
      try {
        item.job();
      } catch (...) {
        // A job reports its own failures; the writer goes on with the next.
      }
    }
    batch.clear();
    lock.lock();
    shared.finished = covered;
    shared.progress.notify_all();
    if (shared.spacing.count() > 0) {
      shared.work.wait_for(lock, shared.spacing,
                           [&] { return shared.stopping || shared.hurrying > 0; });
    }
  }
  shared.ended = true;
  shared.progress.notify_all();
}

bool BackgroundWriter::submit(Job job, std::string key) {
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->stopping) {
      if (!key.empty()) {
        for (auto& item : shared_->waiting) {
          if (item.key == key) {
            item.job.swap(job);
            ++shared_->accepted;
            return true;  // the replaced job is destroyed outside the lock
          }
        }
      }
      if (shared_->waiting.size() >= shared_->max_waiting) return false;
      shared_->waiting.push_back({std::move(key), std::move(job)});
      ++shared_->accepted;
      shared_->work.notify_one();
      return true;
    }
  }
  try {
    job();
  } catch (...) {
    // As on the thread: the job reports its own failures.
  }
  return true;
}

bool BackgroundWriter::flush(std::chrono::milliseconds limit) const {
  std::unique_lock lock(shared_->mutex);
  if (shared_->thread_id == std::this_thread::get_id())
    return false;  // a job cannot wait for itself
  const std::uint64_t target = shared_->accepted;
  ++shared_->hurrying;
  shared_->work.notify_one();
  const bool done = shared_->progress.wait_for(lock, limit, [&] {
    return shared_->finished >= target || shared_->ended;
  }) && shared_->finished >= target;
  --shared_->hurrying;
  return done;
}

bool BackgroundWriter::stop(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  bool ended = false;
  {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->work.notify_all();
    ended = shared_->progress.wait_for(lock, limit, [&] { return shared_->ended; });
  }
  if (ended) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return ended;
}

}  // namespace talm
