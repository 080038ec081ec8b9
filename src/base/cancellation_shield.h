// Runs a callback of ours on a thread that a library may cancel at any
// moment. libjack stops its threads with asynchronous cancellation when a
// client is closed, even while one of them is inside our callback (the
// shutdown notice or the error message of a dead server, then our close of
// that client, is the usual race); unwinding through our noexcept code
// would abort Talm. The callback runs with cancellation held off, and a
// cancel asked for meanwhile acts once it has returned, in the caller's
// frame, which must therefore not be noexcept either.
//
//   static int process(jack_nframes_t frames, void* arg) {  // not noexcept
//     shielded_from_cancellation([&] { static_cast<Side*>(arg)->run_cycle(frames); });
//     return 0;
//   }
#pragma once

#include <pthread.h>

namespace talm {

// [rt] No lock, no allocation: two changes of the thread's own state.
template <typename Callback>
void shielded_from_cancellation(Callback callback) {
  int before = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before);
  callback();
  pthread_setcancelstate(before, nullptr);
}

}  // namespace talm
