#include "engine/flux_routing.h"

#include "engine/engine.h"

namespace talm {
namespace {

// The flux engine, when it owns the bends: in the automatic modes.
FluxEngine* bend_flux(Engine& engine) {
  FluxEngine* glide = engine.flux.load();
  return glide != nullptr && !engine.tuning.is_custom_mode() ? glide : nullptr;
}

}  // namespace

void flux_set_now(Engine& engine, int channel, double cents) {
  if (FluxEngine* glide = bend_flux(engine)) {
    engine.last_bends.set(channel, cents);
    glide->set_now(channel, cents);
    return;
  }
  engine.send_bend(channel, cents);
}

void flux_start_note(Engine& engine, int channel, double cents, int note, int velocity) {
  if (bend_flux(engine) != nullptr) {
    flux_set_now(engine, channel, cents);
    engine.send_note_on(channel, note, velocity);
    return;
  }
  engine.send_bend_and_note_on(channel, cents, note, velocity);
}

void flux_set_target(Engine& engine, int channel, double cents) {
  if (FluxEngine* glide = bend_flux(engine)) {
    if (engine.FLUX_ENABLED.load()) {
      // A note whose bend went out directly (it started in a fixed tuning)
      // is not driven by the glide engine yet: it glides from where it
      // sounds, not from 0.
      if (!glide->is_tracked(channel)) glide->set_now(channel, engine.last_bends.get(channel));
      glide->set_target(channel, cents);
    } else {
      // Jumps at once like a direct send, and the flux engine keeps the new
      // value, so a later glide or A4 shift starts from where the note is.
      engine.last_bends.set(channel, cents);
      glide->set_now(channel, cents);
    }
    return;
  }
  engine.send_bend(channel, cents);
}

void flux_clear_channel(Engine& engine, int channel) {
  if (FluxEngine* glide = engine.flux.load()) glide->clear_channel(channel);
}

}  // namespace talm
