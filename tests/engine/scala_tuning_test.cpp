/*
 * Checks that Scala scale and keyboard mapping files are turned into twelve targets counted from
 * the tonic, plus an A4 when a mapping gives a reference frequency. Text is first parsed into a
 * scale or a mapping, then scala_tuning fits the two to the tonic, and the loader puts the result
 * into an engine. Files that cannot be read or played must end in ScalaFileError. The last test
 * runs over a folder of scales and is skipped where that folder does not exist.
 */
#include "tuning/scala_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/tuning_file_loader.h"
#include "support/test_support.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::TempDir;

const std::filesystem::path archive_folder{TALM_SCALA_ARCHIVE};

// Werckmeister III from C, as cents.
const std::vector<double> WERCKMEISTER = {0.0,    90.225, 192.18, 294.135, 390.225, 498.045,
                                          588.27, 696.09, 792.18, 888.27,  996.09,  1092.18};

std::vector<double> engine_targets(const Engine& engine) {
  const auto t = engine.tuning.get_custom_targets();
  return {t.begin(), t.end()};
}

TEST(ScalaTuning, ExportThenLoadGivesTheSameTuning) {
  EngineRig rig;
  TempDir dir;
  rig.engine->state.set_current_tonic("D");
  rig.engine->tuning.set_custom_targets(WERCKMEISTER);
  rig.engine->tuning.set_a4_hz(442.0);
  // A is step 7 from D: 696.09 - 700 = -3.91 cents, so A4 sounds at about 441.00 Hz, not 442. That
  // sounding frequency goes into the mapping, and loading has to undo the 3.91 cents to get 442
  // back.
  const double a4_sounding = ref_freq_for_midi(*rig.engine, 69);
  write_scala_export(dir.path() / "mine.scl", dir.path() / "mine.kbm", WERCKMEISTER, "D",
                     a4_sounding, "Talm: mine");

  // Overwrites both settings, so that a match can only come from the files. Just the .scl path is
  // passed to the loader; the A4 it returns shows that the .kbm beside it was read too.
  rig.engine->tuning.set_custom_targets(
      {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100});
  rig.engine->tuning.set_a4_hz(440.0);
  const auto loaded = load_tuning_file_into_engine(*rig.engine, dir.path() / "mine.scl", &rig.gui);
  EXPECT_EQ(loaded.display_name, "mine");
  const auto targets = engine_targets(*rig.engine);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(targets[i], WERCKMEISTER[i], 1e-6) << i;
  ASSERT_TRUE(loaded.a4_hz.has_value());
  EXPECT_NEAR(*loaded.a4_hz, 442.0, 1e-6) << "the mapping's reference puts A4 back";
  EXPECT_NEAR(ref_freq_for_midi(*rig.engine, 69), a4_sounding, 1e-6);
}

TEST(ScalaTuning, TheScaleSitsOnTheTonicAndAMappingMovesIt) {
  const auto scale = parse_scala(
      "w3\n12\n90.225\n192.18\n294.135\n390.225\n498.045\n588.27\n696.09\n792.18\n888.27\n"
      "996.09\n1092.18\n2/1\n",
      "w3.scl");
  // Without a mapping the 1/1 is the tonic, whatever it is.
  EXPECT_EQ(scala_tuning(scale, std::nullopt, "E", "w3.scl").targets, WERCKMEISTER);
  EXPECT_FALSE(scala_tuning(scale, std::nullopt, "E", "w3.scl").a4_hz.has_value());

  // A mapping with its 1/1 on C (middle note 60) and the tonic on D: the
  // steps from D are the scale's intervals from its second degree.
  const auto mapping = parse_keyboard_mapping(
      "! c.kbm\n12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", "c.kbm");
  const auto on_d = scala_tuning(scale, mapping, "D", "w3.scl");
  // D is degree 2, at 192.18. For i = 10 and 11 the degree wraps round to 0 and 1, which lie an
  // octave higher: 1200 - 192.18 = 1007.82 and 90.225 + 1200 - 192.18 = 1098.045.
  for (int i = 0; i < 12; ++i) {
    const int degree = (2 + i) % 12;
    const double expected = WERCKMEISTER[static_cast<std::size_t>(degree)] +
                            (degree < 2 ? 1200.0 : 0.0) - WERCKMEISTER[2];
    EXPECT_NEAR(on_d.targets[static_cast<std::size_t>(i)], expected, 1e-9) << i;
  }
  // A (step 7 from D) lies 888.27 - 192.18 = 696.09 above D: 3.91 cents flat
  // of equal temperament, so A4 itself must be 3.91 cents sharp for the
  // reference note 69 to sound at 440 Hz.
  ASSERT_TRUE(on_d.a4_hz.has_value());
  EXPECT_NEAR(1200.0 * std::log2(*on_d.a4_hz / 440.0), 3.91, 1e-6);
}

