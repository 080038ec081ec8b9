/*
 * Builds a callback that keeps a reference to the engine and reads its switches afresh on each
 * call, so a change applies from the next glide value.
 */
#include "engine/flux_window_callback.h"

#include "engine/engine.h"

namespace talm {

std::function<void(int, double)> make_flux_window_callback(Engine& engine) {
  return [&engine](int channel, double cents) {
    try {
      Gui* window = engine.gui.load();
      if (window == nullptr || !engine.FLUX_ENABLED.load() || engine.tuning.is_custom_mode() ||
          !engine.window_flux_switch.load()) {
        return;
      }
      const auto sounding = engine.active_notes.find_by_channel(channel);
      if (!sounding) return;
      // The window gets the bend without the A4 offset: 12 cents under an offset of 10 is posted
      // as 2.
      window->post(
          Event::flux_update(sounding->first, cents - engine.tuning.get_global_offset_cents()));
    } catch (...) {
      // A display update is not worth disturbing the glide for.
    }
  };
}

}  // namespace talm
