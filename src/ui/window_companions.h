// The main window's companions: the auto-settings window, the flux control
// of the sliders, the mini view, the tonic display, the binding dialog and
// the help windows. They are made with the window and live as long as it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "ui/active_info.h"
#include "ui/auto_settings_panel.h"
#include "ui/bind_dialog.h"
#include "ui/flux_controller.h"
#include "ui/help_window.h"
#include "ui/tonic_manager.h"
#include "ui/view_manager.h"
#include "ui/window_parts.h"

class QMainWindow;

namespace talm {

class BindingsControl;
class Gui;
class PlayingControl;
class PortsControl;
class SliderDisplay;
class TuningControl;

struct WindowCompanions {
  // What the companions reach: the engine's controls, the window's parts and
  // settings. All outlive the companions.
  struct Reach {
    TuningControl& tuning;
    PlayingControl& playing;
    PortsControl& ports;
    BindingsControl& bindings;
    Gui& events;
    SliderDisplay& sliders;
    const ActiveInfo& sounding;
    PlayingSettings settings;
    Observable<std::string>& tonic_menu_var;
    std::function<void(double hz)> show_a4;
    std::filesystem::path program_folder;
  };

  WindowCompanions(QMainWindow& window, MainWindowParts parts, Reach reach);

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
