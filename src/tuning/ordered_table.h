// A read-only name -> value table that remembers insertion order: lookups by
// name are logarithmic, iteration follows the order the entries were added.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talm {

template <class Value>
class OrderedTable {
 public:
  // Adds a new key at the end, or replaces the value of an existing key in place.
  void insert(std::string key, Value value) {
    const auto it = values_.find(key);
    if (it != values_.end()) {
      it->second = std::move(value);
      return;
    }
    order_.push_back(key);
    values_.emplace(std::move(key), std::move(value));
  }

  const Value* find(std::string_view key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Throws std::out_of_range for an unknown key.
  const Value& operator[](std::string_view key) const {
    if (const Value* value = find(key)) return *value;
    throw std::out_of_range("unknown name: " + std::string(key));
  }

  // Keys in insertion order.
  const std::vector<std::string>& keys() const { return order_; }
  std::size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }

  // Visits (key, value) in insertion order.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const auto& key : order_) fn(key, values_.find(key)->second);
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, Value, std::less<>> values_;
};

}  // namespace talm
