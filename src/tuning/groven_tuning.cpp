/*
 * Computes the offsets of all twelve note names once, on first use, from each name's place on a
 * chain of fifths, and hands out references into that table.
 */
#include "tuning/groven_tuning.h"

#include <stdexcept>

#include "tuning/note_names.h"

namespace talm {

int groven_chain_position(std::string_view note_name) {
  // Positions -7 ... 4: the chain runs from B (seven fifths below C) up to E.
  static constexpr std::array<int, 12> by_class = {0, -5, 2, -3, 4, -1, -6, 1, -4, 3, -2, -7};
  // Each entry is 7 times the pitch class less a multiple of 12: D# (3) gives 21 - 24 = -3.
  const auto index = note_index(note_name);
  if (!index) throw std::invalid_argument("not a note name: " + std::string(note_name));
  return by_class[static_cast<std::size_t>(*index)];
}

const std::array<double, 3>& groven_row(std::string_view note_name) {
  const GrovenTable& table = groven_tuning();
  const auto it = table.find(note_name);
  if (it == table.end()) throw std::out_of_range("no Groven row for " + std::string(note_name));
  return it->second;
}

const GrovenTable& groven_tuning() {
  static const GrovenTable table = [] {
    const double g = GROVEN_FIFTH - 700.0;
    GrovenTable out;
    for (const auto name : note_names) {
      const int k = groven_chain_position(name);
      // A has k = 3, so its row is {-9g, 3g, 15g}.
      out.emplace(std::string(name), std::array<double, 3>{(k - 12) * g, k * g, (k + 12) * g});
    }
    return out;
  }();
  return table;
}

}  // namespace talm
