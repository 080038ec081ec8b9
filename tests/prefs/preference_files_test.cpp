// midi_ports.json and last_tuning.json: what is read back, what is written
// (byte for byte where the layout matters), the carry-over of the cached
// settings, and damaged files that must not be lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "prefs/preference_files.h"
#include "support/blocked_writer.h"
#include "support/temp_dir.h"

namespace talm {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, line ends included. A file that cannot be opened reads as
// an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before the code under test opens it.
  std::ofstream(path, std::ios::binary) << text;
}

// parse throws on text that is not JSON, so a missing or half-written file fails the test that
// asks for it.
nlohmann::json read_json(const fs::path& path) {
  return nlohmann::json::parse(read_file(path));
}

TEST(MidiPortsFile, ReadsPrimariesAndListsWithTheirDefaults) {
  struct Case {
    const char* file;
    PortPrefs expected;
  };
  // Without an active list, the list is filled from the primary port, so "Keys" gives {"Keys"} and
  // an empty or null primary gives nothing. A list in the file is taken as it stands, except that
  // entries which are not strings, such as the 3, are left out while their neighbours stay.
  const Case cases[] = {
      {R"({"in": "Keys", "out": "Synth"})", {"Keys", "Synth", {"Keys"}, {"Synth"}}},
      {R"({"in": "", "out": "Synth", "active_outputs": ["Synth", "Pads"]})",
       {"", "Synth", {}, {"Synth", "Pads"}}},
      {R"({"in": null, "active_inputs": ["A", 3, "B"]})", {"", "", {"A", "B"}, {}}},
      {R"(["not", "an", "object"])", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    testing::TempDir dir;
    write_file(dir.path() / "midi_ports.json", c.file);
    EXPECT_EQ(PreferenceFiles(dir.path()).load_midi_prefs(), c.expected);
  }
  testing::TempDir empty;
  EXPECT_EQ(PreferenceFiles(empty.path()).load_midi_prefs(), PortPrefs{});
}

TEST(MidiPortsFile, IsWrittenWithIndentNullsAndNamesAsTheyAre) {
  testing::TempDir dir;
  // The folder does not exist yet, so the save has to create it.
  PreferenceFiles prefs(dir.path() / "new folder");
  prefs.save_midi_prefs(PortPrefs{"", "Tårn MIDI ø", {}, {"Tårn MIDI ø", "B"}});
  ASSERT_TRUE(prefs.flush());
  // An empty primary is written as null and comes back as an empty string, while an empty list is
  // written as [].
  EXPECT_EQ(read_file(prefs.midi_ports_path()),
            "{\n"
            "  \"in\": null,\n"
            "  \"out\": \"Tårn MIDI ø\",\n"
            "  \"active_inputs\": [],\n"
            "  \"active_outputs\": [\n"
            "    \"Tårn MIDI ø\",\n"
            "    \"B\"\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(prefs.load_midi_prefs(), (PortPrefs{"", "Tårn MIDI ø", {}, {"Tårn MIDI ø", "B"}}));

  // This form takes just the two primaries. The file is replaced whole, so the active lists of the
  // first save are gone.
  prefs.save_midi_prefs("Keys", "");
  ASSERT_TRUE(prefs.flush());
  EXPECT_EQ(read_file(prefs.midi_ports_path()), "{\n  \"in\": \"Keys\",\n  \"out\": null\n}\n");
}

TEST(MidiPortsFile, OutputFormatsAndWheelRangesRoundTripAndBadEntriesReadAsDefaults) {
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  PortPrefs saved{"Keys", "Synth", {"Keys"}, {"Synth", "Pads"}};
  saved.output_formats = {{"Synth", {24, false}}, {"Pads", {48, true}}};
  saved.input_wheel_ranges = {{"Keys", 12}};
  prefs.save_midi_prefs(saved);
  // Loaded with no flush in between, so the result must match the save even if its write is still
  // waiting.
  EXPECT_EQ(prefs.load_midi_prefs(), saved);

  // One bad field drops the whole entry: A has a bend range that is refused, B has it as a string,
  // C is not an object and D has a number for mts. E is kept although it is not an active output.
  // Among the wheel ranges -1, 97 and 2.5 are dropped, while 0 is a valid value.
  write_file(prefs.midi_ports_path(), R"({"out": "A", "active_outputs": ["A", "B", "C", "D"],
      "output_formats": {"A": {"bend_range": 7}, "B": {"bend_range": "24"}, "C": 12,
                         "D": {"bend_range": 96, "mts": 1}, "E": {"bend_range": 2}},
      "input_wheel_ranges": {"K": -1, "L": 97, "M": 2.5, "N": 0}})");
  const PortPrefs read = prefs.load_midi_prefs();
  EXPECT_EQ(read.output_formats, (std::map<std::string, OutputFormat>{{"E", {2, false}}}));
  EXPECT_EQ(read.input_wheel_ranges, (std::map<std::string, int>{{"N", 0}}));
}

TEST(LastTuningFile, TheFirstSaveWithoutACacheWritesEveryKeyInOrder) {
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  // A missing file gives nothing to cache, so the save below takes its default for each setting it
  // does not name.
  EXPECT_FALSE(prefs.load_last_tuning());
  prefs.save_last_tuning({.mode = "Mild Konsonans", .a4_hz = 440.0});
  ASSERT_TRUE(prefs.flush());
  EXPECT_EQ(read_file(prefs.last_tuning_path()),
            "{\n"
            "  \"mode\": \"Mild Konsonans\",\n"
            "  \"tonic\": null,\n"
            "  \"custom_intervals\": null,\n"
            "  \"a4_hz\": 440.0,\n"
            "  \"preset_name\": null,\n"
            "  \"flux_enabled\": true,\n"
            "  \"flux_time\": 0.8,\n"
            "  \"lock_lowest_bass\": false,\n"
            "  \"snap_back_enabled\": false\n"
            "}\n");
  ASSERT_TRUE(prefs.get_cached_last_tuning());
  EXPECT_EQ((*prefs.get_cached_last_tuning())["mode"], "Mild Konsonans");
}

TEST(LastTuningFile, CachedSettingsSurviveASaveThatDoesNotNameThem) {
  testing::TempDir dir;
  write_file(
      dir.path() / "last_tuning.json",
      R"({"mode": "Eigendefinert", "custom_intervals": [0,100,200,300,400,500,600,700,800,900,1000,1100],
                 "flux_enabled": false, "flux_time": 2.5, "lock_lowest_bass": true})");
  PreferenceFiles prefs(dir.path());
  // Fills the cache from which the next save takes the settings it leaves out.
  ASSERT_TRUE(prefs.load_last_tuning());
  prefs.save_last_tuning({.mode = "Stemning på Sørlandet", .tonic = "D", .a4_hz = 442.5});
  ASSERT_TRUE(prefs.flush());

  const auto saved = nlohmann::json::parse(read_file(prefs.last_tuning_path()));
  EXPECT_EQ(saved["mode"], "Stemning på Sørlandet");
  EXPECT_EQ(saved["tonic"], "D");
  // Unlike the flux and bass settings, the intervals are not carried over: they belong to the old
  // tuning, and the new one names none.
  EXPECT_TRUE(saved["custom_intervals"].is_null());
  EXPECT_EQ(saved["a4_hz"], 442.5);
  EXPECT_EQ(saved["flux_enabled"], false);
  EXPECT_EQ(saved["flux_time"], 2.5);
  EXPECT_EQ(saved["lock_lowest_bass"], true);
  // Neither the old file nor the save names this one, so it gets its default.
  EXPECT_EQ(saved["snap_back_enabled"], false);
  EXPECT_NE(read_file(prefs.last_tuning_path()).find("Stemning på Sørlandet"), std::string::npos)
      << "non-ASCII is written as it is";

  // A named setting wins over the cache.
  prefs.save_last_tuning({.mode = "Groven", .a4_hz = 440.0, .flux_time = 0.25});
  ASSERT_TRUE(prefs.flush());
  EXPECT_EQ(nlohmann::json::parse(read_file(prefs.last_tuning_path()))["flux_time"], 0.25);
  EXPECT_EQ((*prefs.get_cached_last_tuning())["flux_time"], 0.25);
}

