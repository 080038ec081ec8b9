// Checks that a function runs on the thread that owns it. The owning thread
// claims its ThreadOwner when it starts and releases it when it ends; while
// no thread owns it (nothing started, or a test standing in for that thread)
// every caller passes.
//
//   ThreadOwner worker_thread;             // a member of what the thread serves
//   worker_thread.claim();  ...  worker_thread.release();   // in the thread body
//   TALM_ASSERT_THREAD(engine.worker_thread);               // in a worker-only function
//
// The check runs in Debug builds and wherever TALM_THREAD_CHECKS is defined
// (the sanitizer builds); elsewhere the macro is empty. It costs one atomic
// load.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace talm {

class ThreadOwner {
 public:
  // [any] The calling thread becomes the owner.
  void claim() noexcept { id_.store(std::this_thread::get_id(), std::memory_order_release); }
  // [any] No thread owns it any more.
  void release() noexcept { id_.store(std::thread::id(), std::memory_order_release); }
  // [any] True while another thread than the caller owns it.
  bool owned_elsewhere() const noexcept {
    const std::thread::id owner = id_.load(std::memory_order_acquire);
    return owner != std::thread::id() && owner != std::this_thread::get_id();
  }

 private:
  std::atomic<std::thread::id> id_{};
};

// Reports a call on the wrong thread and stops the program.
[[noreturn]] inline void thread_check_failed(const char* owner, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: called off the thread that owns %s\n", file, line, owner);
  std::abort();
}

}  // namespace talm

#if !defined(NDEBUG) || defined(TALM_THREAD_CHECKS)
#define TALM_ASSERT_THREAD(owner)                                                           \
  do {                                                                                      \
    if ((owner).owned_elsewhere()) ::talm::thread_check_failed(#owner, __FILE__, __LINE__); \
  } while (false)
#else
#define TALM_ASSERT_THREAD(owner) \
  do {                            \
  } while (false)
#endif
