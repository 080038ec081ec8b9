/*
 * Builds the helpers around the main window, then lets a caller pick a help window by kind or
 * refresh their texts. The references in reach are handed on to the helpers during construction,
 * while reach itself is a copy that ends with the constructor. A language refresh goes through the
 * helpers one after the other.
 */
#include "ui/window_companions.h"

#include <exception>
#include <functional>

#include <QMainWindow>

#include "base/log.h"

namespace talm {

// Members are initialised in the order the struct declares them, which this list follows. The flux
// lambda binds to the slider object itself and not to reach, so it stays valid after the
// constructor returns.
WindowCompanions::WindowCompanions(QMainWindow& window, MainWindowParts parts, Reach reach)
    : view(window, parts),
      tonic(reach.tuning, reach.events, reach.tonic_menu_var, reach.sounding, reach.sliders,
            std::move(reach.show_a4), &window),
      flux([&sliders = reach.sliders](int note) { return sliders.scale_step(note); }),
      settings(&window, reach.playing, reach.settings),
      help(&window),
      about(&window),
      groven_help(&window),
      consonance_help(&window),
      bind_dialog(&window, reach.program_folder, reach.bindings, reach.ports, reach.tuning) {}

HelpWindowBase& WindowCompanions::help_window(HelpKind kind) {
  switch (kind) {
    case HelpKind::About:
      return about;
    case HelpKind::Groven:
      return groven_help;
    case HelpKind::Consonance:
      return consonance_help;
    case HelpKind::Help:
      break;
  }
  return help;
}

void WindowCompanions::update_language() {
  // Runs one refresh in its own try block, so if the bind dialog throws, that is logged under its
  // label and the help windows still get their turn.
  auto step = [](const char* what, const std::function<void()>& work) {
    try {
      work();
    } catch (const std::exception& e) {
      log_warning("GUI", std::string("Language refresh failed: ") + what, &e);
    }
  };
  step("window title", [this] { view.update_language(); });
  step("auto settings", [this] { settings.update_language(); });
  step("bind dialog", [this] { bind_dialog.update_language(); });
  step("help", [this] { help.update_language(); });
  step("about", [this] { about.update_language(); });
  step("Groven help", [this] { groven_help.update_language(); });
  step("consonance help", [this] { consonance_help.update_language(); });
}

}  // namespace talm
