/*
 * Turns a tuning choice and port names into the JSON action of a binding, and checks tuning files
 * and presets before they are used. The checks return a text describing the first problem found,
 * or nullopt when there is none, so a caller can show the answer directly. They look at the
 * location first and open the file after that.
 */
#include "ui/binding_choices.h"

#include <algorithm>
#include <system_error>

#include "base/json_file.h"
#include "base/numbers.h"
#include "engine/actions.h"
#include "i18n/messages.h"

namespace talm {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* JSON_SUFFIX = ".json";

std::optional<json> parse_file(const std::filesystem::path& path) {
  return read_json_file(path);
}

// An empty list passes.
bool is_list_of_strings(const json& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const json& v) { return v.is_string(); });
}

// One map of an action: every key the engine knows has a value of its type.
std::optional<std::string> action_step_problem(const json& step) {
  if (!step.is_object()) return "ei handling er ikkje eit JSON-objekt";
  for (const char* key : {"midi_inputs", "midi_outputs"}) {
    // A missing key is accepted and unknown keys are ignored. The contains() test must come first,
    // because [] with a missing key is undefined on a const JSON object.
    if (step.contains(key) && !is_list_of_strings(step[key])) {
      return std::string("\"") + key + "\" er ikkje ei liste med portnamn";
    }
  }
  for (const char* key : {"out_bus", "temper_local", "temper", "tonic"}) {
    if (step.contains(key) && !step[key].is_string()) {
      return std::string("\"") + key + "\" er ikkje tekst";
    }
  }
  return std::nullopt;
}

}  // namespace

// Both paths are resolved first, so ".." and symbolic links cannot hide the real place, and the
// file need not exist yet. With folder /p, /p/a/b.json gives "a/b.json" and is inside; /p2/x gives
// "../p2/x" and is outside; /p itself gives "." and is refused. An error counts as outside.
bool path_inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  const auto base = std::filesystem::weakly_canonical(folder, ec);
  if (ec) return false;
  const auto target = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  const auto rest = target.lexically_relative(base);
  return !rest.empty() && *rest.begin() != ".." && rest != ".";
}

// A folder that is missing or cannot be read gives an empty list, not an exception.
std::vector<UserTuning> list_user_tunings(const std::filesystem::path& tunings_folder) {
  std::vector<UserTuning> tunings;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(tunings_folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto file_name = it->path().filename().string();
    // 5 is the length of ".json": "just.json" gives the name "just", and a file called just
    // ".json" is skipped.
    if (file_name.size() <= 5 || !file_name.ends_with(JSON_SUFFIX)) continue;
    // Files that do not parse are left out, but the twelve targets are not checked until
    // tuning_file_problem() runs at binding.
    if (!it->is_regular_file(ec) || !parse_file(it->path())) continue;
    tunings.push_back({file_name.substr(0, file_name.size() - 5), file_name});
  }
  // Directory order is unspecified, so sorting gives the menu a stable order. It compares bytes,
  // which puts "Z" before "a".
  std::sort(tunings.begin(), tunings.end(),
            [](const UserTuning& a, const UserTuning& b) { return a.name < b.name; });
  return tunings;
}

// The action has either "temper_local" or "temper", not both, and always a tonic. Empty port lists
// are left out instead of being written as [].
json build_binding_action(const BindTuningChoice& choice, const std::string& tonic,
                          const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs) {
  json action = json::object();
  if (choice.tuning_file) {
    action["temper_local"] = *choice.tuning_file;
  } else {
    action["temper"] = choice.temper;
  }
  action["tonic"] = tonic.empty() ? "-" : tonic;
  if (!inputs.empty()) action["midi_inputs"] = inputs;
  if (!outputs.empty()) action["midi_outputs"] = outputs;
  return action;
}

std::optional<std::string> tuning_file_problem(const std::filesystem::path& tunings_folder,
                                               const std::string& file_name) {
  const auto file = tuning_file_inside(tunings_folder, file_name);
  if (!file) return _("file_not_in_tunings");
  const auto content = parse_file(*file);
  if (!content) return _("file_not_json");
  if (!content->is_object() || !content->contains("targets_cents")) {
    return _("file_lacks_targets");
  }
  const json& targets = (*content)["targets_cents"];
  if (!targets.is_array() || targets.size() != 12) {
    return _("file_needs_12_targets");
  }
  for (const json& value : targets) {
    // A target may be a number or a string that parse_number() can read; one bad value among the
    // twelve refuses the file.
    const bool number = value.is_number() ||
                        (value.is_string() && parse_number(value.get<std::string>()).has_value());
    if (!number) return _("file_needs_12_targets");
  }
  return std::nullopt;
}

std::optional<std::string> binding_preset_problem(const std::filesystem::path& file,
                                                  const std::filesystem::path& program_folder) {
  if (!path_inside(file, program_folder)) return _("file_outside_program_folder");
  const auto content = parse_file(file);
  if (!content) return _("file_not_json");
  if (!content->is_object()) return _("invalid_preset_file");
  // A key holds one action or a list of them, checked step by step. An empty list or an empty
  // preset passes. The message starts with the key, so a wrong tonic under "k" reads: k: "tonic"
  // er ikkje tekst.
  for (const auto& [key, action] : content->items()) {
    if (key.empty()) return _("binding_lacks_key");
    if (action.is_array()) {
      for (const json& step : action) {
        if (auto problem = action_step_problem(step)) return key + ": " + *problem + ".";
      }
    } else if (auto problem = action_step_problem(action)) {
      return key + ": " + *problem + ".";
    }
  }
  return std::nullopt;
}

}  // namespace talm
