/*
 * Parses the embedded tables once into one constant catalogue and answers lookups from it. Rows
 * that do not parse are logged and skipped, and a fault in the menu JSON is logged too, so loading
 * goes on with what could be read. The order of loading matters: rows become absolute targets
 * first, synonyms then copy them, and the check for uncategorized names needs both rows and menus.
 * The public functions hand out references or pointers into that shared catalogue. The step and
 * custom target functions at the end do plain arithmetic on cents and do not need it.
 */
#include "tuning/tuning_catalogue.h"

#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "base/numbers.h"
#include "tuning/note_names.h"

// Declared at global scope, so the definitions must stand outside talm as well.
std::string_view talm_temperaments_tsv();
std::string_view talm_world_scales_tsv();
std::string_view talm_temperament_menus_json();

namespace talm {
namespace {

constexpr std::string_view WESTERN_MENU = "Vestlig Klassiske tempereringer";
constexpr std::string_view WORLD_MENU = "Verdensmusikk";

// Empty pieces are kept, so a blank column still counts towards the field total. The views point
// into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    out.push_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Data lines of a tab-separated table: no blanks, no "#" comments, no '\r'.
template <class Fn>
void for_each_data_line(std::string_view text, Fn&& fn) {
  // Skipped lines are counted too, so a logged number matches the line in the table.
  int line_number = 0;
  for (auto line : split(text, '\n')) {
    ++line_number;
    // Stripped before the empty test, so that a line holding only '\r' counts as blank.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    fn(line_number, split(line, '\t'));
  }
}

// The caller must have checked that `first` + 12 fields exist. On failure `out` may be partly
// filled, so it must be thrown away.
bool parse_twelve(const std::vector<std::string_view>& fields, std::size_t first,
                  TuningTargets& out) {
  for (std::size_t i = 0; i < 12; ++i) {
    const auto value = parse_number(fields[first + i]);
    if (!value) return false;
    out[i] = *value;
  }
  return true;
}

std::vector<TemperamentRow> parse_temperament_rows(std::string_view text) {
  std::vector<TemperamentRow> rows;
  for_each_data_line(text, [&](int line_number, const std::vector<std::string_view>& fields) {
    TemperamentRow row;
    // Name, twelve deviations and source make 14 fields. The size test has to come first, because
    // parse_twelve indexes without checking.
    if (fields.size() != 14 || fields[0].empty() || !parse_twelve(fields, 1, row.deviations)) {
      log_error("TuningData", "Bad temperament row skipped", nullptr, {{"line", line_number}});
      return;
    }
    row.name = std::string(fields[0]);
    row.source = std::string(fields[13]);
    rows.push_back(std::move(row));
  });
  return rows;
}

TemperamentTable parse_world_scales(std::string_view text) {
  TemperamentTable table;
  for_each_data_line(text, [&](int line_number, const std::vector<std::string_view>& fields) {
    TuningTargets targets{};
    // Name and twelve values, with no source column. The values go into the table as absolute
    // targets, not as deviations.
    if (fields.size() != 13 || fields[0].empty() || !parse_twelve(fields, 1, targets)) {
      log_error("TuningData", "Bad world scale row skipped", nullptr, {{"line", line_number}});
      return;
    }
    table.insert(std::string(fields[0]), targets);
  });
  return table;
}

// The ordered JSON type keeps the categories in the order they are written. A category that is not
// a list of strings throws, which load_catalogue catches.
CategoryMap parse_categories(const nlohmann::ordered_json& json) {
  CategoryMap out;
  for (const auto& [category, members] : json.items()) {
    out.insert(category, members.get<std::vector<std::string>>());
  }
  return out;
}

struct Catalogue {
  std::vector<TemperamentRow> rows;
  TemperamentTable temperaments;
  std::vector<TemperamentSynonym> synonyms;
  TemperamentTable world;
  CategoryMap western;
  CategoryMap world_categories;
  MenuStructure menu;
};

// Compares the library rows with the western categories only; synonyms and world scales are not
// looked at. A gap gives one warning and changes nothing.
void warn_about_uncategorized(const Catalogue& catalogue) {
  std::set<std::string, std::less<>> categorized;
  catalogue.western.for_each([&](const std::string&, const std::vector<std::string>& members) {
    categorized.insert(members.begin(), members.end());
  });
  std::string missing;
  for (const auto& row : catalogue.rows) {
    if (categorized.contains(row.name)) continue;
    if (!missing.empty()) missing += ", ";
    missing += row.name;
  }
  if (!missing.empty()) log_warning("TuningData", "Uncategorized temperaments: " + missing);
}

Catalogue load_catalogue() {
  Catalogue c;
  c.rows = parse_temperament_rows(talm_temperaments_tsv());
  // Deviations become cents above step 0: step 4 with a deviation of -14 is stored as 400 - 14 =
  // 386.
  for (const auto& row : c.rows) {
    TuningTargets absolute{};
    for (std::size_t i = 0; i < 12; ++i)
      absolute[i] = 100.0 * static_cast<double>(i) + row.deviations[i];
    c.temperaments.insert(row.name, absolute);
  }
  c.world = parse_world_scales(talm_world_scales_tsv());

  // Whatever was assigned before a fault stays: with an unreadable synonym list both category maps
  // are still filled.
  try {
    const auto json = nlohmann::ordered_json::parse(talm_temperament_menus_json());
    const auto& menu = json.at("menu");
    c.western = parse_categories(menu.at(std::string(WESTERN_MENU)));
    c.world_categories = parse_categories(menu.at(std::string(WORLD_MENU)));
    for (const auto& pair : json.at("synonyms")) {
      c.synonyms.push_back({pair.at(0).get<std::string>(), pair.at(1).get<std::string>()});
    }
  } catch (const std::exception& e) {
    log_error("TuningData", "Temperament menus could not be read", &e);
  }
  // Done outside the try block, so both headings exist in the menu even when their categories are
  // empty.
  c.menu.insert(std::string(WESTERN_MENU), c.western);
  c.menu.insert(std::string(WORLD_MENU), c.world_categories);

  // Runs after the rows are in, since it looks the canonical name up among them. A synonym with an
  // unknown canonical name is left out of the table, though it stays in the synonym list.
  for (const auto& [synonym, canonical] : c.synonyms) {
    if (const TuningTargets* targets = c.temperaments.find(canonical)) {
      // Copied first, so that insert is not handed a reference into the table it is changing.
      const TuningTargets copy = *targets;
      c.temperaments.insert(synonym, copy);
    }
  }
  warn_about_uncategorized(c);
  return c;
}

// Built on first use; the C++ runtime makes the initialisation thread-safe.
const Catalogue& catalogue() {
  static const Catalogue instance = load_catalogue();
  return instance;
}

}  // namespace

const std::vector<TemperamentRow>& TEMPERAMENT_DEVIATIONS() {
  return catalogue().rows;
}
const TemperamentTable& TEMPERAMENTS() {
  return catalogue().temperaments;
}
const std::vector<TemperamentSynonym>& TEMPERAMENT_SYNONYMS() {
  return catalogue().synonyms;
}
const TemperamentTable& WORLD_TEMPERAMENTS() {
  return catalogue().world;
}
const CategoryMap& WESTERN_TEMPERAMENT_CATEGORIES() {
  return catalogue().western;
}
const CategoryMap& WORLD_MUSIC_CATEGORIES() {
  return catalogue().world_categories;
}
const MenuStructure& TEMPERAMENT_MENU_STRUCTURE() {
  return catalogue().menu;
}
// The western categories under a second name; world scales are not in it.
const CategoryMap& TEMPERAMENT_CATEGORIES() {
  return catalogue().western;
}

std::string_view midi_to_note_name(int midi_note) {
  return pitch_class_name(midi_note);
}

const MenuStructure& get_temperament_menu_structure() {
  return TEMPERAMENT_MENU_STRUCTURE();
}
const CategoryMap& get_temperaments_by_category() {
  return TEMPERAMENT_CATEGORIES();
}
const CategoryMap& get_western_temperament_categories() {
  return WESTERN_TEMPERAMENT_CATEGORIES();
}
const CategoryMap& get_world_music_categories() {
  return WORLD_MUSIC_CATEGORIES();
}
const std::vector<std::string>& get_all_temperament_names() {
  return TEMPERAMENTS().keys();
}

namespace {
// The % operator keeps the sign in C++, so 12 is added and the remainder taken again: step -1
// gives -1, then 11, and step 13 gives 1.
std::size_t step_index(int step) {
  return static_cast<std::size_t>(((step % 12) + 12) % 12);
}
}  // namespace

double get_target_for_step(int step) {
  return JUST_TARGETS[step_index(step)];
}
double get_target_for_step(int step, const TuningTargets& temperament) {
  return temperament[step_index(step)];
}

// Subtracting the tonic's offset puts step 0 at 0. With tonic D at +5 cents and A at +7, step 7
// falls on class 9 (A) and becomes 700 + (7 - 5) = 702.
TuningTargets build_custom_targets_from_offsets(
    const std::map<std::string, double>& offsets_by_class, std::string_view tonic) {
  const auto tonic_class = note_index(tonic);
  if (!tonic_class) throw std::invalid_argument("tonic is not a note name: " + std::string(tonic));
  std::array<double, 12> offsets{};
  for (std::size_t pc = 0; pc < 12; ++pc) {
    // Keys must be spelt as in note_names: another spelling counts as missing, and extra keys are
    // ignored.
    const auto it = offsets_by_class.find(std::string(note_names[pc]));
    if (it == offsets_by_class.end()) {
      throw std::invalid_argument("offset missing for " + std::string(note_names[pc]));
    }
    offsets[pc] = it->second;
  }
  const double base = offsets[static_cast<std::size_t>(*tonic_class)];
  TuningTargets targets{};
  for (std::size_t i = 0; i < 12; ++i) {
    const std::size_t pc = (static_cast<std::size_t>(*tonic_class) + i) % 12;
    targets[i] = 100.0 * static_cast<double>(i) + (offsets[pc] - base);
  }
  return targets;
}

bool is_temperament(std::string_view name) {
  return TEMPERAMENTS().contains(name);
}
bool is_world_scale(std::string_view name) {
  return WORLD_TEMPERAMENTS().contains(name);
}
// The pointer leads into the shared table, which is not changed after loading, so it stays valid
// between calls.
const TuningTargets* find_temperament(std::string_view name) {
  return TEMPERAMENTS().find(name);
}
const TuningTargets* find_world_scale(std::string_view name) {
  return WORLD_TEMPERAMENTS().find(name);
}

}  // namespace talm
