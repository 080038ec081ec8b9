/*
 * Switches the engine between tuning modes: fixed twelve-step tables, the automatic Groven mode
 * and the two consonance modes. Each switch sets the state flags that the note path reads, clears
 * the consonance solver's history, sets flux, names the mode and posts the window's steps. The
 * record of the last tuning is saved at the end, when the new state is in place. The window, the
 * strategy manager and the preferences may each be absent; their steps are then skipped and the
 * engine still changes mode.
 */
#include "engine/mode_activation.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/log.h"
#include "engine/engine.h"
#include "engine/event.h"
#include "engine/gui.h"
#include "engine/mode_label.h"
#include "groven/field_relay_system.h"
#include "prefs/preference_files.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "Tuning";

std::vector<double> to_vector(const TuningTargets& targets) {
  return {targets.begin(), targets.end()};
}

// A collaborator that fails must not leave the mode half switched: its
// failure is logged and the activation goes on.
template <class Fn>
void guarded(std::string_view what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string(what) + ": " + e.what());
  } catch (...) {
    // Something thrown that is not a std::exception carries no text, so only the description is
    // logged.
    log_warning(COMPONENT, what);
  }
}

// Window steps happen only with a window, which carries them out on its thread.
void window_step(Gui* window, Event step) {
  if (window != nullptr) window->post(std::move(step));
}

void post_tonic(Gui* window) {
  window_step(window, Event::plain(EventKind::tonic));
}

void with_strategy(Engine& engine, const std::function<void(StrategyManagerLink&)>& fn,
                   const std::string& what) {
  // The pointer is loaded once, so the test and the call use the same manager; with none attached,
  // the step is skipped without a warning.
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    guarded(what, [&] { fn(*strategy); });
  }
}

void save(Engine& engine, const LastTuningSave& record) {
  if (PreferenceFiles* prefs = engine.prefs.load()) prefs->save_last_tuning(record);
}

void clear_consonance_memory(Engine& engine) {
  engine.consonance_solver.clear_history();
}

}  // namespace

// The engine's flag changes at once, while the window only gets an event to follow it. Fixed
// tables turn flux off; the Groven and consonance modes turn it on.
void set_flux(Engine& engine, Gui* window, bool on) {
  engine.FLUX_ENABLED.store(on);
  window_step(window, Event::with_flag(EventKind::flux_switch, on));
}

namespace {

// Catalogue temperaments and world scales differ only in their table.
void select_fixed_table(Engine& engine, std::string_view name, const TuningTargets* targets,
                        Gui* window) {
  // Checked before anything is touched: an empty name or one its table lacks leaves the current
  // mode exactly as it was.
  if (name.empty() || targets == nullptr) return;
  const std::string mode(name);
  // The note path tests the hyper-tuning mode before the custom mode, so it must be off here or
  // the table set below would not be used for new notes.
  engine.state.set_hyper_tuning_mode(false);
  engine.state.set_hyper_tuning_total(false);
  engine.tuning.clear_analyzed_tuning();
  engine.tuning.set_loaded_preset_name(std::nullopt);
  with_strategy(
      engine, [&](StrategyManagerLink& s) { s.activate_temperament(mode); },
      "Kunne ikkje aktivere temperament '" + mode + "'");
  clear_consonance_memory(engine);
  // The same table is stored as working targets and as reference. A note's deviation is its target
  // minus 100 times its step above the tonic: a target of 702 at step 7 gives 2 cents.
  engine.tuning.set_custom_targets(to_vector(*targets));
  engine.tuning.set_reference_targets(*targets);
  engine.tuning.set_custom_mode(true);
  set_flux(engine, window, false);
  set_mode_name(engine, mode, window);
  post_tonic(window);
  save(engine, {.mode = mode,
                .tonic = engine.state.get_current_tonic(),
                .custom_intervals = to_vector(*targets),
                .a4_hz = engine.tuning.get_a4_hz(),
                .reference_targets = to_vector(*targets)});
}

// Both consonance modes share this path and differ in the total flag, the word given to the
// strategy manager and the mode name.
void activate_consonance(Engine& engine, Gui* window, bool strict, bool skip_save) {
  // This flag alone sends new notes down the consonance path; the custom flag is cleared as well,
  // so that no fixed table counts as active.
  engine.state.set_hyper_tuning_mode(true);
  engine.state.set_hyper_tuning_total(strict);
  engine.tuning.set_custom_mode(false);
  engine.tuning.set_reference_targets(std::nullopt);
  with_strategy(
      engine, [&](StrategyManagerLink& s) { s.activate_consonance(strict ? "total" : "mild"); },
      "Strategy manager refused consonance mode");
  clear_consonance_memory(engine);
  set_flux(engine, window, true);
  window_step(window, Event::plain(EventKind::sliders_to_zero));
  window_step(window, Event::plain(EventKind::auto_mode_display));
  // The consonance modes do not use a tonic.
  engine.state.set_current_tonic(std::nullopt);
  window_step(window, Event::plain(EventKind::tonic_display));
  const std::string mode = strict ? STRICT_CONSONANCE_MODE_NAME : MILD_CONSONANCE_MODE_NAME;
  set_mode_name(engine, mode, window);
  // Only the mode and A4 are filled in, since these modes have neither a tonic nor a table to
  // restore.
  if (!skip_save) save(engine, {.mode = mode, .a4_hz = engine.tuning.get_a4_hz()});
}

}  // namespace