TEST(LastTuningFile, AnA4ChangeKeepsTheCachedTuningOrStartsFromEigendefinert) {
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  // Nothing is cached yet, so there is no mode to keep and "Eigendefinert" is written.
  prefs.save_last_tuning_with_a4(435.0);
  ASSERT_TRUE(prefs.flush());
  auto saved = nlohmann::json::parse(read_file(prefs.last_tuning_path()));
  EXPECT_EQ(saved["mode"], "Eigendefinert");
  EXPECT_EQ(saved["a4_hz"], 435.0);

  prefs.save_last_tuning({.mode = "Werckmeister III",
                          .tonic = "G",
                          .custom_intervals = std::vector<double>(12, 50.0),
                          .a4_hz = 435.0,
                          .preset_name = "kyrkje",
                          .snap_back_enabled = true});
  // A full save would drop the old tonic and intervals; an A4 change keeps the whole cached tuning
  // and replaces a4_hz alone.
  prefs.save_last_tuning_with_a4(446.0);
  ASSERT_TRUE(prefs.flush());
  saved = nlohmann::json::parse(read_file(prefs.last_tuning_path()));
  EXPECT_EQ(saved["mode"], "Werckmeister III");
  EXPECT_EQ(saved["tonic"], "G");
  EXPECT_EQ(saved["custom_intervals"], std::vector<double>(12, 50.0));
  EXPECT_EQ(saved["preset_name"], "kyrkje");
  EXPECT_EQ(saved["a4_hz"], 446.0);
  EXPECT_EQ(saved["snap_back_enabled"], true);
}

