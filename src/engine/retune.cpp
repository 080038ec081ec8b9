/*
 * Installs new tuning targets and moves the notes already sounding to the tuning in force.
 * Functions given targets validate them before changing anything, and the tuning is saved once the
 * new state is in place, since the save reads much of it back from the engine. The retuning
 * functions take a snapshot of the active notes, work out each deviation in cents, rewrite the
 * record and then set the bend. A record's deviation leaves out the A4 offset and the semitone
 * shift, which enter only the bend.
 */
#include "engine/retune.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "base/log.h"
#include "base/pitch.h"
#include "engine/engine.h"
#include "engine/event.h"
#include "engine/flux_routing.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "prefs/preference_files.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "Retune";

void post(Gui* gui, Event event) {
  if (gui != nullptr) gui->post(std::move(event));
}

// Throws InvalidTargets unless there are 12 finite values. Callers run it before touching the
// engine, so a rejected list leaves the old tuning whole.
std::vector<double> validated(const std::vector<double>& vals) {
  if (vals.size() != 12) {
    throw InvalidTargets("Forventa 12 intervall, fekk " + std::to_string(vals.size()));
  }
  for (double v : vals) {
    if (!std::isfinite(v)) throw InvalidTargets("The intervals must be finite numbers");
  }
  return vals;
}

// Deviation of each step from 100 cents a step: 702 at step 7 becomes 2.
std::vector<double> offsets_from_equal(const std::vector<double>& targets) {
  std::vector<double> offsets;
  for (std::size_t i = 0; i < targets.size(); ++i)
    offsets.push_back(targets[i] - 100.0 * static_cast<double>(i));
  return offsets;
}

// An exception from the strategy manager ends here, logged or not, so the tuning already set in
// the engine stays and the caller goes on to save it.
void tell_strategy_custom(Engine& engine, const std::vector<double>& targets, bool log_failure) {
  StrategyManagerLink* strategy = engine.strategy.load();
  if (strategy == nullptr) return;
  try {
    strategy->activate_custom(offsets_from_equal(targets));
  } catch (const std::exception& e) {
    if (log_failure) {
      log_warning(
          "TuningManager",
          std::string("Kunne ikkje synkronisere custom intervals med tuning_manager: ") + e.what());
    }
  }
}

std::optional<std::vector<double>> as_vector(const std::optional<StepCents>& cents) {
  if (!cents) return std::nullopt;
  return std::vector<double>(cents->begin(), cents->end());
}

// Apart from mode and targets, what is saved is read from the engine at this moment, so the
// reference targets and preset name must be set before the call. Without preference files nothing
// happens.
void save_user_tuning(Engine& engine, const std::string& mode, const std::vector<double>& targets) {
  if (PreferenceFiles* prefs = engine.prefs.load()) {
    prefs->save_last_tuning(
        {.mode = mode,
         .tonic = engine.state.get_current_tonic(),
         .custom_intervals = targets,
         .a4_hz = engine.tuning.get_a4_hz(),
         .preset_name = engine.tuning.get_loaded_preset_name(),
         .reference_targets = as_vector(engine.tuning.get_reference_targets())});
  }
}

// Leaving for the user's targets: consonance off, the analysed and loaded
// tuning forgotten, the solver's memory emptied.
void leave_for_user_targets(Engine& engine) {
  engine.state.set_hyper_tuning_mode(false);
  engine.state.set_hyper_tuning_total(false);
  engine.tuning.clear_analyzed_tuning();
  engine.tuning.set_loaded_preset_name(std::nullopt);
  engine.consonance_solver.clear_history();
}

// What installing user targets shares with the reset: the targets in place,
// glides off, and the window told.
void install_user_targets(Engine& engine, const std::vector<double>& targets, Gui* gui) {
  leave_for_user_targets(engine);
  engine.tuning.set_reference_targets(std::nullopt);
  engine.tuning.set_custom_targets(targets);
  engine.tuning.set_custom_mode(true);
  set_flux(engine, gui, false);
  post(gui, Event::plain(EventKind::tonic));
}

