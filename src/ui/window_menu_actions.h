// The main window's menu action map: the engine's operations passed through
// the callbacks table (looked up at call time, so keys the start-up code sets
// later are reached too) and the window's own panels.
#pragma once

#include "ui/menu_actions.h"

namespace talm {

class KeyboardGUI;

MenuActions make_window_menu_actions(KeyboardGUI& window);

}  // namespace talm
