/*
 * Carries the window's tuning requests to the engine and keeps the undo history beside it. Setting
 * A4 or the tonic goes through TalmStartup, the other changes straight to engine functions. The
 * changing methods do not record undo steps themselves; that is the separate call
 * record_tuning_step(). Undo and redo ask the history for a snapshot, and go_to() restores it and
 * tells the history where the engine landed.
 */
#include "app/engine_tuning_control.h"

#include <utility>

#include "app/analysis_jobs.h"
#include "app/startup.h"
#include "engine/a4_reference.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "engine/retune.h"
#include "engine/tonic_operations.h"
#include "engine/tuning_snapshot.h"

namespace talm {

// The window's own changes tell the window (engine.gui), as its menus expect.

double EngineTuningControl::a4_hz() const {
  return talm_.engine.tuning.get_a4_hz();
}

std::optional<double> EngineTuningControl::set_a4_and_shift(double hz) {
  return talm_.set_a4_and_shift(hz);
}

Targets EngineTuningControl::current_targets() const {
  return get_current_targets(talm_.engine);
}

double EngineTuningControl::temperament_cents(int note) const {
  return get_temperament_cents_for_midi(talm_.engine, note);
}

double EngineTuningControl::frequency_of(int note) const {
  return ref_freq_for_midi(talm_.engine, note);
}

void EngineTuningControl::apply_targets_realtime(const Targets& targets) {
  // No window is passed here, unlike in the mode changes below.
  apply_custom_intervals_realtime(talm_.engine, targets);
}

std::optional<Targets> EngineTuningControl::auto_mode_offsets() const {
  return get_auto_mode_offsets(talm_.engine);
}

void EngineTuningControl::select_temperament(const std::string& name) {
  Engine& engine = talm_.engine;
  // The window is read from engine.gui at each call and not kept, so a window set or taken away
  // later is respected. The talm:: prefix reaches the free function behind this member's name.
  talm::select_temperament(engine, name, engine.gui.load());
}

void EngineTuningControl::select_world_temperament(const std::string& name) {
  Engine& engine = talm_.engine;
  talm::select_world_temperament(engine, name, engine.gui.load());
}

void EngineTuningControl::activate_groven_auto() {
  Engine& engine = talm_.engine;
  talm::activate_groven_auto(engine, engine.gui.load());
}

void EngineTuningControl::activate_harm_min() {
  Engine& engine = talm_.engine;
  talm::activate_harm_min(engine, engine.gui.load());
}

void EngineTuningControl::activate_harm_min_total() {
  Engine& engine = talm_.engine;
  talm::activate_harm_min_total(engine, engine.gui.load());
}

void EngineTuningControl::activate_custom_mode() {
  Engine& engine = talm_.engine;
  talm::activate_custom_mode(engine, engine.gui.load());
}

void EngineTuningControl::reset_custom_intervals() {
  Engine& engine = talm_.engine;
  talm::reset_custom_intervals(engine, engine.gui.load());
}

void EngineTuningControl::temper_intervals_12tet() {
  Engine& engine = talm_.engine;
  talm::temper_intervals_12tet(engine, engine.gui.load());
}

bool EngineTuningControl::is_custom_mode() const {
  return talm_.engine.tuning.is_custom_mode();
}

std::string EngineTuningControl::mode_name() const {
  return talm_.engine.tuning.get_mode_name();
}

void EngineTuningControl::set_mode_name(const std::string& name) {
  Engine& engine = talm_.engine;
  talm::set_mode_name(engine, name, engine.gui.load());
}

void EngineTuningControl::refresh_mode_label() {
  talm::refresh_mode_label(talm_.engine);
}

std::optional<std::string> EngineTuningControl::current_tonic() const {
  return talm_.engine.state.get_current_tonic();
}

void EngineTuningControl::set_tonic(const std::optional<std::string>& tonic) {
  // Accepts an empty tonic, whereas recalculate_tonal_center() needs a name and bypasses
  // TalmStartup.
  talm_.on_tonic_changed(tonic);
}

void EngineTuningControl::recalculate_tonal_center(const std::string& tonic) {
  Engine& engine = talm_.engine;
  talm::recalculate_tonal_center(engine, tonic, engine.gui.load());
}

void EngineTuningControl::record_tuning_step() {
  // Stores the tuning as it is at this moment, so the place of this call among the changes decides
  // what an undo can return to.
  history_.record(read_tuning_snapshot(talm_.engine));
}

bool EngineTuningControl::undo_tuning() {
  // The history cannot see the engine, so the present tuning is handed in with the request. An
  // empty answer makes go_to() return false and change nothing.
  return go_to(history_.undo(read_tuning_snapshot(talm_.engine)));
}

bool EngineTuningControl::redo_tuning() {
  return go_to(history_.redo(read_tuning_snapshot(talm_.engine)));
}

bool EngineTuningControl::go_to(const std::optional<TuningSnapshot>& target) {
  if (!target) return false;
  Engine& engine = talm_.engine;
  try {
    restore_tuning_snapshot(engine, *target, engine.gui.load());
  } catch (...) {
    // A restore that throws may have changed part of the tuning. The history therefore settles on
    // what the engine really holds, not on the target, before the caller gets the exception.
    history_.settle_on(read_tuning_snapshot(engine));
    throw;
  }
  // The worker may not have taken the new A4 yet; everything else is in place.
  TuningSnapshot landed = read_tuning_snapshot(engine);
  // Going back from 442 to 440 Hz, the snapshot read just now may still say 442. Writing in the
  // target's 440 keeps the history from settling on a pitch that is about to be replaced.
  landed.a4_hz = target->a4_hz;
  history_.settle_on(landed);
  return true;
}

LoadedTuning EngineTuningControl::load_tuning_file(const std::filesystem::path& path) {
  Engine& engine = talm_.engine;
  // Nothing is caught here, so an exception from the loading reaches the caller.
  return load_tuning_file_into_engine(engine, path, engine.gui.load());
}

void EngineTuningControl::analyze_file(const std::filesystem::path& path, AnalysisDone on_done) {
  // Without jobs on_done is dropped uncalled, so a caller must not wait for it.
  if (analyses_ != nullptr) analyses_->analyze_file_async(path, std::move(on_done));
}

}  // namespace talm