// The worker's A4 waits for the writer thread; whichever comes first, a
// save made after it builds on it, and a later A4 or save is never undone.
TEST(LastTuningFile, TheWorkersA4AndOtherSavesLandInTheOrderMade) {
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  prefs.save_last_tuning_with_a4(441.0);
  prefs.save_last_tuning({.mode = "Groven", .a4_hz = 430.0});
  ASSERT_TRUE(prefs.flush());
  EXPECT_EQ(read_json(prefs.last_tuning_path())["a4_hz"], 430.0);

  prefs.save_last_tuning_with_a4(442.0);
  // The callback is handed the newest settings and changes what it names, so the 442 saved just
  // above has to be in them already.
  prefs.save_last_tuning_changing([](LastTuningSave& s) { s.lock_lowest_bass = true; });
  // Read without a flush, so the cache has to take in an A4 that may still be waiting.
  EXPECT_EQ((*prefs.get_cached_last_tuning())["a4_hz"], 442.0);
  prefs.save_last_tuning_with_a4(443.0);
  EXPECT_EQ((*prefs.get_cached_last_tuning())["a4_hz"], 443.0);
  ASSERT_TRUE(prefs.flush());
  const auto saved = read_json(prefs.last_tuning_path());
  EXPECT_EQ(saved["mode"], "Groven");
  EXPECT_EQ(saved["a4_hz"], 443.0);
  EXPECT_EQ(saved["lock_lowest_bass"], true);
}

// A setting saved on one thread while another switches the tuning: the
// carried-over keys are read and written in one step, so the last tuning
// written is never replaced by an older one.
TEST(LastTuningFile, ASettingSavedBesideTuningChangesNeverWritesBackAStaleTuning) {
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  // With no tuning cached there is nothing to change, so the call returns false and no file
  // appears.
  EXPECT_FALSE(prefs.save_last_tuning_changing([](LastTuningSave& s) { s.flux_enabled = true; }));
  EXPECT_FALSE(std::filesystem::exists(prefs.last_tuning_path()));
  prefs.save_last_tuning({.mode = "Start", .tonic = "D", .a4_hz = 441.0});

  constexpr int SAVES = 200;
  // These saves do not name lock_lowest_bass and the other thread's do not name the mode, so each
  // carries over the other's value. If reading and writing were separate steps, either thread
  // could put back an old one.
  std::thread tunings([&] {
    for (int i = 0; i < SAVES; ++i) prefs.save_last_tuning({.mode = "Mode " + std::to_string(i)});
  });
  std::thread settings([&] {
    for (int i = 0; i < SAVES; ++i) {
      prefs.save_last_tuning_changing([i](LastTuningSave& s) { s.lock_lowest_bass = i % 2 == 0; });
    }
  });
  tunings.join();
  settings.join();
  ASSERT_TRUE(prefs.flush());
  const auto file = nlohmann::json::parse(read_file(prefs.last_tuning_path()));
  // However the threads interleave, the last mode is "Mode 199", and the last setting comes from i
  // = 199, which is odd and so gives false.
  EXPECT_EQ(file["mode"], "Mode " + std::to_string(SAVES - 1));
  EXPECT_EQ(file["lock_lowest_bass"], false);
}

