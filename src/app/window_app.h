// Talm with its main window: the shared start-up, the window with the
// callbacks table, the event loop on the main thread, and the shutdown when
// the window closes.
#pragma once

#include <memory>

#include "app/command_line.h"

namespace talm {

class ActionWindowSteps;
class KeyboardGUI;
class TalmStartup;
struct WindowCallbacks;

// Whether a window can be shown: a display (DISPLAY or WAYLAND_DISPLAY) or a
// platform chosen through QT_QPA_PLATFORM.
bool window_system_available();

// The callbacks table over the engine of `talm`. Keys whose components do
// not exist yet stay empty.
WindowCallbacks make_window_callbacks(TalmStartup& talm);

// Connects `window` to the engine: the engine posts to it, the flux switch is
// mirrored, and the engine's window steps run on the window thread.
void attach_window(TalmStartup& talm, KeyboardGUI& window);

// The window's share of bound actions, run on the window thread.
std::unique_ptr<ActionWindowSteps> make_window_action_steps(TalmStartup& talm, KeyboardGUI& window);

// Brings the window in line with the restored state (after the restore).
void sync_window_with_engine(TalmStartup& talm, KeyboardGUI& window);

// Returns the process exit status. argc/argv go to the QApplication.
int run_window(const CommandLine& options, int& argc, char** argv);

}  // namespace talm
