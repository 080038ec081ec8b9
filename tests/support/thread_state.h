// Whether another thread of the test has come to a stop: for tests that must
// act exactly while a thread waits on a lock or a condition, read from the
// kernel's view of the thread (Linux).
#pragma once

#include <sys/types.h>

namespace talm::testing {

// The kernel's id of the calling thread.
pid_t this_thread_id();

// True while thread `tid` of this process sleeps: blocked on a lock, a
// condition or a read. Polled after the thread announced the call that is
// meant to block, it tells that the call blocks now.
bool thread_sleeps(pid_t tid);

}  // namespace talm::testing
