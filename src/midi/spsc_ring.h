// A fixed-size single-producer single-consumer queue of small records. Both
// ends are wait-free and never allocate, so a real-time callback may be
// either end. The storage is allocated once, at construction.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace talm {

template <typename T>
class SpscRing {
  static_assert(std::is_nothrow_copy_assignable_v<T>, "ring records are copied in real time");

 public:
  // [any] Built before either end runs.
  explicit SpscRing(std::size_t capacity)
      : capacity_(capacity), slots_(std::make_unique<T[]>(capacity)) {}

  // [rt] Either end.
  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t size() const noexcept {
    return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
  }
  std::size_t free_space() const noexcept { return capacity_ - size(); }

  // [rt] Producer only: false, and nothing stored, when the ring is full.
  bool push(const T& item) noexcept {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= capacity_) return false;
    slots_[w % capacity_] = item;
    write_.store(w + 1, std::memory_order_release);
    return true;
  }

  // [rt] Consumer only: false when the ring is empty.
  bool pop(T& item) noexcept {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    item = slots_[r % capacity_];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }

  // [rt] Consumer only: the oldest record without taking it, or nullptr.
  const T* front() const noexcept {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[r % capacity_];
  }
  // [rt] Consumer only: takes the record front() showed.
  void drop_front() noexcept {
    read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }

  // [rt] Consumer only: forgets everything queued.
  void clear() noexcept {
    read_.store(write_.load(std::memory_order_acquire), std::memory_order_release);
  }

 private:
  const std::size_t capacity_;
  std::unique_ptr<T[]> slots_;
  std::atomic<std::size_t> write_{0};
  std::atomic<std::size_t> read_{0};
};

}  // namespace talm
