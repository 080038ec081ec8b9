// A value that is read and written whole from several threads. For values
// too large for std::atomic (texts, maps); each access copies under a short lock.
#pragma once

#include <mutex>
#include <utility>

namespace talm {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // [any] A copy of the value.
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // [any] Replaces the value.
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // [any] Changes the value in place as one step.
  template <typename F>
  void update(F&& change) {
    std::lock_guard lock(mutex_);
    change(value_);
  }
  // [any] Reads the value in place, without copying it out.
  template <typename F>
  auto read(F&& reader) const {
    std::lock_guard lock(mutex_);
    return reader(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace talm
