/*
 * These tests write tuning files into a temporary directory, load them through the engine and
 * compare the engine's state with what the file said. The first one makes the full trip: build the
 * JSON, save it, parse it back, load it under another tonic. The next two cover labels and the
 * shortcuts the parser accepts. The last feeds a table of bad files to one engine and demands that
 * each be refused with its own message and leave targets, A4 and mode name untouched.
 */
#include "tuning/tuning_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>

#include "engine/engine.h"
#include "engine/tuning_file_loader.h"
#include "support/test_support.h"

namespace talm {
namespace {

using testing::EngineRig;
using testing::TempDir;

// Cents above the tonic, so index 0 is the tonic whatever note it is. Steps lie on both sides of
// their equal-tempered place: 90.225 is 9.775 under 100 and is labelled "-", 203.91 is 3.91 over
// 200 and is labelled "+".
const std::vector<double> UNEQUAL = {0.0,    90.225,  203.91, 294.135, 407.82, 498.045,
                                     588.27, 701.955, 792.18, 905.865, 996.09, 1109.775};

// Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of its
// statement, so the text is on disk before the path is returned.
std::filesystem::path write_file(const TempDir& dir, const std::string& name,
                                 const std::string& text) {
  const auto path = dir.path() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Copied into a vector so that it can be compared directly with UNEQUAL.
std::vector<double> engine_targets(const Engine& engine) {
  const auto t = engine.tuning.get_custom_targets();
  return {t.begin(), t.end()};
}

TEST(TuningFile, SavedWithTonicDLoadsAsTheSameNumbersOnTonicG) {
  EngineRig rig;
  TempDir dir;
  const auto path = dir.path() / "pythagorean.json";
  save_tuning_file(path, make_tuning_file_json(UNEQUAL, "D", 442.0, "Eigendefinert"));

  // ordered_json keeps the keys in file order. The plain json type would sort them, and the check
  // of the order below would tell nothing about the file.
  const auto saved = nlohmann::ordered_json::parse(read_small_text_file(path));
  std::vector<std::string> keys;
  for (const auto& [key, value] : saved.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "version", "tonic", "labels", "targets_cents",
                                            "a4_hz", "mode_name"}));
  EXPECT_EQ(saved["tonic"], "D");
  // Step names from the tonic, with the sign of each step's deviation.
  EXPECT_EQ(saved["labels"], nlohmann::json({"D  ", "D#-", "E +", "F -", "F#+", "G -", "G#-", "A +",
                                             "A#-", "B +", "C -", "C#+"}));

  // The file says D and the engine stands on G. The load must neither rotate the numbers nor move
  // the tonic: targets[1] is still 90.225, now meaning the step above G.
  rig.engine->state.set_current_tonic("G");
  const LoadedTuning loaded = load_tuning_file_into_engine(*rig.engine, path, &rig.gui);
  EXPECT_EQ(loaded.file_name, "pythagorean.json");
  EXPECT_EQ(loaded.display_name, "Eigendefinert");
  const auto targets = engine_targets(*rig.engine);
  for (std::size_t i = 0; i < 12; ++i) EXPECT_NEAR(targets[i], UNEQUAL[i], 1e-9) << i;
  EXPECT_EQ(rig.engine->state.get_current_tonic(), "G");
  EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 442.0);
  EXPECT_EQ(rig.engine->tuning.get_mode_name(), "Eigendefinert");
  EXPECT_TRUE(rig.engine->tuning.is_custom_mode());
  // A tonic event goes out although the tonic is still G. The test of bad files relies on this:
  // there, the absence of such events shows that no load got that far.
  EXPECT_FALSE(rig.gui.events_of(EventKind::tonic).empty());
}

TEST(TuningFile, LabelsWithoutTonicAreStepNumbers) {
  std::vector<double> targets;
  // Steps 4 and 5 become 400.04 and 500.06, one on each side of the smallest deviation that earns
  // a sign.
  for (int i = 0; i < 12; ++i) targets.push_back(100.0 * i + (i == 4 ? 0.04 : i == 5 ? 0.06 : 0.0));
  const auto labels = step_labels(targets, std::nullopt);
  EXPECT_EQ(labels[0], " 1 ");
  EXPECT_EQ(labels[4], " 5 ");  // 0.04 is no deviation
  EXPECT_EQ(labels[5], " 6+");
  EXPECT_EQ(labels[11], "12 ");
  EXPECT_EQ(make_tuning_file_json(targets, std::nullopt, 440.0, "")["tonic"], nullptr);
}

TEST(TuningFile, LenientWhereTheFormatAllowsIt) {
  // Numbers written as strings, no "type" or "version", no "a4_hz", no "mode_name".
  const auto content = parse_tuning_file(
      R"({"targets_cents": ["0", "100", "200.5", "300", "400", "500", "600", "700", "800",
                            "900", "1000", " 1100 "]})",
      "mine");
  // Index 2 came from the string "200.5", and index 11 from " 1100 " with blanks around it.
  // Without a "mode_name" the second argument, "mine", becomes the display name.
  EXPECT_EQ(content.targets[2], 200.5);
  EXPECT_EQ(content.targets[11], 1100.0);
  EXPECT_FALSE(content.a4_hz.has_value());
  EXPECT_EQ(content.display_name, "mine");

  EngineRig rig;
  TempDir dir;
  // Set beforehand to a value the file does not hold, so that finding it again afterwards means
  // the load left it alone.
  rig.engine->tuning.set_a4_hz(415.0);
  load_tuning_file_into_engine(
      *rig.engine,
      write_file(dir, "plain.json",
                 R"({"targets_cents": [0,100,200,300,400,500,600,700,800,900,1000,1100],
                     "mode_name": "Min stemming"})"),
      &rig.gui);
  EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 415.0) << "no a4_hz leaves A4 alone";
  EXPECT_EQ(rig.engine->tuning.get_loaded_preset_name(), "Min stemming");
}

