/*
 * Fills a MenuActions with lambdas that each forward one menu choice to the object that carries it
 * out. Tuning choices go to the tuning control, tonic choices to the tonic manager, and window
 * choices to the companions, the ports panel or the main window's toggles. Nothing is called while
 * the map is built; the work happens when an action is invoked.
 */
#include "ui/window_menu_actions.h"

#include <string>

#include "ui/file_operations.h"
#include "ui/midi_ports_panel.h"
#include "ui/tuning_control.h"
#include "ui/tuning_operations.h"
#include "ui/window_companions.h"
#include "ui/window_parts.h"

namespace talm {

MenuActions make_window_menu_actions(TuningControl& tuning, TuningOperations& operations,
                                     WindowCompanions& companions, MidiPortsPanel& ports_panel,
                                     FileOperations& files, WindowToggles& windows) {
  MenuActions actions;
  // The lambdas capture the objects behind the reference parameters, so they remain usable after
  // this function returns, for as long as those objects live.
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
  // The reset goes through the tuning operations, unlike its neighbours, which call the tuning
  // control directly.
  actions.reset_custom_intervals = [&operations] { operations.natural_harmonic_tuning(); };

  // This names a member of companions, so the two tonic lambdas depend on the lifetime of
  // companions.
  TonicManager& tonic = companions.tonic;
  actions.recalculate_tonal_center = [&tonic](const std::string& name) {
    tonic.recalculate_tonal_center(name);
  };
  // The optional is passed on as it is, so a choice without a tonic reaches the tonic manager as
  // an empty value.
  actions.set_tonic_from_menu = [&tonic](const std::optional<std::string>& name) {
    tonic.set_tonic_from_menu(name);
  };

  actions.toggle_midi_ports_window = [&ports_panel] { ports_panel.toggle(); };
  actions.toggle_groven_automat_settings = [&windows] { windows.toggle_groven_automat_settings(); };
  // The audio settings entry opens the tuner's settings window, which the main window keeps.
  actions.open_audio_settings = [&windows] { windows.toggle_tuner_settings(); };
  actions.refresh_language = [&windows] { windows.refresh_language(); };

  actions.toggle_mini_view = [&companions] { companions.view.toggle_mini_view(); };
  // The dialog is asked to show where the other companions toggle, so choosing the entry again is
  // not a request to close it.
  actions.open_bind_dialog = [&companions] { companions.bind_dialog.show(); };
  actions.toggle_settings_window = [&companions] { companions.settings.toggle(); };
  actions.show_help_window = [&companions] { companions.help.toggle(); };
  actions.show_groven_help = [&companions] { companions.groven_help.toggle(); };
  actions.show_consonance_help = [&companions] { companions.consonance_help.toggle(); };
  actions.show_about_talm = [&companions] { companions.about.toggle(); };

  actions.save_custom_intervals = [&files] { files.save_custom_intervals(); };
  actions.load_custom_intervals = [&files] { files.load_custom_intervals(); };
  actions.analyze_audio_file = [&files] { files.analyze_audio_file(); };
  actions.toggle_tuner = [&windows] { windows.toggle_tuner(); };
  return actions;
}

}  // namespace talm
