// Where a bend goes: through the glide engine in the automatic modes, straight
// to the outputs in the fixed modes or when no glide engine exists.
#pragma once

namespace talm {

class Engine;

void flux_set_now(Engine& engine, int channel, double cents);
// Glides only when flux is on and the mode is automatic; otherwise sends at once.
void flux_set_target(Engine& engine, int channel, double cents);
void flux_clear_channel(Engine& engine, int channel);

}  // namespace talm
