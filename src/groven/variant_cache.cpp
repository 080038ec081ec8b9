/*
 * Keeps the two per-class tables as atomics, with -1 stored for "no variant" and turned into an
 * empty optional on reading.
 */
#include "groven/variant_cache.h"

namespace talm {

std::optional<int> VariantCache::variant(int pitch_class) const {
  const int v = variants_[slot(pitch_class)].load();
  if (v < 0) return std::nullopt;
  return v;
}

void VariantCache::set_variant(int pitch_class, std::optional<int> variant) {
  variants_[slot(pitch_class)].store(variant.value_or(-1));
}

int VariantCache::count(int pitch_class) const {
  return counts_[slot(pitch_class)].load();
}

void VariantCache::increment(int pitch_class) {
  counts_[slot(pitch_class)].fetch_add(1);
}

int VariantCache::decrement(int pitch_class) {
  auto& c = counts_[slot(pitch_class)];
  // A failed exchange reloads `current`, so the test against 0 is repeated on the fresh value: of
  // two threads lowering a count of 1, one stores 0 and the other leaves it there.
  int current = c.load();
  while (current > 0 && !c.compare_exchange_weak(current, current - 1)) {
  }
  return current > 0 ? current - 1 : 0;
}

void VariantCache::clear_variants() {
  for (auto& v : variants_) v.store(-1);
}

void VariantCache::reset() {
  for (auto& v : variants_) v.store(-1);
  for (auto& c : counts_) c.store(0);
}

}  // namespace talm