// A note released since the snapshot (its channel perhaps given to another
// key) must not get this retune's bend: its record is rewritten, and true
// returned, only while it still holds the channel it had.
template <class Rewrite>
bool rewrite_if_still_on(Engine& engine, int note, int channel, Rewrite rewrite) {
  bool same_note = false;
  engine.active_notes.update(note, [&](ActiveNote& r) {
    if (r.channel != channel) return;
    rewrite(r);
    same_note = true;
  });
  return same_note;
}

int record_pitch_class(const ActiveNote& record, int note) {
  // The name wins over the key number, which serves only when the name gives no index.
  return note_index(record.name).value_or(pitch_class(note));
}

// A variant for every sounding class that has none: of those the pitch field
// allows, the one closest to equal temperament (the first on a tie).
void fill_missing_variants(Engine& engine, const std::vector<ActiveNotes::Entry>& notes) {
  const auto field = engine.pitch_field.get();
  const auto tonic = engine.state.get_current_tonic_index();
  for (const auto& [note, record] : notes) {
    const int pc = record_pitch_class(record, note);
    if (engine.variants.variant(pc)) continue;
    const auto& row = groven_row(note_names[pc]);
    std::vector<int> kept;
    for (int v : get_allowed_variants(note_names[pc], field, tonic)) {
      if (v >= 0 && v < static_cast<int>(row.size())) kept.push_back(v);
    }
    // With nothing allowed, index 1 is taken, or 0 in a row shorter than two.
    if (kept.empty()) kept.push_back(row.size() >= 2 ? 1 : 0);
    int best = kept.front();
    for (int v : kept) {
      // Deviations are signed, so their sizes are compared: with -20, 4 and 25, index 1 wins
      // though -20 is the lowest.
      if (std::abs(row[static_cast<std::size_t>(v)]) <
          std::abs(row[static_cast<std::size_t>(best)]))
        best = v;
    }
    engine.variants.set_variant(pc, best);
  }
}

}  // namespace

