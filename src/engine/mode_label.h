// The text of the mode label in the main window's status row: which tuning
// plays, in the current language. Composed from the engine's state; the
// window only shows (and truncates) it.
//
//   refresh_mode_label(engine);  // after anything the label shows has changed
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tuning/pitch_field.h"

namespace talm {

class Engine;
class Gui;

// The mode name of user-set targets; it has no translated name of its own.
inline constexpr const char* CUSTOM_MODE_NAME = "Eigendefinert";

// Catalogue name of a temperament -> its name in the current language; an
// empty one stands for the catalogue's translate_temperament_name.
using TemperamentNameTranslator = std::function<std::string(std::string_view)>;

// What Groven mode's label shows about the pitch field.
struct ModeLabelFields {
  // Display name of the relay system's active field, when a relay system
  // exists and has an active field.
  std::optional<std::string> relay_field_display_name;
  // The current pitch field ("C-dur" ...); none means free choice.
  std::optional<std::string> current_pitch_field;
};

// Everything the label depends on, read at one moment.
struct ModeLabelState {
  bool consonance_active = false;
  bool strict_consonance = true;
  bool custom_intervals_enabled = false;
  std::string mode_name;
  bool analyzed_active = false;
  std::optional<std::string> last_analyzed_file;
  std::optional<std::string> last_loaded_tuning_name;
  // The targets were moved away from those of the named tuning.
  bool targets_edited = false;
  std::optional<std::string> tonic;
  ModeLabelFields fields;
};

ModeLabelState read_mode_label_state(const Engine& engine, ModeLabelFields fields);

// First matching rule: a consonance mode; a fixed tuning (analysed file,
// loaded name, tonic); otherwise Groven with its pitch field.
std::string compose_mode_label(const ModeLabelState& state,
                               const TemperamentNameTranslator& translate_name = {});

// The pitch field Groven mode plays in, as the label names it and the relay
// panel lights it: the relay system's active field, else the current pitch
// field; none for free choice.
std::optional<PitchField> shown_groven_field(const Engine& engine);

// Composes the label and hands it to the window; nothing happens without one.
void set_mode_label(Gui* window, const Engine& engine, ModeLabelFields fields,
                    const TemperamentNameTranslator& translate_name = {});

// Composes the label from the engine's state and hands it to the engine's
// window with the field the relay panel shows; nothing happens without a
// window. Safe from any thread.
void refresh_mode_label(const Engine& engine);

}  // namespace talm