// The name is stored with or without a window. The label refresh is given only the engine, so the
// new name must be in place first.
void set_mode_name(Engine& engine, std::string_view name, Gui* window) {
  engine.tuning.set_mode_name(std::string(name));
  if (window == nullptr) return;
  refresh_mode_label(engine);
  if (window->has_relay_panel()) {
    // Sent for every mode, not just Groven: any other name posts false, which tells an open relay
    // panel that Groven mode has ended.
    window->post(Event::with_flag(EventKind::groven_mode, name == GROVEN_MODE_NAME));
  }
}

void temper_intervals_12tet(Engine& engine, Gui* window, bool skip_save) {
  engine.state.set_hyper_tuning_mode(false);
  engine.state.set_hyper_tuning_total(false);
  engine.tuning.clear_analyzed_tuning();
  engine.tuning.set_loaded_preset_name(std::nullopt);
  clear_consonance_memory(engine);
  TuningTargets equal{};
  // Step 7 gets 700 cents, so its deviation is 0 and a note is bent by the A4 offset alone.
  for (int step = 0; step < 12; ++step) equal[step] = 100.0 * step;
  engine.tuning.set_custom_targets(to_vector(equal));
  engine.tuning.set_reference_targets(equal);
  engine.tuning.set_custom_mode(true);
  set_flux(engine, window, false);
  set_mode_name(engine, EQUAL_TEMPERAMENT_MODE_NAME, window);
  post_tonic(window);
  if (!skip_save) {
    save(engine, {.mode = EQUAL_TEMPERAMENT_MODE_NAME,
                  .tonic = engine.state.get_current_tonic(),
                  .custom_intervals = to_vector(equal),
                  .a4_hz = engine.tuning.get_a4_hz(),
                  .reference_targets = to_vector(equal)});
  }
}

void select_temperament(Engine& engine, std::string_view name, Gui* window) {
  select_fixed_table(engine, name, find_temperament(name), window);
}

void select_world_temperament(Engine& engine, std::string_view name, Gui* window) {
  select_fixed_table(engine, name, find_world_scale(name), window);
}

