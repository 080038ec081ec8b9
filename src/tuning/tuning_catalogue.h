// The read-only musical data: just targets, the temperament library (with
// synonyms), the world scales and the two-level menu categories. The tables are
// parsed from the data files compiled into the program on first use and never
// change afterwards, so every thread may read them without a lock.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tuning/ordered_table.h"

namespace talm {

// Twelve targets in cents, target i being the pitch of step i above step 0.
using TuningTargets = std::array<double, 12>;

// Whole-cent just intervals per step; step 6 is the equal-tempered tritone.
inline constexpr TuningTargets JUST_TARGETS = {0.0,   112.0, 204.0, 316.0, 386.0,  498.0,
                                               600.0, 702.0, 814.0, 884.0, 1018.0, 1088.0};

// One row of the library: deviations in cents from equal temperament for
// steps 0..11 (step 9 is 0.0) and where the values come from (a Scala file
// of the archive, or the construction).
struct TemperamentRow {
  std::string name;
  TuningTargets deviations{};
  std::string source;
};

using TemperamentTable = OrderedTable<TuningTargets>;
using CategoryMap = OrderedTable<std::vector<std::string>>;
using MenuStructure = OrderedTable<CategoryMap>;

struct TemperamentSynonym {
  std::string synonym;
  std::string canonical;
};

// The 137 library rows in their fixed order.
const std::vector<TemperamentRow>& TEMPERAMENT_DEVIATIONS();
// Name -> absolute targets (100 i + deviation i): the rows, then the synonyms.
const TemperamentTable& TEMPERAMENTS();
const std::vector<TemperamentSynonym>& TEMPERAMENT_SYNONYMS();
// Name -> absolute targets, step 0 always 0.0.
const TemperamentTable& WORLD_TEMPERAMENTS();
const CategoryMap& WESTERN_TEMPERAMENT_CATEGORIES();
const CategoryMap& WORLD_MUSIC_CATEGORIES();
// "Vestlig Klassiske tempereringer" -> western, "Verdensmusikk" -> world.
const MenuStructure& TEMPERAMENT_MENU_STRUCTURE();
const CategoryMap& TEMPERAMENT_CATEGORIES();

std::string_view midi_to_note_name(int midi_note);

const MenuStructure& get_temperament_menu_structure();
const CategoryMap& get_temperaments_by_category();
const CategoryMap& get_western_temperament_categories();
const CategoryMap& get_world_music_categories();
// Every temperament name in insertion order: 137 rows, then 13 synonyms.
const std::vector<std::string>& get_all_temperament_names();

// The just target of step mod 12, or the given list's element.
double get_target_for_step(int step);
double get_target_for_step(int step, const TuningTargets& temperament);

// Target i = 100 i + offset[name at (tonic + i) mod 12] - offset[tonic], so
// the targets are relative to the tonic's own measured pitch. Throws
// std::invalid_argument unless all twelve names are present and the tonic is
// a note name.
TuningTargets build_custom_targets_from_offsets(
    const std::map<std::string, double>& offsets_by_class, std::string_view tonic);

// Exact, case-sensitive membership tests (rows and synonyms count).
bool is_temperament(std::string_view name);
bool is_world_scale(std::string_view name);
// The absolute targets of a temperament or world scale, or nullptr.
const TuningTargets* find_temperament(std::string_view name);
const TuningTargets* find_world_scale(std::string_view name);

}  // namespace talm
