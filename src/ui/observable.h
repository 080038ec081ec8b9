// A setting of the user interface that panels bind to: a value and the
// functions told when it changes. Window thread only.
#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace talm {

template <class T>
class Observable {
 public:
  explicit Observable(T initial = T{}) : value_(std::move(initial)) {}

  const T& get() const { return value_; }

  // Observers run only when the value really changes.
  void set(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    for (const auto& observer : observers_) observer(value_);
  }

  void observe(std::function<void(const T&)> observer) {
    observers_.push_back(std::move(observer));
  }

 private:
  T value_;
  std::vector<std::function<void(const T&)>> observers_;
};

}  // namespace talm
