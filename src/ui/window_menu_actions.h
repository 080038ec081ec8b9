// The main window's menu action map: the tuning control's operations and the
// window's own panels.
#pragma once

#include "ui/menu_actions.h"

namespace talm {

class KeyboardGUI;

MenuActions make_window_menu_actions(KeyboardGUI& window);

}  // namespace talm
