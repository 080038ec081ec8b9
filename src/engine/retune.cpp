#include "engine/retune.h"

namespace talm {

void _retune_consonance_mode(Engine&, Gui*) {}
void retune_active_notes(Engine&, Gui*) {}
void retune_active_notes_groven(Engine&, Gui*) {}
void apply_custom_intervals(Engine&, const std::vector<double>&, Gui*) {}
void apply_custom_intervals_realtime(Engine&, const std::vector<double>&) {}
void reset_custom_intervals(Engine&, Gui*) {}
void activate_custom_mode(Engine&, Gui*) {}

}  // namespace talm
