/*
 * Filters each incoming message by its kind and, while the switch is on, broadcasts what passes to
 * the output ports.
 */
#include "engine/midi_thru.h"

#include <algorithm>

#include "engine/engine.h"

namespace talm {

bool should_thru(const MidiMessage& message) {
  switch (message.kind()) {
    case MidiKind::polytouch:
    case MidiKind::aftertouch:
    case MidiKind::program_change:
      return true;
    // With 74 in the block list, a message for controller 74 is found and stopped; controller 64
    // reaches end() and passes, so the pedal goes out through here.
    case MidiKind::control_change:
      return std::find(THRU_BLOCK_CCS.begin(), THRU_BLOCK_CCS.end(), message.control()) ==
             THRU_BLOCK_CCS.end();
    default:
      return false;
  }
}

void pass_thru(Engine& engine, const MidiMessage& message) {
  if (!engine.thru.is_thru_enabled() || !should_thru(message)) return;
  const MidiMessage& out = message;
  if (THRU_TARGET_CHANNEL && message.has_channel()) {
    const MidiMessage moved = message.with_channel(*THRU_TARGET_CHANNEL);
    engine.ports.send_to_all([&moved](MidiOutputPort& port) { port.send(moved); });
    return;
  }
  // With no output open the broadcast sends nothing.
  engine.ports.send_to_all([&out](MidiOutputPort& port) { port.send(out); });
}

}  // namespace talm
