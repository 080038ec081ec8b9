#include "tuning/scala_file.h"

#include <cmath>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

const std::filesystem::path archive_folder{TALM_SCALA_ARCHIVE};

TEST(ScalaFile, ReadsCommentsRatiosCentsAndTrailingText) {
  const auto scale = parse_scala(
      "! test.scl\n!\nA test scale \r\n 4\n!\n 9/8 the whole tone\n  386.3137\n3/2\n2\n",
      "test.scl");
  EXPECT_EQ(scale.description, "A test scale");
  ASSERT_EQ(scale.pitches.size(), 4u);
  EXPECT_NEAR(scale.pitches[0], 203.910, 1e-3);
  EXPECT_NEAR(scale.pitches[1], 386.3137, 1e-9);
  EXPECT_NEAR(scale.pitches[2], 701.955, 1e-3);
  EXPECT_NEAR(scale.pitches[3], 1200.0, 1e-9);
  // Large Pythagorean ratios exceed 64-bit integers only in other files; this one fits.
  EXPECT_NEAR(parse_scala("x\n1\n531441/524288\n", "p.scl").pitches[0], 23.460, 1e-3);
}

TEST(ScalaFile, BadInputIsATypedErrorNamingFileAndLine) {
  struct Case {
    std::string text;
    int line;
  };
  const std::vector<Case> cases = {
      {"", 1},                    // no count at all
      {"desc\n", 2},              // description only
      {"desc\nmany\n", 2},        // count is not a number
      {"desc\n-1\n", 2},          // negative count
      {"desc\n2\n3/2\n", 4},      // fewer pitches than announced
      {"desc\n1\n3/0\n", 3},      // zero denominator
      {"desc\n1\n-3/2\n", 3},     // negative ratio
      {"desc\n1\nseven\n", 3},    // garbage
      {"desc\n1\n7O1.955\n", 3},  // letter in cents
      {"desc\n2\n3/2\n\n", 4},    // blank pitch line
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_scala(c.text, "bad.scl");
      ADD_FAILURE() << "no error";
    } catch (const ScalaFileError& e) {
      EXPECT_EQ(e.file(), "bad.scl");
      EXPECT_EQ(e.line(), c.line) << e.what();
      EXPECT_NE(std::string(e.what()).find("bad.scl:"), std::string::npos);
    }
  }
  EXPECT_THROW(read_scala_file("/nonexistent/folder/x.scl"), ScalaFileError);
}

TEST(ScalaFile, DeviationsAreTransposedToCAndNormalisedToA) {
  // A Pythagorean chain written with its 1/1 on G.
  const auto scale = parse_scala(
      "on "
      "G\n12\n256/243\n9/8\n32/27\n81/64\n4/3\n1024/729\n3/2\n128/81\n27/16\n16/9\n243/128\n2/1\n",
      "g.scl");
  const auto from_c = scala_deviations_from_a(scale, 0);
  const auto from_g = scala_deviations_from_a(scale, 7);
  EXPECT_EQ(from_c[9], 0.0);
  EXPECT_EQ(from_g[9], 0.0);
  // Degree 0 lands on G: G is then 1/1 and D (degree 7) a pure fifth above it.
  EXPECT_NEAR(from_g[2] - from_g[7], 701.955 - 700.0, 1e-3);
  EXPECT_THROW(scala_deviations_from_a(parse_scala("x\n1\n2/1\n", "x.scl")), std::invalid_argument);
}

TEST(ScalaFile, ReadsTheWholeArchiveWithoutCrashing) {
  const auto folder = archive_folder / "scl";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no Scala archive at " << folder;
  int parsed = 0;
  int rejected = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".scl") continue;
    try {
      const auto scale = read_scala_file(entry.path());
      for (const double p : scale.pitches) ASSERT_TRUE(std::isfinite(p)) << entry.path();
      ++parsed;
    } catch (const ScalaFileError& e) {
      ++rejected;
      EXPECT_NE(std::string(e.what()).find(".scl:"), std::string::npos);
    }
  }
  EXPECT_GT(parsed, 5000);
  EXPECT_LT(rejected, parsed / 100) << "more than 1% of the archive rejected";
}

// The names of the rows quoted in the product's own table: their published
// values were rounded before normalisation and may be off by one more digit.
const std::set<std::string> quoted_rows = {"Just Tempered (Schugk)",
                                           "Kirnberger III (1779)",
                                           "Meantone (-1/4) (LargeThird)",
                                           "Pythagorean",
                                           "Werckmeister I",
                                           "Werckmeister III",
                                           "Valotti (1754)",
                                           "Marpurg X"};

TEST(ScalaFile, EveryArchiveSourcedRowReproducesItsFile) {
  const auto folder = archive_folder / "scl";
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no Scala archive at " << folder;
  int checked = 0;
  for (const auto& row : TEMPERAMENT_DEVIATIONS()) {
    // "file.scl", or "file.scl 1/1=X" when the scale's 1/1 is not C; either
    // may be followed by "; " and a remark on the file.
    const std::string reference = row.source.substr(0, row.source.find("; "));
    const auto space = reference.find(' ');
    const std::string file = reference.substr(0, space);
    if (file.find(".scl") == std::string::npos) continue;  // a construction
    SCOPED_TRACE(row.name + " <- " + row.source);
    ASSERT_TRUE(file.ends_with(".scl"));
    int root = 0;
    if (space != std::string::npos) {
      const auto marker = reference.find("1/1=", space);
      ASSERT_NE(marker, std::string::npos);
      const auto index = note_index(reference.substr(marker + 4));
      ASSERT_TRUE(index.has_value());
      root = *index;
    }
    const auto expected = scala_deviations_from_a(read_scala_file(folder / file), root);
    const double tolerance = quoted_rows.contains(row.name) ? 0.0015 : 0.0005 + 1e-9;
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_NEAR(row.deviations[i], expected[i], tolerance) << note_names[i];
    }
    ++checked;
  }
  EXPECT_GE(checked, 100);
}

}  // namespace
}  // namespace talm
