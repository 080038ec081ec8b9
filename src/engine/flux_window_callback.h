// How gliding bends reach the window: the flux engine calls this on its own
// thread, and the note on the channel gets a "flux_update" with its present
// pitch, so the keyboard and the note list follow the glide.
#pragma once

#include <functional>

namespace talm {

class Engine;

// The callback (channel, cents with the A4 offset) for the engine's glide
// engine. It posts only while a window exists, flux is on, the mode is
// automatic and the window's flux switch is on; it never throws. The engine
// must outlive the flux engine that holds the callback.
std::function<void(int channel, double cents)> make_flux_window_callback(Engine& engine);

}  // namespace talm