TEST(TuningFile, AFileThatIsWrongAnywhereChangesNothing) {
  // Twelve acceptable values, shared by the cases whose fault lies elsewhere, so that the targets
  // cannot be what gets them refused.
  const std::string twelve = "0,100,200,300,400,500,600,700,800,900,1000,1100";
  std::string deep;
  // A hundred thousand brackets that are never closed. A parser that calls itself for each level
  // could run out of stack here, so this input has to end in an ordinary error.
  for (int i = 0; i < 100000; ++i) deep += '[';
  struct Case {
    std::string name;
    std::string text;
    std::string message;  // the start of the error text
  };
  // Positions in the messages count from 1: "sju hundre" at index 7 is reported as value 8. 1e999
  // is too large for a double and fails as JSON, while "nan" is a valid JSON string and fails only
  // when the values are converted. In the huge file the padding alone is TUNING_FILE_MAX_BYTES
  // long, so the whole text exceeds it.
  const std::vector<Case> cases = {
      {"eleven values", R"({"targets_cents": [0,100,200,300,400,500,600,700,800,900,1000]})",
       "Forventa ei liste med 12 cent-verdiar."},
      {"no targets", R"({"targets": [)" + twelve + "]}", "Fila inneheld ikkje 'targets_cents'."},
      {"a list, not an object", "[" + twelve + "]", "Fila inneheld ikkje 'targets_cents'."},
      {"targets not a list", R"({"targets_cents": "0 100 200"})",
       "Forventa ei liste med 12 cent-verdiar."},
      {"not JSON", "targets_cents = 0, 100", "Fila er ikkje gyldig JSON"},
      {"a word among the numbers",
       R"({"targets_cents": [0,100,200,300,400,500,600,"sju hundre",800,900,1000,1100]})",
       "Verdi 8 i 'targets_cents'"},
      {"a boolean", R"({"targets_cents": [true,100,200,300,400,500,600,700,800,900,1000,1100]})",
       "Verdi 1 i 'targets_cents'"},
      {"an infinite number",
       R"({"targets_cents": [0,1e999,200,300,400,500,600,700,800,900,1000,1100]})",
       "Fila er ikkje gyldig JSON"},
      {"nan as text", R"({"targets_cents": [0,100,"nan",300,400,500,600,700,800,900,1000,1100]})",
       "Verdi 3 i 'targets_cents'"},
      {"a nested list", R"({"targets_cents": [[0],100,200,300,400,500,600,700,800,900,1000,1100]})",
       "Verdi 1 i 'targets_cents'"},
      {"A4 not a number", R"({"targets_cents": [)" + twelve + R"(], "a4_hz": "høg"})",
       "'a4_hz' er ikkje eit endeleg tal."},
      {"A4 outside its range", R"({"targets_cents": [)" + twelve + R"(], "a4_hz": 99999})",
       "'a4_hz' 99999 er utanfor 300\u2013500 Hz."},
      {"deep nesting", R"({"targets_cents": [)" + twelve + R"(], "x": )" + deep,
       "Fila er for djupt"},
      {"a huge file",
       R"({"targets_cents": [)" + twelve + R"(], "x": ")" +
           std::string(TUNING_FILE_MAX_BYTES, 'x') + "\"}",
       "big.json er for stor"},
  };
  // One engine serves all the cases and is never reset between them. Its three settings differ
  // from what the files hold, so a partly applied load would show.
  EngineRig rig;
  TempDir dir;
  rig.engine->tuning.set_custom_targets(UNEQUAL);
  rig.engine->tuning.set_a4_hz(432.0);
  rig.engine->tuning.set_mode_name("Werckmeister III");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The message about size starts with the file's name, so that case needs the name its expected
    // text begins with.
    const auto path = write_file(dir, c.name == "a huge file" ? "big.json" : "bad.json", c.text);
    try {
      load_tuning_file_into_engine(*rig.engine, path, &rig.gui);
      // Records the failure without leaving the loop, so the state is still checked and the
      // remaining cases still run.
      ADD_FAILURE() << "loaded";
    } catch (const TuningFileError& e) {
      // rfind with position 0 can match only at the very start, so this is a prefix test.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(engine_targets(*rig.engine), UNEQUAL);
    EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 432.0);
    EXPECT_EQ(rig.engine->tuning.get_mode_name(), "Werckmeister III");
  }
  EXPECT_TRUE(rig.gui.events_of(EventKind::tonic).empty());
  EXPECT_THROW(read_tuning_file(dir.path() / "missing.json"), TuningFileError);
  // Neither a FIFO nor a device is read: each is refused at once.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.json");
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends. A reader
  // that did not check the kind of file first would hang here instead of failing.
  for (const char* name : {"fifo.json", "zero.json"}) {
    SCOPED_TRACE(name);
    try {
      read_tuning_file(dir.path() / name);
      ADD_FAILURE() << "read";
    } catch (const TuningFileError& e) {
      EXPECT_NE(std::string(e.what()).find("ikkje ei vanleg fil"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace talm
