// What the binding dialog offers and builds, without any widget: the user's
// tuning files, the action handed to MIDI learn, and the checks of the files
// the user picks (a preset or a tuning file is untrusted input).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace talm {

// A tuning file of the tunings folder: shown as `name`, bound as `file_name`.
struct UserTuning {
  std::string name;       // "Min stemming"
  std::string file_name;  // "Min stemming.json"
};

// Every "*.json" file of the folder whose content parses as JSON, sorted by
// name; unreadable files are skipped and a missing folder gives none.
std::vector<UserTuning> list_user_tunings(const std::filesystem::path& tunings_folder);

// The automatic and reset entries of the dialog's tuning menu: the catalogue
// key of the entry's text and the name the binding carries in every language.
struct BindModeEntry {
  const char* text_key;
  const char* bound_name;
};
inline constexpr std::array<BindModeEntry, 5> BIND_MODE_ENTRIES{{
    {"groven_auto", "Groven Auto-Reint"},
    {"mild_consonance", "Mild Konsonans"},
    {"strict_consonance", "Streng Konsonans"},
    {"custom_mode", "Eigendefinert"},
    {"reset_12tet", "12-TET"},
}};

// The tuning chosen in the dialog: a temperament or mode name to bind as
// "temper", or a user tuning file to bind as "temper_local".
struct BindTuningChoice {
  std::string shown;  // the text the dialog shows for it
  std::string temper;
  std::optional<std::string> tuning_file;
};

// {"temper" or "temper_local", "tonic", ["midi_inputs"], ["midi_outputs"]},
// in that order; the port lists only when rows are selected.
nlohmann::ordered_json build_binding_action(const BindTuningChoice& choice,
                                            const std::string& tonic,
                                            const std::vector<std::string>& inputs,
                                            const std::vector<std::string>& outputs);

// Why `file` cannot be bound as a tuning file of `tunings_folder`, or none:
// it must lie directly in that folder and hold an object whose
// "targets_cents" is a list of 12 numbers (numbers written as text count).
std::optional<std::string> tuning_file_problem(const std::filesystem::path& tunings_folder,
                                               const std::string& file_name);

// Why `file` cannot be imported as a binding preset, or none: it must lie
// inside `program_folder` and hold a JSON object whose every value is an
// action (an object, or a list of objects) with values of the right types.
std::optional<std::string> binding_preset_problem(const std::filesystem::path& file,
                                                  const std::filesystem::path& program_folder);

// Whether `file` lies inside `folder` (after resolving "..", links and the like).
bool path_inside(const std::filesystem::path& file, const std::filesystem::path& folder);

}  // namespace talm
