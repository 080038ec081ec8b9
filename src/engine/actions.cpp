/*
 * Turns the action of a matched MIDI binding into port, tuning and tonic changes. run_bound_action
 * looks the message up, apply_midi_action walks a list map by map, and apply_one handles the keys
 * of one map in a fixed order, whatever their order in the JSON: ports, then tuning, then tonic.
 * The tonic comes last because the tuning step decides whether it counts. Opening and closing
 * ports and loading a tuning file swallow their exceptions, so later keys still run; an exception
 * from the tuning step ends the whole action and is logged in run_bound_action.
 */
#include "engine/actions.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "engine/engine.h"
#include "engine/midi_ports.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "engine/mpe.h"
#include "i18n/messages.h"
#include "prefs/preference_files.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "MIDIActions";
// The folder of tuning files inside the program folder.
constexpr const char* TUNING_FILES_FOLDER = "tunings";

using Json = MidiBindings::Map;

// Catches exceptions of every type, so one failing port does not end the loop over the others.
// Nothing is logged, and whatever follows the throw inside `call` is skipped.
template <typename F>
void ignoring_failure(F&& call) {
  try {
    call();
  } catch (...) {
  }
}

// The strategy manager keeps its own copy of the tonic ("-" counts as none).
void tell_strategy_tonic(Engine& engine) {
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    ignoring_failure([&] { strategy->set_tonic(engine.state.get_current_tonic()); });
  }
}

