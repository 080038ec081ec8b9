// What the menu bar and the single-letter shortcuts can do: one handler per
// action, handed over by the main window. The menu calls nothing else. A
// handler left empty belongs to a window that is not there; its entry is
// shown disabled and its shortcut does nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace talm {

struct MenuActions {
  using Action = std::function<void()>;
  using NamedAction = std::function<void(const std::string&)>;

  // File.
  Action show_about_talm;
  Action save_custom_intervals;
  Action load_custom_intervals;
  Action analyze_audio_file;

  // Edit: undo and redo of the tuning, and whether there is a step for each.
  Action undo;
  Action redo;
  std::function<bool()> can_undo;
  std::function<bool()> can_redo;

  // Temperaments.
  NamedAction select_temperament;
  NamedAction select_world_temperament;
  Action activate_groven_auto;
  Action activate_harm_min;
  Action activate_harm_min_total;
  Action reset_custom_intervals;
  Action activate_custom_mode;
  Action temper_intervals_12tet;

  // Tonic: a note name, or none for no tonic.
  std::function<void(const std::optional<std::string>&)> set_tonic_from_menu;
  NamedAction recalculate_tonal_center;

  // Windows, configuration and help.
  Action toggle_groven_automat_settings;
  Action toggle_tuner;
  Action toggle_mini_view;
  Action toggle_midi_ports_window;
  Action open_bind_dialog;
  Action open_audio_settings;
  Action toggle_settings_window;
  Action show_help_window;
  Action show_groven_help;
  Action show_consonance_help;

  // Rewrites every other text of the window after a language switch.
  Action refresh_language;
};

}  // namespace talm
