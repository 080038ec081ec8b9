/*
 * Checks the temperament tables against quoted numbers, against values recomputed from chains of
 * fifths, and against the menus and name lists built around them. Two forms of the same data are
 * in play: rows hold cents away from equal temperament with A at 0, while TEMPERAMENTS() holds
 * cents above C, which is 100 times the step plus the deviation. The recomputing tests build their
 * expectation from pure fifths and commas, then compare it with the row found by name. The later
 * tests cover synonyms, exact name matching, world scales and the helpers that turn notes or
 * measured offsets into targets.
 */
#include "tuning/tuning_catalogue.h"

#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "tuning/note_names.h"

namespace talm {
namespace {

void expect_near_all(const TuningTargets& actual, const std::vector<double>& expected,
                     double tolerance = 1e-9) {
  // A fatal failure here leaves this helper but not the calling test. It must come first, because
  // the loop reads twelve entries of `expected`.
  ASSERT_EQ(expected.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i)
    EXPECT_NEAR(actual[i], expected[i], tolerance) << "step " << i;
}

const TemperamentRow& row_named(std::string_view name) {
  for (const auto& row : TEMPERAMENT_DEVIATIONS()) {
    if (row.name == name) return row;
  }
  // A misspelt name ends the test with this exception, which carries the name, instead of
  // comparing against some other row.
  throw std::out_of_range(std::string(name));
}

TEST(TuningCatalogue, QuotedRowsAreUsedExactlyAsGiven) {
  const std::vector<std::pair<std::string, std::vector<double>>> quoted = {
      {"Equal Tempered, Perfect Octave", std::vector<double>(12, 0.0)},
      {"Equal Tempered, Streched (1.0 Cent)",
       {-0.75, -0.667, -0.583, -0.5, -0.417, -0.333, -0.25, -0.167, -0.083, 0.0, 0.083, 0.167}},
      {"Pythagorean",
       {-5.865, 7.82, -1.955, -11.73, 1.955, -7.82, 5.865, -3.91, 9.775, 0.0, -9.775, 3.91}},
      {"Just Tempered (Schugk)",
       {15.641, -13.686, 19.551, 31.282, 1.955, 13.686, 5.864, 17.596, 29.327, 0.0, 33.237, 3.91}},
      {"Meantone (-1/4) (LargeThird)",
       {10.265, -13.686, 3.422, 20.53, -3.421, 13.686, -10.265, 6.843, -17.108, 0.0, 17.108,
        -6.843}},
      {"Werckmeister I",
       {11.73, 1.955, 3.91, 5.865, 1.955, 9.775, 0.0, 7.82, 3.91, 0.0, 7.82, 3.91}},
      {"Werckmeister III",
       {0.0, -3.91, 3.91, 0.0, -3.91, 3.91, 0.0, 1.955, -7.82, 0.0, 1.955, -1.955}},
      {"Valotti (1754)",
       {5.865, 0.0, 1.955, 3.91, -1.955, 7.82, -1.955, 3.91, 1.955, 0.0, 5.865, -3.91}},
      {"Kirnberger III (1779)",
       {10.264, 0.489, 3.421, 4.399, -3.422, 8.309, 0.488, 6.842, 2.444, 0.0, 6.354, -1.467}},
      {"Marpurg X", {1.955, 0.0, 1.955, 0.0, 1.955, 0.0, 1.955, 0.0, 1.955, 0.0, 1.955, 0.0}},
  };
  for (const auto& [name, deviations] : quoted) {
    SCOPED_TRACE(name);
    // Tolerance 0.0 asks for the very same numbers, so a row recomputed to more decimals would
    // fail.
    expect_near_all(row_named(name).deviations, deviations, 0.0);
  }
  // The absolute form adds 100 cents per step: C# is 100 + 7.82 = 107.82, and C stays below zero
  // at -5.865 since the zero point of the deviations is A.
  expect_near_all(TEMPERAMENTS()["Pythagorean"],
                  {-5.865, 107.82, 198.045, 288.27, 401.955, 492.18, 605.865, 696.09, 809.775,
                   900.0, 990.225, 1103.91});
}

TEST(TuningCatalogue, EveryRowIsWellFormedAndCategorizedOnce) {
  const auto& rows = TEMPERAMENT_DEVIATIONS();
  ASSERT_EQ(rows.size(), 137u);
  std::map<std::string, int> category_count;
  WESTERN_TEMPERAMENT_CATEGORIES().for_each(
      [&](const std::string&, const std::vector<std::string>& members) {
        // Counts how often a name is listed across the categories; a temperament put in two of
        // them reaches 2 and fails the check below.
        for (const auto& name : members) ++category_count[name];
      });
  std::set<std::string> names;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate row";
    EXPECT_EQ(row.deviations[9], 0.0);
    EXPECT_FALSE(row.source.empty());
    for (const double d : row.deviations) {
      EXPECT_TRUE(std::isfinite(d));
      // Below 50 cents a note stays nearer to its own equal-tempered step than to a neighbour.
      EXPECT_LT(std::abs(d), 50.0);
      // Scaling by 1000 turns a three-decimal value into a whole number, up to floating-point
      // error: -5.865 gives -5865, while -5.8655 would give -5865.5 and fail.
      EXPECT_NEAR(d * 1000.0, std::round(d * 1000.0), 1e-6) << d << " has more than three decimals";
    }
    // Indexing inserts a zero for a row that no category lists, so that row fails here. It also
    // means that after the loop the map holds every row name, and a size above 137 can only come
    // from a category name without a row.
    EXPECT_EQ(category_count[row.name], 1);
    const auto& absolute = TEMPERAMENTS()[row.name];
    for (std::size_t i = 0; i < 12; ++i)
      EXPECT_DOUBLE_EQ(absolute[i], 100.0 * i + row.deviations[i]);
  }
  EXPECT_EQ(category_count.size(), 137u) << "a category names a temperament that is no row";
  EXPECT_EQ(WESTERN_TEMPERAMENT_CATEGORIES().size(), 11u);
  // First and last key pin the order in which the categories are kept, not just their presence.
  EXPECT_EQ(WESTERN_TEMPERAMENT_CATEGORIES().keys().front(), "Liktemperert");
  EXPECT_EQ(WESTERN_TEMPERAMENT_CATEGORIES().keys().back(), "Silbermann og andre");
}

// The family rows follow from their construction: the cycle of fifths they
// imply (C-G-D-A-E-B-F#-C#-G#-D#-A#-F-C) has the stated sizes.
std::vector<double> fifths_of(const TuningTargets& deviations) {
  std::vector<double> out;
  int pc = 0;
  for (int k = 0; k < 12; ++k) {
    // Steps of 7 modulo 12 visit the twelve classes once each before returning to C, because 7 and
    // 12 share no factor.
    const int next = (pc + 7) % 12;
    // Counting from 700 keeps the octave out of the sum when `next` wraps. In the quoted
    // Pythagorean row C-G is 700 - 3.91 + 5.865 = 701.955. The deviations cancel around the
    // circle, so the twelve sizes add up to 8400.
    out.push_back(700.0 + deviations[next] - deviations[pc]);
    pc = next;
  }
  return out;
}

TEST(TuningCatalogue, FamilyRowsFollowTheirConstruction) {
  const double pure = 1200.0 * std::log2(1.5);
  const double syntonic = 1200.0 * std::log2(81.0 / 80.0);
  struct Family {
    std::string name;
    double fifth;  // the size of eleven of the twelve fifths
  };
  const std::vector<Family> families = {
      {"Pythagorean (Perfect)", pure},
      {"Pythagorean (Fifth chain Cb - E)", pure},
      {"Pythagorean (Fifth chain Ebb - G)", pure},
      {"Pythagorean (Fifth chain Bb - D#)", pure},
      {"Meantone # (-1/4)", pure - syntonic / 4},
      {"Meantone b (-1/4)", pure - syntonic / 4},
      {"Comma - Temperament (1/7)", pure - syntonic / 7},
      {"Comma - Temperament (2/9)", pure - syntonic * 2 / 9},
      {"Comma - Temperament (3/11)", pure - syntonic * 3 / 11},
  };
  for (const auto& family : families) {
    SCOPED_TRACE(family.name);
    int matching = 0;
    for (const double fifth : fifths_of(row_named(family.name).deviations)) {
      // Both ends of a fifth are rounded to three decimals, so its size can be off by about 0.001;
      // 0.002 leaves some room.
      if (std::abs(fifth - family.fifth) < 0.002) ++matching;
    }
    // Exactly eleven, because the last fifth must absorb what remains of 8400. With quarter-comma
    // fifths of 696.578 that is about 737.637, far outside the tolerance.
    EXPECT_EQ(matching, 11);
  }
  // Equal steps: every semitone the same size, the octave stretched as named.
  const std::vector<std::pair<std::string, double>> stretched = {
      {"Equal Tempered, Streched (1.25 Cent)", 1.25},
      {"Equal Tempered, Streched (1.5 Cent)", 1.5},
      {"Equal Tempered, Perfect Fifth", 12.0 * pure / 7.0 - 1200.0},
  };
  // A is the fixed point, so C lies nine steps below it: a stretch of 1.25 puts it at -9 * 1.25 /
  // 12 = -0.9375. For the perfect fifth the stretch is about 3.351 cents, which makes seven
  // semitones equal a pure fifth.
  for (const auto& [name, stretch] : stretched) {
    const auto& d = row_named(name).deviations;
    for (int i = 0; i < 12; ++i)
      EXPECT_NEAR(d[i], (i - 9) * stretch / 12.0, 0.0006) << name << " step " << i;
  }
}

// A temperament built on a chain of fifths: eleven fifths rising from
// `first`, each narrowed from pure by `every` plus what `narrowed` gives for
// its lower note; the twelfth fifth closes the circle with what is left.
// Names are the table's sharps (Eb is "D#", Db is "C#").
struct FifthChain {
  std::string name;
  std::string first;
  double every = 0.0;
  // Keys must be spelled as in note_names. A flat such as "Eb" would match nothing, and its
  // narrowing would be silently left out.
  std::map<std::string, double> narrowed;
};

// Deviations from equal temperament, A = 0, each folded into one octave.
std::vector<double> deviations_from(const FifthChain& chain) {
  const double pure = 1200.0 * std::log2(1.5);
  std::vector<double> by_class(12, 0.0);
  int pc = note_index(chain.first).value();
  double pitch = 0.0;
  for (int k = 0; k < 12; ++k) {
    // `pitch` keeps climbing over several octaves and is folded only at the end. From C with pure
    // fifths, D is reached at 1403.91 and stored as 1203.91, A at 2105.865 and stored as 1205.865.
    by_class[pc] = pitch - 100.0 * pc;
    const auto extra = chain.narrowed.find(std::string(note_names[pc]));
    // The value computed after the twelfth note is not stored. An entry in `narrowed` for that
    // last note therefore has no effect; the closing fifth is whatever is left over.
    pitch += pure - chain.every - (extra == chain.narrowed.end() ? 0.0 : extra->second);
    pc = (pc + 7) % 12;
  }
  // Taken as a copy, since the loop below sets by_class[9] itself to zero and later notes still
  // need the old value.
  const double a = by_class[9];
  // The remainder lies between -600 and 600, which removes whole octaves without losing the sign.
  // In the pure chain from C, C becomes 0 - 1205.865 = -1205.865 and folds to -5.865.
  for (double& d : by_class) d = std::remainder(d - a, 1200.0);
  return by_class;
}

TEST(TuningCatalogue, ConstructedRowsAreTheirChainsOfFifths) {
  const double pythagorean = 1200.0 * std::log2(531441.0 / 524288.0);
  const double syntonic = 1200.0 * std::log2(81.0 / 80.0);
  // About 23.460 - 21.506 = 1.954 cents. Chains that spend one syntonic comma need this much more
  // narrowing for the circle to close.
  const double schisma = pythagorean - syntonic;
  auto each = [](std::initializer_list<const char*> lowers, double cents) {
    std::map<std::string, double> out;
    for (const char* lower : lowers) out[lower] = cents;
    return out;
  };
  const std::vector<FifthChain> chains = {
      // Kirnberger's own layout: the schisma on F#-C#, so C# = 256/243 and G# = 128/81.
      {"Kirnberger II (1771)", "C#", 0.0, each({"D", "A"}, syntonic / 2)},
      // Young's second temperament: six fifths of 1/6 Pythagorean comma from C.
      {"Young II", "C", 0.0, each({"C", "G", "D", "A", "E", "B"}, pythagorean / 6)},
      {"Pythagorei comma (6-Split)", "C", 0.0,
       each({"C", "G", "D", "A", "E", "B"}, pythagorean / 6)},
      {"Rossi (-2/9)", "D#", syntonic * 2 / 9, {}},
      {"Comma - Temperament (2/9)", "D#", syntonic * 2 / 9, {}},
      {"Kircher", "D#", syntonic / 4, {}},
      {"Meantone # (-1/4)", "F", syntonic / 4, {}},
      {"Meantone b (-1/4)", "F#", syntonic / 4, {}},
      {"Pythagorean (Fifth chain Cb - E)", "B", 0.0, {}},
      {"Pythagorei comma (3-Split)", "C", 0.0, each({"C", "G", "D"}, pythagorean / 3)},
      {"Pythagorei comma (6 & 12-Split)", "C", 0.0,
       [&] {
         auto m = each({"C", "G", "D", "A"}, pythagorean / 6);
         // The two lists share no note, so merge moves over all four entries. Four sixths and four
         // twelfths make one whole Pythagorean comma, which leaves the closing fifth pure.
         m.merge(each({"E", "B", "F#", "C#"}, pythagorean / 12));
         return m;
       }()},
      {"Syntonic comma (2-Split)", "C", 0.0,
       [&] {
         auto m = each({"C", "G"}, syntonic / 2);
         // Two halves of the syntonic comma plus the schisma add up to the Pythagorean comma, so
         // the fifth that closes the chain on F-C comes out pure.
         m["F#"] = schisma;
         return m;
       }()},
      {"Syntonic comma (5-Split)", "C", 0.0,
       [&] {
         auto m = each({"C", "G", "D", "A", "E"}, syntonic / 5);
         m["F#"] = schisma;
         return m;
       }()},
  };
  for (const auto& chain : chains) {
    SCOPED_TRACE(chain.name);
    // Three decimals: within half of the last digit.
    expect_near_all(row_named(chain.name).deviations, deviations_from(chain), 0.0005 + 1e-9);
  }
  // The fifth that closes Kirnberger II is the schisma narrow, and C# and G#
  // are the pure fifths below C.
  const auto& kirnberger = row_named("Kirnberger II (1771)").deviations;
  // Entry 6 of the walk from C is F#-C#, the closing fifth of a chain that starts on C#. Two
  // rounded values are subtracted, each up to 0.0005 off, hence the wider tolerance of 0.0011.
  EXPECT_NEAR(fifths_of(kirnberger)[6], 1200.0 * std::log2(1.5) - schisma, 0.0011);
  EXPECT_NEAR(kirnberger[1] - kirnberger[0], 1200.0 * std::log2(256.0 / 243.0) - 100.0, 0.0011);
  EXPECT_NEAR(kirnberger[8] - kirnberger[0], 1200.0 * std::log2(128.0 / 81.0) - 800.0, 0.0011);
}

TEST(TuningCatalogue, SynonymsNameTheirCanonicalListsAndNoMenu) {
  ASSERT_EQ(TEMPERAMENT_SYNONYMS().size(), 13u);
  std::set<std::string> in_menus;
  TEMPERAMENT_MENU_STRUCTURE().for_each([&](const std::string&, const CategoryMap& categories) {
    categories.for_each([&](const std::string&, const std::vector<std::string>& members) {
      in_menus.insert(members.begin(), members.end());
    });
  });
  for (const auto& [synonym, canonical] : TEMPERAMENT_SYNONYMS()) {
    SCOPED_TRACE(synonym);
    // Stops before the lookup below, which throws for an unknown name.
    ASSERT_TRUE(is_temperament(synonym));
    EXPECT_EQ(TEMPERAMENTS()[synonym], TEMPERAMENTS()[canonical]);
    EXPECT_FALSE(in_menus.contains(synonym));
  }
  EXPECT_EQ(TEMPERAMENTS()["Werckmeister III (1691)"], TEMPERAMENTS()["Werckmeister III"]);
  EXPECT_EQ(TEMPERAMENTS()["1/4 Comma Meantone"], TEMPERAMENTS()["Meantone (-1/4) (LargeThird)"]);
}

TEST(TuningCatalogue, AllNamesAreRowsThenSynonyms) {
  const auto& names = get_all_temperament_names();
  ASSERT_EQ(names.size(), 150u);
  EXPECT_EQ(names.front(), "Equal Tempered, Perfect Octave");
  // The rows fill places 0 to 136, so the first synonym stands at 137, and 137 + 13 gives the 150
  // names.
  EXPECT_EQ(names[137], "Werckmeister III (1691)");
  EXPECT_EQ(names.back(), "1/4 Comma Meantone");
}

TEST(TuningCatalogue, MembershipIsExactAndCaseSensitive) {
  EXPECT_TRUE(is_temperament("Kirnberger III (1779)"));
  EXPECT_TRUE(is_temperament("12-TET"));
  EXPECT_FALSE(is_temperament("kirnberger III (1779)"));
  EXPECT_FALSE(is_temperament("Kirnberger III (1779) "));
  EXPECT_FALSE(is_temperament("Slendro (indonesisk, 5-tonar)"));
  EXPECT_TRUE(is_world_scale("Slendro (indonesisk, 5-tonar)"));
  EXPECT_FALSE(is_world_scale("Pythagorean"));
  // An unknown name gives a null pointer through find_temperament but an exception through the
  // index operator.
  EXPECT_EQ(find_temperament("Nonesuch"), nullptr);
  EXPECT_THROW(TEMPERAMENTS()["Nonesuch"], std::out_of_range);
}

TEST(TuningCatalogue, WorldScalesAndMenus) {
  const auto& world = WORLD_TEMPERAMENTS();
  ASSERT_EQ(world.size(), 12u);
  world.for_each([](const std::string& name, const TuningTargets& targets) {
    // World scales are given in cents above C, with C itself at zero, unlike the western tables
    // that are anchored on A.
    EXPECT_EQ(targets[0], 0.0) << name;
  });
  // Neighbouring keys may share one pitch here, such as C and C# at 0, so targets cannot be
  // assumed to rise strictly.
  expect_near_all(world["Gamelan hybrid (Pelog på kvit, Slendro på svart)"],
                  {0, 0, 150, 150, 350, 550, 550, 700, 850, 850, 1050, 1050});
  expect_near_all(world["Pythagoreisk (middelalder)"], {0, 113.7, 203.9, 317.6, 407.8, 521.5, 611.7,
                                                        701.9, 815.6, 905.9, 1019.6, 1109.8});

  const auto& menu = get_temperament_menu_structure();
  ASSERT_EQ(menu.keys(),
            (std::vector<std::string>{"Vestlig Klassiske tempereringer", "Verdensmusikk"}));
  EXPECT_EQ(menu["Vestlig Klassiske tempereringer"].keys(),
            get_western_temperament_categories().keys());
  EXPECT_EQ(get_temperaments_by_category().keys(), get_western_temperament_categories().keys());
  const auto& world_categories = get_world_music_categories();
  ASSERT_EQ(
      world_categories.keys(),
      (std::vector<std::string>{"Asiatisk", "Persisk / Mellomaustleg", "Europeisk tradisjonell"}));
  std::size_t members = 0;
  world_categories.for_each([&](const std::string&, const std::vector<std::string>& names) {
    for (const auto& name : names) EXPECT_TRUE(is_world_scale(name)) << name;
    members += names.size();
  });
  EXPECT_EQ(members, 12u);
}

TEST(TuningCatalogue, NoteNamesAndStepTargets) {
  EXPECT_EQ(midi_to_note_name(0), "C");
  EXPECT_EQ(midi_to_note_name(60), "C");
  EXPECT_EQ(midi_to_note_name(69), "A");
  EXPECT_EQ(midi_to_note_name(127), "G");
  EXPECT_EQ(midi_to_note_name(-1), "B");
  EXPECT_EQ(get_target_for_step(13), 112.0);
  // Steps wrap in both directions and the octave is dropped, not added: 13 reads entry 1, and -1
  // reads entry 11. A plain C++ remainder would leave -1 negative.
  EXPECT_EQ(get_target_for_step(-1), 1088.0);
  EXPECT_EQ(get_target_for_step(14, TEMPERAMENTS()["Pythagorean"]), 198.045);
}

TEST(TuningCatalogue, CustomTargetsFromMeasuredOffsets) {
  std::map<std::string, double> equal;
  for (const auto name : {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"})
    equal[name] = 7.5;
  // An offset shared by the twelve notes cancels against the tonic's own, so the result is equal
  // temperament whatever the tonic.
  expect_near_all(build_custom_targets_from_offsets(equal, "F#"),
                  {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100});

  auto measured = equal;
  for (auto& [name, offset] : measured) offset = 0.0;
  measured["D"] = 2.0;
  measured["E"] = -12.0;
  // Entries count semitones up from the tonic, not from C, and the tonic's offset is subtracted.
  // With D at 2 and E at -12, entry 1 is D#: 100 + 0 - 2 = 98, and entry 2 is E: 200 - 12 - 2 =
  // 186. From C, whose offset is 0, the same E is entry 4 at 388.
  expect_near_all(build_custom_targets_from_offsets(measured, "D"),
                  {0, 98, 186, 298, 398, 498, 598, 698, 798, 898, 998, 1098});
  expect_near_all(build_custom_targets_from_offsets(measured, "C"),
                  {0, 100, 202, 300, 388, 500, 600, 700, 800, 900, 1000, 1100});

  EXPECT_THROW(build_custom_targets_from_offsets(measured, "H"), std::invalid_argument);
  // A missing note is refused even when the tonic is valid; it is not taken as offset 0.
  measured.erase("G#");
  EXPECT_THROW(build_custom_targets_from_offsets(measured, "C"), std::invalid_argument);
}

}  // namespace
}  // namespace talm
