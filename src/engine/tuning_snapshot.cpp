/*
 * Copies the running tuning out of the engine as one value and puts such a value back. The mode
 * name picks the way back: the three automatic names go through the mode activations, any other
 * through restore_fixed_tuning. The tonic and A4 follow, each only if it differs.
 */
#include "engine/tuning_snapshot.h"

#include <vector>

#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/mode_activation.h"
#include "engine/retune.h"
#include "engine/tonic_operations.h"

namespace talm {
namespace {

bool automatic_mode(const std::string& name) {
  return name == GROVEN_MODE_NAME || name == MILD_CONSONANCE_MODE_NAME ||
         name == STRICT_CONSONANCE_MODE_NAME;
}

void restore_automatic_mode(Engine& engine, const TuningSnapshot& snapshot, Gui* window) {
  // When the wanted mode already runs, activation is skipped and only the waiting targets are
  // replaced.
  const bool running =
      engine.tuning.is_auto_mode() && engine.tuning.mode_name_is(snapshot.mode_name);
  if (!running) {
    if (snapshot.mode_name == GROVEN_MODE_NAME) {
      // The tonic is kept here because restore_tuning_snapshot compares and sets it afterwards.
      activate_groven_auto(engine, window, /*preserve_tonic=*/true);
    } else if (snapshot.mode_name == MILD_CONSONANCE_MODE_NAME) {
      activate_harm_min(engine, window);
    } else {
      activate_harm_min_total(engine, window);
    }
  }
  // The targets wait, unused, for the next fixed tuning.
  engine.tuning.set_custom_targets(
      std::vector<double>(snapshot.targets.begin(), snapshot.targets.end()));
}

}  // namespace

TuningSnapshot read_tuning_snapshot(const Engine& engine) {
  TuningSnapshot s;
  s.targets = engine.tuning.get_custom_targets();
  s.tonic = engine.state.get_current_tonic();
  s.a4_hz = engine.tuning.get_a4_hz();
  s.mode_name = engine.tuning.get_mode_name();
  s.reference_targets = engine.tuning.get_reference_targets();
  s.loaded_name = engine.tuning.get_loaded_preset_name();
  // Without an active analysis `analysed` is left unset. With one whose offsets are missing,
  // default offsets stand in, so the file name is still carried along.
  if (engine.tuning.is_analyzed_active()) {
    s.analysed =
        AnalysedTuning{engine.tuning.get_analyzed_offsets().value_or(TuningState::Offsets{}),
                       engine.tuning.get_analyzed_filename()};
  }
  return s;
}

void restore_tuning_snapshot(Engine& engine, const TuningSnapshot& snapshot, Gui* window) {
  if (automatic_mode(snapshot.mode_name)) {
    restore_automatic_mode(engine, snapshot, window);
  } else {
    restore_fixed_tuning(engine,
                         {snapshot.targets, snapshot.mode_name, snapshot.reference_targets,
                          snapshot.loaded_name, snapshot.analysed},
                         window);
  }
  // Two missing tonics compare equal and change nothing. The mode has to be back by now, since the
  // tonic change retunes for a new pitch field only when Groven mode is in force.
  if (engine.state.get_current_tonic() != snapshot.tonic) {
    on_tonic_changed_with_pitch_field_update(engine, snapshot.tonic, window);
  }
  if (engine.tuning.get_a4_hz() != snapshot.a4_hz) set_a4_and_shift(engine, snapshot.a4_hz);
}

}  // namespace talm
