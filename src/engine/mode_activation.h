// The switches between tuning modes: equal temperament, a catalogue
// temperament, a world scale, Groven mode and the two consonance modes. Each
// leaves the tuning state and the shared `state` as one mode, switches glides
// on or off, tells the tuning strategy manager and remembers the choice in
// last_tuning.json. Notes already sounding keep their pitch; the next note-on
// follows the new mode.
//
// `window` is the main window, or nullptr at start-up before the window shows
// the restored state: every window step (mode label, flux check box, tonic
// display, sliders, the "tonic" event) is skipped without one. Collaborators
// that are absent (strategy manager, consonance solver, relay system, pitch
// field, preference files) are skipped too.
//
//   select_temperament(engine, "Werckmeister III", engine.gui.load());
//   activate_groven_auto(engine, nullptr, /*preserve_tonic=*/true, /*skip_save=*/true);
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talm {

class Engine;
class Gui;

inline constexpr const char* EQUAL_TEMPERAMENT_MODE_NAME = "12TET (temperert)";
inline constexpr const char* GROVEN_MODE_NAME = "Groven";
inline constexpr const char* MILD_CONSONANCE_MODE_NAME = "Mild Konsonans";
inline constexpr const char* STRICT_CONSONANCE_MODE_NAME = "Streng Konsonans";
// The just-intonation targets of the Temperaments menu; the label translates it.
inline constexpr const char* NATURAL_HARMONIC_MODE_NAME = "Naturleg harmonisk stemming";
// The name that selects equal temperament in activate_tuning_by_name.
inline constexpr const char* EQUAL_TEMPERAMENT_TUNING_NAME = "12-TET";

// Equal temperament: targets 0, 100, ..., 1100, glides off. Saved as the last
// tuning (mode "12TET (temperert)" with its targets) unless skip_save is set;
// the start-up restore passes skip_save so that the saved record stays.
void temper_intervals_12tet(Engine& engine, Gui* window, bool skip_save = false);

// A temperament of the library (a row or a synonym) or a world scale. An empty
// or unknown name changes and saves nothing.
void select_temperament(Engine& engine, std::string_view name, Gui* window);
void select_world_temperament(Engine& engine, std::string_view name, Gui* window);

// Groven mode with free choice of pitch field and glides on. preserve_tonic
// keeps the current tonic (start-up); otherwise the tonic and the relay
// system's tonic lock are cleared.
void activate_groven_auto(Engine& engine, Gui* window, bool preserve_tonic = false,
                          bool skip_save = false);

// Mild ("Mild Konsonans") and strict ("Streng Konsonans") consonance: no tonic,
// glides on.
void activate_harm_min(Engine& engine, Gui* window, bool skip_save = false);
void activate_harm_min_total(Engine& engine, Gui* window, bool skip_save = false);

// Switches glides on or off, with the window's flux check box.
void set_flux(Engine& engine, Gui* window, bool on);

// Stores the mode name; with a window, refreshes the mode label and tells the
// Groven relay panel (when open) whether Groven mode is active.
void set_mode_name(Engine& engine, std::string_view name, Gui* window);

// The targets a fixed tuning of this mode name installs: a temperament or
// synonym, a world scale, equal temperament or the natural harmonic tuning;
// none for any other name.
std::optional<std::array<double, 12>> named_tuning_targets(std::string_view mode_name);

// Activates a tuning by the name a user types: any temperament, synonym or
// world-scale name, "12-TET", "Groven", "Mild Konsonans" or "Streng Konsonans".
// Runs the same activation as the menu (with the engine's window, if any) and
// saves like it. Returns false, changing and saving nothing, for any other name.
bool activate_tuning_by_name(Engine& engine, std::string_view name);

// Every name activate_tuning_by_name accepts: the four mode names, then the
// temperaments (rows, then synonyms), then the world scales.
std::vector<std::string> list_tuning_names();

}  // namespace talm
