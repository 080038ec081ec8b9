// A library that cancels its thread while our callback runs (libjack closing
// a client) must let the callback finish; the thread ends once it returns.
#include "base/cancellation_shield.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace talm {
namespace {

struct Callback {
  std::atomic<bool> inside{false};
  std::atomic<bool> may_finish{false};
  std::atomic<bool> finished{false};
  std::atomic<bool> returned_to_library{false};
};

// The library's thread: asynchronous cancellation, as libjack sets it.
void* library_thread(void* arg) {
  auto& c = *static_cast<Callback*>(arg);
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  shielded_from_cancellation([&] {
    c.inside = true;
    while (!c.may_finish) std::this_thread::yield();
    c.finished = true;
  });
  c.returned_to_library = true;  // never: the cancel acts as the callback returns
  return nullptr;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
constexpr bool ADDRESS_SANITIZER = __has_feature(address_sanitizer);
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

TEST(CancellationShield, ACancelWhileTheCallbackRunsActsOnlyOnceItHasReturned) {
  // ASan keeps the red zones of the frames a cancellation unwinds, then
  // reports its own clean-up of the ended thread as an overflow.
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer misreads a cancelled thread's stack";
  Callback c;
  pthread_t thread{};
  ASSERT_EQ(pthread_create(&thread, nullptr, &library_thread, &c), 0);
  while (!c.inside) std::this_thread::yield();
  ASSERT_EQ(pthread_cancel(thread), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(c.finished) << "still inside, cancelled or not";
  c.may_finish = true;
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  EXPECT_TRUE(c.finished);
  EXPECT_FALSE(c.returned_to_library);
}

}  // namespace
}  // namespace talm