TEST(LastTuningFile, ACorruptFileIsKeptAndTheDefaultsAreUsed) {
  testing::TempDir dir;
  // Breaks off inside a key, like a file whose writing was interrupted.
  const std::string damaged = "{\"mode\": \"Groven\", \"a4_";
  write_file(dir.path() / "last_tuning.json", damaged);
  PreferenceFiles prefs(dir.path());
  EXPECT_FALSE(prefs.load_last_tuning());
  // Loading alone has set the damaged text aside, before any save is made.
  EXPECT_EQ(read_file(dir.path() / "last_tuning.json.corrupt"), damaged);

  prefs.save_last_tuning({.mode = "Eigendefinert"});
  ASSERT_TRUE(prefs.flush());
  EXPECT_TRUE(nlohmann::json::accept(read_file(prefs.last_tuning_path())));
  // The later save must not touch the kept copy.
  EXPECT_EQ(read_file(dir.path() / "last_tuning.json.corrupt"), damaged);
}

TEST(LastTuningFile, UnusableFilesAreMovedAsideReportedAndReplacedByTheNextSave) {
  testing::TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends. A loader
  // that simply read these paths would hang, so the type has to be checked first.
  ASSERT_EQ(::mkfifo((dir.path() / "midi_ports.json").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "last_tuning.json");
  PreferenceFiles prefs(dir.path());
  EXPECT_EQ(prefs.load_midi_prefs().outputs, std::vector<std::string>{});
  EXPECT_FALSE(prefs.load_last_tuning());
  const auto unusable = prefs.unusable_files();
  // The reports come in the order the files were loaded, ports before tuning.
  ASSERT_EQ(unusable.size(), 2u);
  EXPECT_EQ(unusable[0].file, prefs.midi_ports_path());
  EXPECT_EQ(unusable[0].fault, FileFault::not_regular);
  EXPECT_EQ(unusable[1].kept_as, dir.path() / "last_tuning.json.corrupt");
  // The link itself was moved aside, not a copy of what it points to.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "last_tuning.json.corrupt"));

  prefs.save_last_tuning({.mode = "Groven", .a4_hz = 442.0});
  ASSERT_TRUE(prefs.flush());
  // is_regular_file follows links, so this would fail if the old link to the device were still in
  // place.
  EXPECT_TRUE(fs::is_regular_file(prefs.last_tuning_path()));
  EXPECT_EQ(read_json(prefs.last_tuning_path())["a4_hz"], 442.0);
}

TEST(LastTuningFile, ASavedNumberOutsideItsRangeIsNotCarriedIntoTheNextSave) {
  testing::TempDir dir;
  // Both numbers are valid JSON and the file still loads; it is the values that lie outside their
  // ranges.
  write_file(dir.path() / "last_tuning.json",
             R"({"mode": "Groven", "a4_hz": 99999, "flux_time": 1e308})");
  PreferenceFiles prefs(dir.path());
  ASSERT_TRUE(prefs.load_last_tuning());
  // Changes an unrelated setting, so A4 and flux time in the new file can come only from the
  // carry-over. The mode survives it, while the two bad numbers fall back to their defaults.
  prefs.save_last_tuning_changing([](LastTuningSave& save) { save.lock_lowest_bass = true; });
  ASSERT_TRUE(prefs.flush());
  const auto file = read_json(prefs.last_tuning_path());
  EXPECT_EQ(file["mode"], "Groven");
  EXPECT_EQ(file["a4_hz"], 440.0);
  EXPECT_EQ(file["flux_time"], DEFAULT_SAVED_FLUX_TIME_S);
}

TEST(PreferenceFileWrites, ADamagedFileIsKeptBeforeItIsReplaced) {
  testing::TempDir dir;
  write_file(dir.path() / "midi_ports.json", "{ broken");
  PreferenceFiles prefs(dir.path());
  // There is no load before this, so the save itself has to find that the file it replaces is
  // damaged.
  prefs.save_midi_prefs(PortPrefs{"Keys", "Synth", {"Keys"}, {"Synth"}});
  ASSERT_TRUE(prefs.flush());
  EXPECT_EQ(read_file(dir.path() / "midi_ports.json.corrupt"), "{ broken");
  EXPECT_EQ(prefs.load_midi_prefs().primary_output, "Synth");
  // Only the two files and the kept one; no temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  // One is the new midi_ports.json, the other its .corrupt copy.
  EXPECT_EQ(files, 2);
}

TEST(PreferenceFileWrites, AFailedTuningSaveLeavesTheCacheAsItWas) {
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  prefs.save_last_tuning({.mode = "Groven"});
  ASSERT_TRUE(prefs.flush());
  fs::remove(prefs.last_tuning_path());
  fs::create_directory(prefs.last_tuning_path());  // a folder where the file should go
  prefs.save_last_tuning({.mode = "Mild Konsonans"});
  // Returns true although the tuning could not be written, so a true result means that the queue
  // is done, not that each write succeeded.
  ASSERT_TRUE(prefs.flush());
  // The cache must not show a tuning that never reached the disk, or the next save would carry its
  // settings on.
  EXPECT_EQ((*prefs.get_cached_last_tuning())["mode"], "Groven");
  prefs.save_midi_prefs(PortPrefs{});  // port-file failures are silent; this one succeeds
  ASSERT_TRUE(prefs.flush());
  EXPECT_TRUE(fs::is_regular_file(prefs.midi_ports_path()));
}

// Saves go to the writer thread. With the disk not answering, every save
// still returns at once; the next save starts from the newest one, not from
// the file; and once the disk answers, the newest content of each file lands.
TEST(QueuedSaves, SavesWhileTheDiskIsBusyReturnBuildOnEachOtherAndTheNewestLands) {
  testing::TempDir dir;
  PreferenceFiles prefs(dir.path());
  prefs.save_last_tuning({.mode = "Groven", .tonic = "D", .a4_hz = 440.0});
  ASSERT_TRUE(prefs.flush());
  {
    // Holds the writer thread until the end of this block, so the saves below can only queue up.
    testing::BlockedWriter blocked(prefs.writer());
    // Steps of a quarter hertz: the last one is 440 + 40 / 4 = 450.
    for (int i = 1; i <= 40; ++i) prefs.save_last_tuning_with_a4(440.0 + i / 4.0);
    prefs.save_last_tuning_changing([](LastTuningSave& s) { s.lock_lowest_bass = true; });
    // The cached 450 wins over the 440.0 passed here, as the cache check below shows; the tonic is
    // what changes.
    prefs.save_last_tuning_with_tonic("F", 440.0);
    prefs.save_midi_prefs(PortPrefs{"Keys", "Synth", {"Keys"}, {"Synth"}});
    // Replaces the ports save just above, which is still waiting, so "Pads" is what must land.
    prefs.save_midi_prefs(PortPrefs{"Keys", "Pads", {"Keys"}, {"Pads"}});

    EXPECT_EQ(read_json(prefs.last_tuning_path())["a4_hz"], 440.0) << "nothing written yet";
    EXPECT_FALSE(fs::exists(prefs.midi_ports_path()));
    // Disk and cache differ on purpose at this point: the file still says 440 while the cache
    // holds the newest save.
    EXPECT_EQ((*prefs.get_cached_last_tuning())["a4_hz"], 450.0);
  }
  ASSERT_TRUE(prefs.flush());
  const auto tuning = read_json(prefs.last_tuning_path());
  EXPECT_EQ(tuning["mode"], "Groven");
  EXPECT_EQ(tuning["tonic"], "F");
  EXPECT_EQ(tuning["a4_hz"], 450.0);
  EXPECT_EQ(tuning["lock_lowest_bass"], true);
  EXPECT_EQ(prefs.load_midi_prefs().primary_output, "Pads");
}

// What waits for the disk when the files are closed is written first.
TEST(QueuedSaves, ClosingWritesWhatStillWaits) {
  testing::TempDir dir;
  // Held in an optional so that the test can destroy it at a chosen moment and go on to look at
  // the folder.
  std::optional<PreferenceFiles> prefs(std::in_place, dir.path());
  {
    testing::BlockedWriter blocked(prefs->writer());
    prefs->save_last_tuning({.mode = "Mild Konsonans", .a4_hz = 445.0});
    prefs->save_midi_prefs(PortPrefs{"", "Synth", {}, {"Synth"}});
    // The writer has to be let go before the reset, because closing waits for the queued saves and
    // a held writer would never finish them.
    blocked.release();
    prefs.reset();
  }
  // Read from the folder with no flush before it, so the writing must have been completed by the
  // closing itself.
  EXPECT_EQ(read_json(dir.path() / "last_tuning.json")["a4_hz"], 445.0);
  EXPECT_EQ(read_json(dir.path() / "midi_ports.json")["out"], "Synth");
}

}  // namespace
}  // namespace talm