// Elements that are not strings are dropped: ["Keys", 3] gives just "Keys". A value that is no
// array gives an empty list, which set_inputs and set_outputs read as "keep none".
std::vector<std::string> names_in(const Json& list) {
  std::vector<std::string> names;
  if (!list.is_array()) return names;
  for (const auto& item : list) {
    if (item.is_string()) names.push_back(item.get<std::string>());
  }
  return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

void send_mpe_setup(Engine& engine, const std::string& output) {
  engine.ports.send_to(output, [](MidiOutputPort& port) { mpe_prepare_output(&port); });
}

// `wanted` is the complete set, not an addition. If list_inputs gives A and B and `wanted` is B
// and C, A is disconnected, then B and C are both passed to the open call. The refresh is posted
// once at the end, even when some ports failed.
void set_inputs(Engine& engine, const std::vector<std::string>& wanted) {
  for (const auto& name : engine.ports.list_inputs()) {
    if (!contains(wanted, name))
      ignoring_failure([&] { disconnect_midi_input_by_name(engine, name); });
  }
  for (const auto& name : wanted) ignoring_failure([&] { open_midi_input_by_name(engine, name); });
  engine.post(Event::plain(EventKind::refresh_midi_inputs));
}

void set_outputs(Engine& engine, const std::vector<std::string>& wanted) {
  for (const auto& name : engine.ports.list_outputs()) {
    if (!contains(wanted, name)) {
      ignoring_failure([&] { disconnect_midi_output_by_name(engine, name); });
    }
  }
  for (const auto& name : wanted) {
    // The guard covers the MPE setup too, so an output that fails during setup does not keep the
    // next one from being opened.
    ignoring_failure([&] {
      if (open_midi_output_by_name(engine, name).ok) send_mpe_setup(engine, name);
    });
  }
  engine.post(Event::plain(EventKind::refresh_midi_outputs));
}

// Disconnects nothing, unlike set_outputs. The status line and the MPE setup follow only a
// successful opening.
void open_out_bus(Engine& engine, const std::string& name) {
  PortResult result;
  ignoring_failure([&] { result = open_midi_output_by_name(engine, name); });
  if (!result.ok) return;
  engine.post(Event::status(_("midi_output_prefix") + " " + name));
  send_mpe_setup(engine, name);
}

void load_tuning_file(Engine& engine, const std::string& name) {
  ActionWindowSteps* window = engine.action_window.load();
  PreferenceFiles* prefs = engine.prefs.load();
  // Both are needed: the preferences give the folder, the window does the loading. Without either
  // the key is skipped silently.
  if (window == nullptr || prefs == nullptr) return;
  const auto file = tuning_file_inside(prefs->folder() / TUNING_FILES_FOLDER, name);
  if (!file) {
    log_warning(COMPONENT, "A bound tuning file outside the tunings folder was refused", nullptr,
                {{"name", name}});
    return;
  }
  ignoring_failure([&] { window->load_tuning_file(*file); });
}

// The casts to unsigned char matter: bytes above 127, as in UTF-8 names, may be negative as char,
// which isspace and tolower must not be given.
std::string trimmed_lower(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool is_one_of(const std::string& text, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// Switches the tuning; true when the action's tonic is to be ignored.
bool apply_temper(Engine& engine, const std::string& temper) {
  Gui* gui = engine.gui.load();
  // Only the fixed names below are compared in this form, so " Groven Auto " matches "groven
  // auto". The temperament and world scale lookups get the text untouched. A name that matches
  // nothing changes no tuning and leaves the tonic in force.
  const std::string key = trimmed_lower(temper);
  if (is_one_of(key, {"groven autoreint", "groven auto-reint", "groven auto", "groven"})) {
    activate_groven_auto(engine, gui);
  } else if (is_one_of(key, {"mild konsonans", "flytande konsonans", "flytande"})) {
    activate_harm_min(engine, gui);
    return true;
  } else if (is_one_of(key, {"streng konsonans", "absolutt konsonans", "absolutt"})) {
    activate_harm_min_total(engine, gui);
    return true;
  } else if (is_one_of(key, {"12-tet", "12tet", "tilbakestill"})) {
    if (ActionWindowSteps* window = engine.action_window.load()) window->temper_intervals_12tet();
  } else if (is_one_of(key, {"eigendefinert", "custom"})) {
    engine.tuning.set_mode_name(CUSTOM_MODE_NAME);
  } else if (is_temperament(temper)) {
    select_temperament(engine, temper, gui);
  } else if (is_world_scale(temper)) {
    select_world_temperament(engine, temper, gui);
  }
  return false;
}

// Example: {"tonic": "D", "temper": "Flytande"} reaches the second branch of apply_temper, which
// returns true, so the "D" is dropped. With "custom" it returns false and the tonic becomes D.
void apply_one(Engine& engine, const Json& step) {
  if (const auto it = step.find("midi_inputs"); it != step.end()) set_inputs(engine, names_in(*it));
  if (const auto it = step.find("midi_outputs"); it != step.end()) {
    set_outputs(engine, names_in(*it));
  }
  if (const auto it = step.find("out_bus"); it != step.end() && it->is_string()) {
    open_out_bus(engine, it->get<std::string>());
  }
  if (const auto it = step.find("temper_local"); it != step.end() && it->is_string()) {
    load_tuning_file(engine, it->get<std::string>());
  }
  bool ignore_tonic = false;
  if (const auto it = step.find("temper"); it != step.end() && it->is_string()) {
    ignore_tonic = apply_temper(engine, it->get<std::string>());
  }
  if (const auto it = step.find("tonic"); it != step.end() && it->is_string() && !ignore_tonic) {
    const std::string tonic = it->get<std::string>();
    if (!tonic.empty()) {
      // The state must change first, since tell_strategy_tonic reads the tonic back from it.
      engine.state.set_current_tonic(tonic);
      tell_strategy_tonic(engine);
      engine.post(Event::plain(EventKind::tonic));
    }
  }
  // Runs once for each map, even one without a tuning key, so a list of three maps refreshes the
  // label three times.
  refresh_mode_label(engine);
}

}  // namespace

MidiBindings::Match lookup_binding(const Engine& engine, std::string_view device,
                                   const MidiMessage& message) {
  return engine.bindings.lookup(device, message);
}

void apply_midi_action(Engine& engine, const Json& action) {
  log_debug(COMPONENT, "apply_midi_action kalla med action: " + action.dump());
  if (action.is_object()) {
    apply_one(engine, action);
    return;
  }
  if (!action.is_array()) return;
  // Elements that are not maps, nested lists included, are skipped. An exception from one map
  // stops the list, and the maps before it stay applied.
  for (const auto& step : action) {
    if (step.is_object()) apply_one(engine, step);
  }
}

std::optional<std::filesystem::path> tuning_file_inside(const std::filesystem::path& tunings_folder,
                                                        std::string_view name) {
  // The text is tested before the disk is consulted. Any ".." refuses the name, even inside a
  // plain one such as "a..b".
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos ||
      name.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  std::error_code ec;
  // Both paths are resolved, so a tunings folder that is itself reached through a link still
  // compares equal. A link inside it that leads elsewhere resolves to another parent and is
  // refused. The file need not exist: weakly_canonical accepts a missing last part.
  const auto folder = std::filesystem::weakly_canonical(tunings_folder, ec);
  if (ec) return std::nullopt;
  const auto file = std::filesystem::weakly_canonical(tunings_folder / std::string(name), ec);
  if (ec || file.parent_path() != folder) return std::nullopt;
  return file;
}

// The result says that a binding was found, not that its action succeeded: a failed action also
// returns true.
bool run_bound_action(Engine& engine, std::string_view device, const MidiMessage& message) {
  const auto match = lookup_binding(engine, device, message);
  if (!match) return false;
  try {
    apply_midi_action(engine, match.action());
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "A bound action failed", &e, {{"key", std::string(match.key())}});
  } catch (...) {
    log_warning(COMPONENT, "A bound action failed", nullptr, {{"key", std::string(match.key())}});
  }
  return true;
}

}  // namespace talm
