// Talm with its main window: the shared start-up, the window with its
// controls over the engine, the event loop on the main thread, and the
// shutdown when the window closes.
#pragma once

#include <memory>

#include "app/command_line.h"
#include "app/engine_bindings_control.h"
#include "app/engine_playing_control.h"
#include "app/engine_ports_control.h"
#include "app/engine_tuning_control.h"

namespace talm {

class ActionWindowSteps;
class KeyboardGUI;
class TalmStartup;

// Whether a window can be shown: a display (DISPLAY or WAYLAND_DISPLAY) or a
// platform chosen through QT_QPA_PLATFORM.
bool window_system_available();

// The window's controls over the engine of `talm`; they outlive the window.
//
//   WindowControls controls(talm);
//   KeyboardGUI window(controls.ports, controls.tuning, controls.playing,
//                      controls.bindings, folder);
struct WindowControls {
  explicit WindowControls(TalmStartup& talm);

  EnginePortsControl ports;
  EngineTuningControl tuning;
  EnginePlayingControl playing;
  EngineBindingsControl bindings;
};

// Connects `window` to the engine: the engine posts to it and the flux
// switch is mirrored.
void attach_window(TalmStartup& talm, KeyboardGUI& window);

// The window's share of bound actions, run on the window thread.
std::unique_ptr<ActionWindowSteps> make_window_action_steps(TalmStartup& talm, KeyboardGUI& window);

// Brings the window in line with the restored state (after the restore).
void sync_window_with_engine(TalmStartup& talm, KeyboardGUI& window);

// Returns the process exit status. argc/argv go to the QApplication.
int run_window(const CommandLine& options, int& argc, char** argv);

}  // namespace talm
