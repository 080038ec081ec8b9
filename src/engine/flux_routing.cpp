#include "engine/flux_routing.h"

#include "engine/engine.h"

namespace talm {

void flux_set_now(Engine& engine, int channel, double cents) {
  GlideEngine* glide = engine.flux.load();
  if (glide != nullptr && !engine.tuning.is_custom_mode()) {
    engine.last_bends.set(channel, cents);
    glide->set_now(channel, cents);
    return;
  }
  engine.send_bend(channel, cents);
}

void flux_set_target(Engine& engine, int channel, double cents) {
  GlideEngine* glide = engine.flux.load();
  if (glide != nullptr && !engine.tuning.is_custom_mode()) {
    if (engine.FLUX_ENABLED.load()) {
      glide->set_target(channel, cents);
    } else {
      // Jumps at once like a direct send, and the glide engine keeps the new
      // value, so a later glide or A4 shift starts from where the note is.
      engine.last_bends.set(channel, cents);
      glide->set_now(channel, cents);
    }
    return;
  }
  engine.send_bend(channel, cents);
}

void flux_clear_channel(Engine& engine, int channel) {
  if (GlideEngine* glide = engine.flux.load()) glide->clear_channel(channel);
}

}  // namespace talm
