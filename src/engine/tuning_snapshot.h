// The running tuning as one value, for undo and redo: read from the engine,
// and put back as it was. Window thread only.
//
//   const TuningSnapshot before = read_tuning_snapshot(engine);
//   ...
//   restore_tuning_snapshot(engine, before, engine.gui.load());
#pragma once

#include "tuning/tuning_history.h"

namespace talm {

class Engine;
class Gui;

TuningSnapshot read_tuning_snapshot(const Engine& engine);

// Puts the mode and its targets back first (an automatic mode is activated
// again only when another one runs), then the tonic they are relative to,
// then A4. Each step saves last_tuning.json and, with a window, tells it as
// the menus' own changes do. Throws what a step refuses (targets that are
// not finite), leaving the steps before it done.
void restore_tuning_snapshot(Engine& engine, const TuningSnapshot& snapshot, Gui* window);

}  // namespace talm
