// Where a bend goes: through the flux engine in the automatic modes, straight
// to the outputs in the fixed modes or when no flux engine exists.
#pragma once

namespace talm {

class Engine;

void flux_set_now(Engine& engine, int channel, double cents);
// flux_set_now, then the note on the channel; bend and note go out together
// when the bend goes straight to the outputs.
void flux_start_note(Engine& engine, int channel, double cents, int note, int velocity);
// Glides only when flux is on and the mode is automatic; otherwise sends at once.
void flux_set_target(Engine& engine, int channel, double cents);
void flux_clear_channel(Engine& engine, int channel);

}  // namespace talm
