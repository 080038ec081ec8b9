// The main window's companions: the auto-settings window, the flux control
// of the sliders, the mini view, the tonic display, the binding dialog and
// the help windows. They are made with the window and live as long as it.
#pragma once

#include "ui/auto_settings_panel.h"
#include "ui/bind_dialog.h"
#include "ui/flux_controller.h"
#include "ui/help_window.h"
#include "ui/tonic_manager.h"
#include "ui/view_manager.h"

namespace talm {

class KeyboardGUI;

struct WindowCompanions {
  explicit WindowCompanions(KeyboardGUI& window);

  HelpWindowBase& help_window(HelpKind kind);
  // Each open window in the current language; a failure of one is logged.
  void update_language();

  ViewManager view;
  TonicManager tonic;
  FluxController flux;
  AutoSettingsPanel settings;
  HelpWindow help;
  AboutTalmHelpWindow about;
  GrovenHelpWindow groven_help;
  ConsonanceHelpWindow consonance_help;
  BindDialog bind_dialog;
};

}  // namespace talm
