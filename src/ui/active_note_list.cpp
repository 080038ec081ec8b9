/*
 * Computes a sounding note's frequency and formats its line of the list, padding the name and
 * frequency on the left so that short values line up.
 */
#include "ui/active_note_list.h"

#include <cmath>

#include "base/numbers.h"

namespace talm {
namespace {

std::string pad_left(std::string text, std::size_t width) {
  // Text already at or over the width is returned whole, never cut.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

}  // namespace

double sounding_frequency(int note, double cents, double a4_hz) {
  // Semitones and cents are separate factors: note 60 at 0 cents under 440 Hz gives 261.63, and
  // 100 cents more equals note 61.
  return a4_hz * std::pow(2.0, (note - 69) / 12.0) * std::pow(2.0, cents / 1200.0);
}

std::string active_note_line(int position, const std::string& note_name, double deviation,
                             double frequency_hz, int velocity) {
  std::string signed_deviation = format_fixed(deviation, 1);
  // The sign is judged on the formatted text: 3.04 becomes "+3.0", while "-13.7" already carries
  // its own.
  if (!signed_deviation.starts_with('-')) signed_deviation.insert(0, "+");
  return std::to_string(position) + ". " + pad_left(note_name, 3) + "  " + signed_deviation +
         "¢  " + pad_left(format_fixed(frequency_hz, 2), 7) + " Hz  vel " +
         std::to_string(velocity);
}

}  // namespace talm
