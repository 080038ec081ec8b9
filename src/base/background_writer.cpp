#include "base/background_writer.h"

#include <atomic>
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

  Shared(std::size_t limit, std::chrono::milliseconds rest, OnWake wake_job)
      : max_waiting(limit), spacing(rest), on_wake(std::move(wake_job)) {
    waiting.reserve(64);
  }

  // Queues `job` under `key` (replacing a waiting job of that key) with the
  // lock held; a replaced job comes back in `job`, to be destroyed outside
  // the lock. False when the queue is full.
  bool queue_locked(Job& job, std::string& key) {
    if (!key.empty()) {
      for (auto& item : waiting) {
        if (item.key == key) {
          item.job.swap(job);
          ++accepted;
          return true;
        }
      }
    }
    if (waiting.size() >= max_waiting) return false;
    waiting.push_back({std::move(key), std::move(job)});
    ++accepted;
    work.notify_one();
    return true;
  }

  const std::size_t max_waiting;
  const std::chrono::milliseconds spacing;
  const OnWake on_wake;
  std::atomic<bool> woken{false};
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

BackgroundWriter::BackgroundWriter(std::size_t max_waiting, std::chrono::milliseconds spacing,
                                   OnWake on_wake)
    : shared_(std::make_shared<Shared>(max_waiting, spacing, std::move(on_wake))) {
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
    // Timed, for a wake that found the lock taken after the last look.
    while (!shared.stopping && shared.waiting.empty() && !shared.woken.load()) {
      shared.work.wait_for(lock, WAKE_CHECK);
    }
    if (shared.woken.exchange(false) && shared.on_wake) {
      lock.unlock();
      std::optional<KeyedJob> asked;
      try {
        asked = shared.on_wake();
      } catch (...) {
        // As a job: it reports its own failures.
      }
      lock.lock();
      if (asked) shared.queue_locked(asked->job, asked->key);
    }
    if (shared.waiting.empty()) {
      if (shared.stopping) break;
      continue;
    }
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
    // A replaced job comes back in `job` and is destroyed outside the lock.
    if (!shared_->stopping) return shared_->queue_locked(job, key);
  }
  try {
    job();
  } catch (...) {
    // As on the thread: the job reports its own failures.
  }
  return true;
}

void BackgroundWriter::wake() {
  // A wake not yet taken up covers this one: a knob turning A4 then wakes the
  // thread once per round, not once per step.
  if (shared_->woken.exchange(true)) return;
  if (shared_->mutex.try_lock()) {
    shared_->work.notify_one();
    shared_->mutex.unlock();
  }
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
