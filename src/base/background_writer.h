// A thread that does the slow writes (preference files, log lines) handed to
// it, so that the thread handing them over (the MIDI worker above all) never
// waits on the disk. Jobs run one at a time in the order given. A job given
// with a key replaces a waiting one with the same key, so the saves of one
// file that pile up behind a slow disk shrink to the newest. With a spacing,
// the writer rests that long after each round of writes, so that a burst
// of saves (a knob turning A4) makes a few writes instead of hundreds: each
// write flushes the disk, and the interrupts of a flush storm land on the
// cores that play too. A flush or a stop cuts the rest short.
//
// A real-time thread that must not even take the queue's lock calls wake()
// instead of submit(): the writer then asks its `on_wake` for the job at the
// start of its next round (the MIDI worker's A4 saves go this way).
//
//   BackgroundWriter writer;
//   writer.submit([path, text] { write_text_file_atomically(path, text); }, path.string());
//   writer.flush(std::chrono::seconds(1));   // before reading the file back
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace talm {

class BackgroundWriter {
 public:
  using Job = std::function<void()>;
  struct KeyedJob {
    std::string key;
    Job job;
  };
  // [writer] The job a wake asked for, queued as submit(job, key) would; none
  // when there is nothing to do after all.
  using OnWake = std::function<std::optional<KeyedJob>()>;

  static constexpr std::size_t DEFAULT_MAX_WAITING = 4096;
  // The longest a wake waits when it found the queue's lock taken.
  static constexpr std::chrono::milliseconds WAKE_CHECK{1000};
  // [any] Starts the thread. At most `max_waiting` jobs wait at once; after
  // each round of writes the thread rests for `spacing`.
  explicit BackgroundWriter(std::size_t max_waiting = DEFAULT_MAX_WAITING,
                            std::chrono::milliseconds spacing = std::chrono::milliseconds(0),
                            OnWake on_wake = {});
  // [any but a job] stop(STOP_PATIENCE).
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // How long the destructor waits for the jobs still waiting.
  static constexpr std::chrono::milliseconds STOP_PATIENCE{1000};
  // The thread's nice value: below every thread that plays.
  static constexpr int NICENESS = 10;

  // [any] Hands `job` over and returns at once: the lock taken guards the
  // queue alone and is never held while a job runs. With a key, a waiting
  // job of that key is replaced in its place. False, and the job is
  // dropped, when `max_waiting` jobs wait already. After stop, the job runs
  // on the caller's thread, so that nothing handed over is lost.
  bool submit(Job job, std::string key = {});

  // [rt] Asks for a round that runs `on_wake`, without waiting or allocating:
  // the lock is only tried. When it is taken, the thread still sees the wake
  // before it next sleeps, or within WAKE_CHECK.
  void wake();

  // [any but a job] Waits until every job handed over before the call has
  // run (or was replaced), at most `limit`. True when they all have.
  bool flush(std::chrono::milliseconds limit) const;

  // [any but a job] Runs the waiting jobs and ends the thread, waiting at
  // most `limit`. A thread still busy then (a disk that does not answer) is
  // left behind with what it uses; the answer is then false.
  bool stop(std::chrono::milliseconds limit);

 private:
  struct Shared;
  static void run(Shared& shared);

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace talm
