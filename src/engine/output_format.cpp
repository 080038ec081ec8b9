/*
 * Wraps an output port to suit its format: tuning mode takes precedence over a differing bend
 * range, and a null port or the standard range comes back unwrapped.
 */
#include "engine/output_format.h"

#include "engine/mts_output.h"
#include "engine/ranged_output_port.h"

namespace talm {

std::shared_ptr<MidiOutputPort> format_output(std::shared_ptr<MidiOutputPort> port,
                                              const OutputFormat& format) {
  if (port && format.mts) return std::make_shared<MtsOutputPort>(std::move(port));
  if (port && format.bend_range != MIDI_PB_RANGE_SEMITONES)
    return std::make_shared<RangedOutputPort>(std::move(port), format.bend_range);
  return port;
}

}  // namespace talm
