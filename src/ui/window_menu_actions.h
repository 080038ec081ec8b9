// The main window's menu action map: the tuning control's operations and the
// window's own panels.
#pragma once

#include "ui/menu_actions.h"

namespace talm {

class FileOperations;
class MidiPortsPanel;
class TuningControl;
class TuningOperations;
class WindowToggles;
struct WindowCompanions;

// All outlive the actions.
MenuActions make_window_menu_actions(TuningControl& tuning, TuningOperations& operations,
                                     WindowCompanions& companions, MidiPortsPanel& ports_panel,
                                     FileOperations& files, WindowToggles& windows);

}  // namespace talm