TEST(ScalaTuning, ScalesAndMappingsTalmCannotPlayAreRefusedByName) {
  // The message is checked as well as the type, because it has to tell the user how many notes the
  // scale has.
  const auto seven = parse_scala("seven\n7\n200.\n400.\n500.\n700.\n900.\n1100.\n2/1\n", "7.scl");
  try {
    scala_tuning(seven, std::nullopt, std::nullopt, "7.scl");
    ADD_FAILURE() << "accepted";
  } catch (const ScalaFileError& e) {
    EXPECT_NE(std::string(e.what()).find("har 7 tonar"), std::string::npos) << e.what();
  }
  const auto twelve = parse_scala(
      "et\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n900.\n"
      "1000.\n1100.\n2/1\n",
      "et.scl");
  struct Case {
    std::string name;
    std::string kbm;
  };
  const std::vector<Case> cases = {
      {"seven keys per period", "7\n0\n127\n60\n69\n440\n7\n0\n1\n2\n3\n4\n5\n6\n"},
      {"an unmapped key", "12\n0\n127\n60\n69\n440\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n"},
      {"a degree beyond the octave",
       "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n12\n"},
  };
  // The error may come from reading the mapping or from fitting it to the scale; either counts as
  // a refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(scala_tuning(twelve, parse_keyboard_mapping(c.kbm, "k.kbm"), "C", "et.scl"),
                 ScalaFileError);
  }
  // These must fail in the parser itself, before a scale is involved. The "nan" entry needs a
  // check for finite numbers: NaN compares false with everything, so a test for a negative value
  // lets it through.
  const std::vector<std::string> unreadable = {
      "",                                        // nothing
      "12\n0\n127\n60\n69\n",                    // stops before the frequency
      "12\n0\n127\n60\n69\n-440\n12\n",          // negative frequency
      "12\n0\n127\n200\n69\n440\n12\n",          // middle note beyond MIDI
      "12\n0\n127\n60\n69\n440\n12\n0\n1\n2\n",  // too few entries
      "12\n0\n127\n60\n69\nnan\n12\n",           // not a number
  };
  for (const auto& text : unreadable) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_keyboard_mapping(text, "bad.kbm"), ScalaFileError);
  }
}

TEST(ScalaTuning, EveryTwelveNoteScaleOfTheArchiveLoads) {
  const auto folder = archive_folder / "scl";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no Scala archive at " << folder;
  EngineRig rig;
  int loaded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".scl") continue;
    ScalaScale scale;
    try {
      scale = read_scala_file(entry.path());
    } catch (const ScalaFileError&) {
      continue;  // files the reader refuses are another test's subject
    }
    if (scale.pitches.size() != 12) continue;
    SCOPED_TRACE(entry.path().filename().string());
    try {
      const auto content = read_tuning_source(entry.path(), "C");
      ASSERT_EQ(content.targets.size(), 12u);
      EXPECT_EQ(content.targets[0], 0.0);
      apply_tuning_file(*rig.engine, content, nullptr);
      ++loaded;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
  // Scales that are refused or have another size are skipped silently, so without a minimum the
  // test would also pass after loading nothing.
  EXPECT_GT(loaded, 500);
}

}  // namespace
}  // namespace talm
