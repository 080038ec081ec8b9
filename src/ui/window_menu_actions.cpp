#include "ui/window_menu_actions.h"

#include <string>

#include "ui/keyboard_gui.h"
#include "ui/midi_ports_panel.h"
#include "ui/tuning_control.h"

namespace talm {

MenuActions make_window_menu_actions(KeyboardGUI& window) {
  MenuActions actions;
  TuningControl& tuning = window.tuning;
  actions.select_temperament = [&tuning](const std::string& name) {
    tuning.select_temperament(name);
  };
  actions.select_world_temperament = [&tuning](const std::string& name) {
    tuning.select_world_temperament(name);
  };
  actions.activate_groven_auto = [&tuning] { tuning.activate_groven_auto(); };
  actions.activate_harm_min = [&tuning] { tuning.activate_harm_min(); };
  actions.activate_harm_min_total = [&tuning] { tuning.activate_harm_min_total(); };
  actions.activate_custom_mode = [&tuning] { tuning.activate_custom_mode(); };
  actions.temper_intervals_12tet = [&tuning] { tuning.temper_intervals_12tet(); };
  actions.recalculate_tonal_center = [&window](const std::string& tonic) {
    window.recalculate_tonal_center(tonic);
  };

  actions.reset_custom_intervals = [&window] { window.natural_harmonic_tuning(); };
  actions.set_tonic_from_menu = [&window](const std::optional<std::string>& tonic) {
    window.set_tonic_from_menu(tonic);
  };
  actions.toggle_midi_ports_window = [&window] { window.midi_ports_panel().toggle(); };
  actions.toggle_groven_automat_settings = [&window] { window.toggle_groven_automat_settings(); };
  actions.open_audio_settings = [&window] { window.open_audio_settings(); };
  actions.refresh_language = [&window] { window.refresh_language(); };

  actions.toggle_mini_view = [&window] { window.toggle_mini_view(); };
  actions.open_bind_dialog = [&window] { window.open_bind_dialog(); };
  actions.toggle_settings_window = [&window] { window.toggle_settings_window(); };
  actions.show_help_window = [&window] { window.toggle_help(HelpKind::Help); };
  actions.show_groven_help = [&window] { window.toggle_help(HelpKind::Groven); };
  actions.show_consonance_help = [&window] { window.toggle_help(HelpKind::Consonance); };
  actions.show_about_talm = [&window] { window.toggle_help(HelpKind::About); };

  // Filled when their windows arrive: save_custom_intervals,
  // load_custom_intervals, analyze_audio_file, toggle_tuner.
  return actions;
}

}  // namespace talm
