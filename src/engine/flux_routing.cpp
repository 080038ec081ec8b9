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
  if (glide != nullptr && engine.FLUX_ENABLED.load() && !engine.tuning.is_custom_mode()) {
    glide->set_target(channel, cents);
    return;
  }
  engine.send_bend(channel, cents);
}

void flux_clear_channel(Engine& engine, int channel) {
  if (GlideEngine* glide = engine.flux.load()) glide->clear_channel(channel);
}

}  // namespace talm
