// The variant cache of the Groven variant selection: per pitch class the
// variant now chosen (or none) and a count of the notes of that class that
// started sounding. One instance for the process; every single access is
// atomic, and the reset works in place.
#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "base/pitch.h"

namespace talm {

class VariantCache {
 public:
  // [rt] Every access is one atomic operation.
  std::optional<int> variant(int pitch_class) const;
  void set_variant(int pitch_class, std::optional<int> variant);
  int count(int pitch_class) const;
  void increment(int pitch_class);
  // [rt] Lowers the count if above 0 and returns the count afterwards.
  int decrement(int pitch_class);
  // [rt] Every variant to none and every count to 0 (`reset_variant_cache`).
  void reset();
  // [rt] Every variant to none; the counts stay (a field change while keys sound).
  void clear_variants();

 private:
  static int slot(int c) { return pitch_class(c); }
  std::array<std::atomic<int>, 12> variants_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::atomic<int>, 12> counts_{};
};

}  // namespace talm
