// The lines of the active-note list: one per sounding note, oldest first.
//
//   "1.  C4  +0.0¢   261.63 Hz  vel 100"
#pragma once

#include <string>

namespace talm {

// Frequency of input note `note` sounding `cents` away from equal temperament
// under A4 = `a4_hz`.
double sounding_frequency(int note, double cents, double a4_hz);

// `position` counts from 1; `deviation` is in cents and shown with its sign.
std::string active_note_line(int position, const std::string& note_name, double deviation,
                             double frequency_hz, int velocity);

}  // namespace talm