// Solves all sounding keys together and spreads the answer over their channels. It runs on the
// calling thread and lets exceptions through, where the two retunes below offer themselves to the
// worker and log failures.
void _retune_consonance_mode(Engine& engine, Gui* gui) {
  if (!engine.state.hyper_tuning_mode()) return;
  const auto notes = engine.active_notes.snapshot();
  if (notes.empty()) return;

  std::vector<int> keys;
  keys.reserve(notes.size());
  for (const auto& entry : notes) keys.push_back(entry.first);

  // The locked bass stays where it sounds and the others are solved around
  // it, so their intervals to it come out pure.
  std::optional<int> locked;
  std::optional<AdaptiveTuner::FixedNote> fixed;
  if (engine.LOCK_LOWEST_BASS.load()) {
    const auto bass = std::min_element(
        notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    locked = bass->first;
    // The recorded cents leave out the A4 offset, as do the solver's results, so the fixed bass
    // and the solved notes are on one scale.
    fixed = AdaptiveTuner::FixedNote{bass->first, bass->second.cents};
  }
  const AdaptiveTuner::Solution solution = engine.state.hyper_tuning_total()
                                               ? engine.consonance_solver.solve_total(keys, fixed)
                                               : engine.consonance_solver.solve(keys, fixed);

  const double a4_offset = engine.tuning.get_global_offset_cents();
  const bool glide = engine.FLUX_ENABLED.load();
  for (const auto& [note, record] : notes) {
    // An empty locked equals no note, so without the bass lock nothing is skipped.
    if (note == locked) continue;
    const auto it = solution.find(note);
    // A key the solver left out goes to equal temperament, 0 cents.
    const double cents = it == solution.end() ? 0.0 : it->second.second;
    // A note that started in a tuning with a whole-semitone shift keeps its
    // sent note number: the bend takes the shift back out.
    const double target = cents + a4_offset - semitone_shift_cents(record, note);
    // The record takes cents, not target: with 5 cents, an A4 offset of -10 and a shift of 100,
    // the record holds 5 and the bend is -105.
    if (!rewrite_if_still_on(engine, note, record.channel,
                             [&](ActiveNote& r) { r.cents = cents; })) {
      continue;
    }
    if (glide) {
      flux_set_target(engine, record.channel, target);
    } else {
      flux_set_now(engine, record.channel, target);
    }
    post(gui, Event::update(note, cents, target));
  }
}

void retune_active_notes(Engine& engine, Gui* gui) {
  // When the job is handed over, nothing more is done here. The command carries only whether there
  // is a window, not the pointer.
  if (engine.hand_to_worker(RetuneCommand{RetuneCommand::Kind::fixed, gui != nullptr})) return;
  try {
    const auto notes = engine.active_notes.snapshot();
    if (notes.empty()) return;
    const auto tonic = engine.state.get_current_tonic_index();
    const double a4_offset = engine.tuning.get_global_offset_cents();
    for (const auto& [note, record] : notes) {
      const int pc = record_pitch_class(record, note);
      // With tonic 2, class 9 is step 7; a target of 702 gives delta 2, and an A4 offset of 5
      // makes the bend 7 for a note without a shift. Without a tonic the class is itself the step.
      const int step = tonic ? pitch_class(pc - *tonic) : pc;
      const double delta = engine.tuning.get_custom_target(step) - 100.0 * step;
      const double bend = delta - semitone_shift_cents(record, note) + a4_offset;
      // The record keeps the deviation its note-on would store now.
      if (!rewrite_if_still_on(engine, note, record.channel,
                               [&](ActiveNote& r) { r.cents = delta; })) {
        continue;
      }
      // A glide left over from an automatic mode would overwrite the new bend.
      flux_clear_channel(engine, record.channel);
      engine.send_bend(record.channel, bend);
      post(gui, Event::update(note, delta));
    }
  } catch (const std::exception& e) {
    log_error(COMPONENT, std::string("retune_active_notes failed: ") + e.what());
  }
}

void retune_active_notes_groven(Engine& engine, Gui* gui) {
  if (engine.hand_to_worker(RetuneCommand{RetuneCommand::Kind::groven, gui != nullptr})) return;
  try {
    const auto notes = engine.active_notes.snapshot();
    if (notes.empty()) return;
    const double a4_offset = engine.tuning.get_global_offset_cents();
    // Runs before the loop, so that classes without a variant get one chosen from the pitch field;
    // the 1 below is a fallback.
    fill_missing_variants(engine, notes);
    for (const auto& [note, record] : notes) {
      const int pc = record_pitch_class(record, note);
      int variant = 1;
      if (const auto cached = engine.variants.variant(pc)) {
        variant = *cached;
      } else {
        engine.variants.set_variant(pc, variant);
      }
      const auto& row = groven_row(note_names[pc]);
      // An index outside the row has no pitch, so the note keeps its record and bend.
      if (variant < 0 || variant >= static_cast<int>(row.size())) continue;
      const double base = row[static_cast<std::size_t>(variant)];
      const double bend = base + a4_offset - semitone_shift_cents(record, note);
      if (!rewrite_if_still_on(engine, note, record.channel, [&](ActiveNote& r) {
            r.variant = variant;
            r.cents = base;
          })) {
        continue;
      }
      try {
        // Should the flux route throw, the bend is sent directly, so the note can still get its
        // pitch.
        flux_set_now(engine, record.channel, bend);
      } catch (const std::exception&) {
        engine.send_bend(record.channel, bend);
      }
      Event update = Event::update(note, base);
      update.variant = variant;
      post(gui, std::move(update));
    }
  } catch (const std::exception& e) {
    log_error(COMPONENT, std::string("retune_active_notes_groven failed: ") + e.what());
  }
}

void apply_custom_intervals(Engine& engine, const std::vector<double>& vals, Gui* gui) {
  const std::vector<double> targets = validated(vals);
  install_user_targets(engine, targets, gui);
  tell_strategy_custom(engine, targets, /*log_failure=*/true);
  set_mode_name(engine, CUSTOM_MODE_NAME, gui);
  save_user_tuning(engine, CUSTOM_MODE_NAME, targets);
}

// Changes the targets alone: unlike apply_custom_intervals it keeps the mode name, the loaded
// preset name and the reference targets, and leaves consonance and glides as they are.
void apply_custom_intervals_realtime(Engine& engine, const std::vector<double>& vals) {
  const std::vector<double> targets = validated(vals);
  // Read before the targets change, so that the label is refreshed just when the edited state
  // flips, either way.
  const bool was_edited = engine.tuning.targets_edited();
  engine.tuning.set_custom_targets(targets);
  // The label says whether the named tuning was edited.
  if (engine.tuning.targets_edited() != was_edited) refresh_mode_label(engine);
  tell_strategy_custom(engine, targets, /*log_failure=*/true);
  save_user_tuning(engine, engine.tuning.get_mode_name(), targets);
}

void reset_custom_intervals(Engine& engine, Gui* gui) {
  const std::vector<double> targets(JUST_TARGETS.begin(), JUST_TARGETS.end());
  install_user_targets(engine, targets, gui);
  // Comes after the install, which clears the reference targets, and before the save, which reads
  // them.
  engine.tuning.set_reference_targets(JUST_TARGETS);
  set_mode_name(engine, NATURAL_HARMONIC_MODE_NAME, gui);
  save_user_tuning(engine, NATURAL_HARMONIC_MODE_NAME, targets);
  if (gui != nullptr) retune_active_notes(engine, gui);
}

void save_fixed_tuning(Engine& engine) {
  const auto targets = engine.tuning.get_custom_targets();
  save_user_tuning(engine, engine.tuning.get_mode_name(), {targets.begin(), targets.end()});
}

void restore_fixed_tuning(Engine& engine, const FixedTuning& tuning, Gui* gui) {
  const std::vector<double> targets(tuning.targets.begin(), tuning.targets.end());
  // Called for its throw alone; the returned copy is not needed.
  validated(targets);
  install_user_targets(engine, targets, gui);
  tell_strategy_custom(engine, targets, /*log_failure=*/true);
  // Installing wiped the reference targets, the loaded name and the analysis, so they are put back
  // after it. Without an analysis in tuning, the engine's stays cleared.
  engine.tuning.set_reference_targets(tuning.reference_targets);
  engine.tuning.set_loaded_preset_name(tuning.loaded_name);
  if (tuning.analysed) {
    engine.tuning.set_analyzed_tuning(tuning.analysed->offsets, tuning.analysed->filename);
  }
  set_mode_name(engine, tuning.mode_name, gui);
  save_user_tuning(engine, tuning.mode_name, targets);
  if (gui != nullptr) retune_active_notes(engine, gui);
}

void activate_custom_mode(Engine& engine, Gui* gui) {
  // The targets in force become the custom ones as they stand: this function switches the mode but
  // sets no targets.
  const auto current = engine.tuning.get_custom_targets();
  const std::vector<double> targets(current.begin(), current.end());
  leave_for_user_targets(engine);
  engine.tuning.set_reference_targets(std::nullopt);
  engine.tuning.set_custom_mode(true);
  set_flux(engine, gui, false);
  set_mode_name(engine, CUSTOM_MODE_NAME, gui);
  // A strategy manager that cannot follow is passed over here without a log entry.
  tell_strategy_custom(engine, targets, /*log_failure=*/false);
  post(gui, Event::plain(EventKind::tonic));
  save_user_tuning(engine, CUSTOM_MODE_NAME, targets);
}

}  // namespace talm
