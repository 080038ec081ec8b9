#include "ui/window_companions.h"

#include <exception>
#include <functional>

#include "base/log.h"
#include "ui/keyboard_gui.h"

namespace talm {

WindowCompanions::WindowCompanions(KeyboardGUI& window)
    : view(window),
      tonic(window),
      flux([&window](int note) { return window.scale_step(note); }),
      settings(&window, window.playing,
               {window.flux_var, window.flux_time, window.lock_bass_var, window.snap_var}),
      help(&window),
      about(&window),
      groven_help(&window),
      consonance_help(&window),
      bind_dialog(&window, window.PROJECT_ROOT, window.bindings, window.ports, window.tuning) {}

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
