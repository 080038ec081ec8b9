// Reference notes: a single pitch of the running tuning, sounded without a
// keyboard (a click on the keyboard view, the tuner window, the console's
// "ref") for a given time or until stopped, and re-pitched when the tuning
// changes.
//
// Each takes a member channel of its own from the MPE pool, from the top
// down, so that its bend moves it alone: never the master channel, never a
// channel a played note holds; with none free the request does nothing. One
// timer thread ends them on time; stop() (at shutdown) silences every one and
// joins it.
//
//   ReferenceNotes refs(engine);
//   refs.play_reference_note(69, 10'000);
//   refs.update_reference_pitches();  // after a tuning change
//   refs.stop();
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/active_notes.h"

namespace talm {

class Engine;

class ReferenceNotes {
 public:
  static constexpr int DEFAULT_DURATION_MS = 500;

  // [window] Starts the timer thread.
  explicit ReferenceNotes(Engine& engine);
  ~ReferenceNotes();
  ReferenceNotes(const ReferenceNotes&) = delete;
  ReferenceNotes& operator=(const ReferenceNotes&) = delete;

  // [any] Does nothing for a note already sounding (its time is not renewed), a
  // note outside 0..127, after stop(), or with no member channel free.
  void play_reference_note(int note, int duration_ms = DEFAULT_DURATION_MS);
  void stop_reference_note(int note);
  void update_reference_pitches();

  // [any] Silences every reference note and joins the timer. Later plays do nothing.
  void stop();
  // [any] As stop(), but sends nothing: the notes that sounded are answered
  // (by channel and note sent) for the caller to end with the played ones,
  // as shutdown does once nothing else sends.
  std::vector<ActiveNotes::Entry> stop_and_hand_over();

  // [any] The notes sounding, ascending.
  std::vector<int> sounding() const;

 private:
  struct Sounding {
    int channel = 0;
    int out_note = 0;
    std::chrono::steady_clock::time_point until;
  };
  // Out note and bend in cents of a note under the tuning in force.
  struct Pitch {
    int out_note;
    double cents;
  };
  Pitch tuned_pitch(int note) const;
  void silence(const Sounding& sounding);  // with lock_ held
  void join_timer();
  void timer_loop();

  Engine& engine_;
  mutable std::mutex lock_;  // held while sending, so sends and bookkeeping stay in order
  std::condition_variable wake_;
  std::map<int, Sounding> notes_;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace talm
