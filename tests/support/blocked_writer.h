// A disk that does not answer, for the writer thread: a job that holds the
// thread until released. Everything handed over meanwhile waits.
//
//   BlockedWriter blocked(prefs.writer());
//   prefs.save_last_tuning_with_a4(442.0);   // must return at once
//   blocked.release();
#pragma once

#include <future>

#include "base/background_writer.h"

namespace talm::testing {

class BlockedWriter {
 public:
  // Returns once the writer thread is held.
  explicit BlockedWriter(BackgroundWriter& writer) {
    writer.submit([release = release_future_, started = &started_] {
      started->set_value();
      release.wait();
    });
    started_.get_future().wait();
  }
  ~BlockedWriter() { release(); }
  BlockedWriter(const BlockedWriter&) = delete;
  BlockedWriter& operator=(const BlockedWriter&) = delete;

  void release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
  }

 private:
  std::promise<void> started_;
  std::promise<void> release_;
  std::shared_future<void> release_future_ = release_.get_future().share();
  bool released_ = false;
};

}  // namespace talm::testing