void activate_groven_auto(Engine& engine, Gui* window, bool preserve_tonic, bool skip_save) {
  engine.state.set_hyper_tuning_mode(false);
  // The total flag is on while the hyper-tuning mode is off. With the custom flag off too, new
  // notes take the Groven bend, not the consonance path.
  engine.state.set_hyper_tuning_total(true);
  engine.tuning.clear_analyzed_tuning();
  engine.tuning.set_custom_mode(false);
  engine.tuning.set_loaded_preset_name(std::nullopt);
  engine.tuning.set_reference_targets(std::nullopt);
  // A caller that keeps the tonic also keeps the relay's tonic lock; otherwise both are cleared
  // together, so that they cannot disagree.
  if (!preserve_tonic) {
    engine.state.set_current_tonic(std::nullopt);
    if (FieldRelaySystem* relay = engine.state.get_field_relay_system()) {
      guarded("Relay tonic lock not cleared", [&] { relay->clear_tonic_lock(); });
    }
  }
  engine.pitch_field.set(std::nullopt);
  // Read after the possible clearing above, so the strategy manager, the log and the saved record
  // all get the same tonic, or none.
  const std::optional<std::string> tonic = engine.state.get_current_tonic();
  with_strategy(
      engine,
      [&](StrategyManagerLink& s) {
        s.activate_groven("C-major");
        s.set_tonic(tonic);
      },
      "Strategy manager refused Groven mode");
  set_flux(engine, window, true);
  clear_consonance_memory(engine);
  // In Groven mode a pitch class keeps its variant after an ordinary release, so variants from
  // before the switch would otherwise carry over into it.
  guarded("Variant cache not reset", [&] { engine.variants.reset(); });
  log_info("AutoModes", std::string("Groven Auto-Reint aktivert - grunntone: ") +
                            tonic.value_or("fritt (alle felt)"));
  window_step(window, Event::plain(EventKind::tonic_display));
  set_mode_name(engine, GROVEN_MODE_NAME, window);
  window_step(window, Event::plain(EventKind::auto_mode_display));
  post_tonic(window);
  if (!skip_save) {
    save(engine, {.mode = GROVEN_MODE_NAME, .tonic = tonic, .a4_hz = engine.tuning.get_a4_hz()});
  }
}

void activate_harm_min(Engine& engine, Gui* window, bool skip_save) {
  activate_consonance(engine, window, /*strict=*/false, skip_save);
}

void activate_harm_min_total(Engine& engine, Gui* window, bool skip_save) {
  activate_consonance(engine, window, /*strict=*/true, skip_save);
}

// Looks up a table without changing the engine. The result is a copy, and a name without a fixed
// table gives nullopt.
std::optional<std::array<double, 12>> named_tuning_targets(std::string_view mode_name) {
  if (mode_name == EQUAL_TEMPERAMENT_MODE_NAME) {
    TuningTargets equal{};
    for (int step = 0; step < 12; ++step) equal[step] = 100.0 * step;
    return equal;
  }
  if (mode_name == NATURAL_HARMONIC_MODE_NAME) return JUST_TARGETS;
  if (const TuningTargets* targets = find_temperament(mode_name)) return *targets;
  if (const TuningTargets* targets = find_world_scale(mode_name)) return *targets;
  return std::nullopt;
}

// The built-in names are tested before the catalogues, and temperaments before world scales, so a
// name found in both selects the temperament. An unknown name returns false with nothing changed.
bool activate_tuning_by_name(Engine& engine, std::string_view name) {
  Gui* window = engine.gui.load();
  if (name == EQUAL_TEMPERAMENT_TUNING_NAME) {
    temper_intervals_12tet(engine, window);
  } else if (name == GROVEN_MODE_NAME) {
    activate_groven_auto(engine, window);
  } else if (name == MILD_CONSONANCE_MODE_NAME) {
    activate_harm_min(engine, window);
  } else if (name == STRICT_CONSONANCE_MODE_NAME) {
    activate_harm_min_total(engine, window);
  } else if (is_temperament(name)) {
    select_temperament(engine, name, window);
  } else if (is_world_scale(name)) {
    select_world_temperament(engine, name, window);
  } else {
    return false;
  }
  return true;
}

std::vector<std::string> list_tuning_names() {
  std::vector<std::string> names = {EQUAL_TEMPERAMENT_TUNING_NAME, GROVEN_MODE_NAME,
                                    MILD_CONSONANCE_MODE_NAME, STRICT_CONSONANCE_MODE_NAME};
  // Seeded with the built-in names, so a catalogue entry that repeats one is not listed twice. The
  // order of the list follows the order in which activate_tuning_by_name tests names.
  std::set<std::string, std::less<>> seen(names.begin(), names.end());
  auto add = [&](const std::string& name) {
    if (seen.insert(name).second) names.push_back(name);
  };
  for (const auto& name : TEMPERAMENTS().keys()) add(name);
  for (const auto& name : WORLD_TEMPERAMENTS().keys()) add(name);
  return names;
}

}  // namespace talm
