/*
 * Messages are turned into binding keys of the form device|type:channel:number[:edge[:value]], and
 * a binding map is searched for them from the most specific key to the least. From there the tests
 * follow the map through a move to another device, saving and loading, a damaged or unreadable
 * file, a writer thread that is held up, and two threads at once. Those that touch the disk work
 * in their own temporary directory and compare the bytes or the parsed JSON of the file with the
 * map in memory. Several write unrelated contents first, so that an unwanted save would show.
 */
#include "engine/midi_bindings.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "i18n/messages.h"
#include "support/blocked_writer.h"
#include "support/test_support.h"

namespace talm {
namespace {

using Json = MidiBindings::Map;
using talm::testing::TempDir;

// Reads in binary so that contents compare byte for byte. A file that is missing or cannot be
// opened gives an empty string, not an error.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next line reads it.
void write_bytes(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Turns a lookup without a result into "(none)", so that hits and misses can stand in one table of
// expected strings.
std::string found_key(const MidiBindings& bindings, std::string_view device,
                      const MidiMessage& message) {
  const auto match = bindings.lookup(device, message);
  return match ? std::string(match.key()) : "(none)";
}

TEST(MidiBindingKeys, MessagesBecomeKeysOfTheirParts) {
  struct Case {
    MidiMessage message;
    std::vector<std::string> candidates;
  };
  // The order of the candidates is part of the expectation, since the first key present in the map
  // wins: the device's own keys come before the "*" keys, and within each group the longest comes
  // first. A note-on with velocity 0 keeps its type but gets the edge OFF, so {note_on, 2, 61, 0}
  // starts at "A|note_on:2:61:OFF:0".
  const std::vector<Case> cases = {
      {MidiMessage::note_on(1, 60, 90),
       {"A|note_on:1:60:ON:90", "A|note_on:1:60:ON", "A|note_on:1:60", "*|note_on:1:60:ON:90",
        "*|note_on:1:60:ON", "*|note_on:1:60"}},
      {MidiMessage::note_on(2, 61, 0),
       {"A|note_on:2:61:OFF:0", "A|note_on:2:61:OFF", "A|note_on:2:61", "*|note_on:2:61:OFF:0",
        "*|note_on:2:61:OFF", "*|note_on:2:61"}},
      {MidiMessage::note_off(16, 0, 64),
       {"A|note_off:16:0:OFF:64", "A|note_off:16:0:OFF", "A|note_off:16:0",
        "*|note_off:16:0:OFF:64", "*|note_off:16:0:OFF", "*|note_off:16:0"}},
      {MidiMessage::control_change(1, 7, 100), {"A|control_change:1:7", "*|control_change:1:7"}},
      {MidiMessage::program_change(2, 5), {"A|program_change:2:5", "*|program_change:2:5"}},
      // Pressure carries a value but no edge, so the value stays out of the key.
      {MidiMessage::polytouch(3, 64, 10), {"A|polytouch:3:64", "*|polytouch:3:64"}},
      {MidiMessage::aftertouch(3, 10), {"A|aftertouch:3:0", "*|aftertouch:3:0"}},
      {MidiMessage{0xF8}, {"A|clock:1:0", "*|clock:1:0"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(candidate_keys("A", msg_to_key_parts(c.message)), c.candidates)
        << c.message.describe();
  }
  // An empty device name becomes "*". In the next check the value 5 comes without an edge and is
  // therefore left out of the key.
  EXPECT_EQ(build_key("", "program_change", 1, 0), "*|program_change:1:0");
  EXPECT_EQ(build_key("A", "control_change", 1, 7, std::nullopt, 5), "A|control_change:1:7");
}

TEST(MidiBindingLookup, FindsTheMostSpecificBinding) {
  MidiBindings bindings;
  // The entries overlap on purpose: controller 20 is bound for A and for "*", and note 64 on B
  // with and without a velocity. Velocity 100 must find "B|note_on:1:64:ON:100", while 99 has no
  // such entry and falls back to "B|note_on:1:64:ON".
  bindings.set_map(Json{{"A|control_change:1:20", {{"tonic", "D"}}},
                        {"*|control_change:1:20", {{"tonic", "E"}}},
                        {"A|note_on:1:60:ON", {{"tonic", "F"}}},
                        {"*|note_on:1:62", {{"tonic", "G"}}},
                        {"B|note_on:1:64:ON:100", {{"tonic", "A"}}},
                        {"B|note_on:1:64:ON", {{"tonic", "B"}}}});
  struct Case {
    std::string device;
    MidiMessage message;
    std::string key;
  };
  // The misses matter as much as the hits. "A|note_on:1:60:ON" must answer neither a note-off nor
  // a note-on with velocity 0, since both carry the edge OFF.
  const std::vector<Case> cases = {
      {"A", MidiMessage::control_change(1, 20, 1), "A|control_change:1:20"},
      {"B", MidiMessage::control_change(1, 20, 1), "*|control_change:1:20"},
      {"", MidiMessage::control_change(1, 20, 1), "*|control_change:1:20"},
      {"A", MidiMessage::control_change(2, 20, 1), "(none)"},
      {"A", MidiMessage::note_on(1, 60, 1), "A|note_on:1:60:ON"},
      {"A", MidiMessage::note_on(1, 60, 127), "A|note_on:1:60:ON"},
      {"A", MidiMessage::note_off(1, 60, 0), "(none)"},
      {"A", MidiMessage::note_on(1, 60, 0), "(none)"},
      // A learned note answers its note-on and its note-off.
      {"C", MidiMessage::note_on(1, 62, 90), "*|note_on:1:62"},
      {"C", MidiMessage::note_off(1, 62, 0), "*|note_on:1:62"},
      {"B", MidiMessage::note_on(1, 64, 100), "B|note_on:1:64:ON:100"},
      {"B", MidiMessage::note_on(1, 64, 99), "B|note_on:1:64:ON"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found_key(bindings, c.device, c.message), c.key)
        << c.device << " " << c.message.describe();
  }
  // A device name of 1000 characters must come through whole; a key cut to some fixed length would
  // miss its entry.
  const std::string long_device(1000, 'x');
  bindings.set_map(Json{{long_device + "|control_change:1:1", {{"tonic", "D"}}}});
  EXPECT_EQ(found_key(bindings, long_device, MidiMessage::control_change(1, 1, 0)),
            long_device + "|control_change:1:1");
}

TEST(MidiBindingRetarget, KeysFollowTheDeviceAndSaveOnlyWhenChanged) {
  TempDir dir;
  MidiBindings bindings;
  bindings.set_file(dir.path() / BINDINGS_FILE);
  // Two of these keys, for A and for "*", become the same key once the device is B. The one listed
  // last wins, so "B|note_on:1:60" ends with the tonic F and not C. A key without a "|" has no
  // device part and stays as it is.
  bindings.set_map(Json{{"A|note_on:1:60", {{"tonic", "C"}}},
                        {"*|note_on:1:61", {{"tonic", "D"}}},
                        {"plain", {{"tonic", "E"}}},
                        {"*|note_on:1:60", {{"tonic", "F"}}}});
  bindings.retarget_to_device("B");
  EXPECT_EQ(bindings.get_map(), (Json{{"B|note_on:1:60", {{"tonic", "F"}}},
                                      {"B|note_on:1:61", {{"tonic", "D"}}},
                                      {"plain", {{"tonic", "E"}}}}));
  EXPECT_EQ(Json::parse(read_bytes(dir.path() / BINDINGS_FILE)), bindings.get_map());

  // The file now differs from the map in memory, so a save by either of the next two calls would
  // overwrite this text and be noticed. The empty device name must leave the keys alone too.
  write_bytes(dir.path() / BINDINGS_FILE, "{\"B|note_on:1:60\": {}, \"x\": 1}");
  bindings.retarget_to_device("B");  // nothing moves, so nothing is written
  bindings.retarget_to_device("");
  EXPECT_EQ(read_bytes(dir.path() / BINDINGS_FILE), "{\"B|note_on:1:60\": {}, \"x\": 1}");

  // The first input decides: the call for C moves the keys, and the later call for D must not move
  // them again.
  bindings.retarget_on_first_input("C");
  bindings.retarget_on_first_input("D");
  EXPECT_TRUE(bindings.get_map().contains("C|note_on:1:60"));
}

TEST(MidiBindingFile, DamagedFileIsKeptUntilTheUserChangesABinding) {
  TempDir dir;
  const auto file = dir.path() / BINDINGS_FILE;
  // The first text is JSON cut off in the middle; the second is valid JSON but a list, not an
  // object of bindings. Both count as damage.
  for (const std::string damaged : {"{\"A|note_on:1:60\": {", "[1, 2]"}) {
    write_bytes(file, damaged);
    // Removes the copy left by the previous round, so that the check below proves that this round
    // made its own. Removing a missing file is no error, which covers the first round.
    std::filesystem::remove(dir.path() / "current.json.corrupt");
    MidiBindings bindings;
    bindings.set_file(file);
    bindings.load_from_disk();
    EXPECT_TRUE(bindings.empty());
    EXPECT_EQ(read_bytes(dir.path() / "current.json.corrupt"), damaged);

    // Neither a retarget nor an explicit save may replace the damaged file with the empty map, or
    // the user's bindings would be lost from their place merely by starting the program.
    bindings.retarget_to_device("B");
    bindings.save_to_disk();
    EXPECT_EQ(read_bytes(file), damaged);

    // A change of a binding lifts that restraint: the file is now replaced and holds just the new
    // entry.
    bindings.set_binding({"B|control_change:1:7"}, {{"temper", "Werckmeister III"}});
    EXPECT_EQ(Json::parse(read_bytes(file)),
              (Json{{"B|control_change:1:7", {{"temper", "Werckmeister III"}}}}));
  }
}

// A FIFO or device cannot be copied and must not block the start: it is
// moved aside, and the next save writes a file in its place.
TEST(MidiBindingFile, WhatIsNoRegularFileIsMovedAsideAndSavedOver) {
  TempDir dir;
  const auto file = dir.path() / BINDINGS_FILE;
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
    // In the second round this removes the regular file that the first round saved, to make room
    // for the link.
    std::filesystem::remove(file);
    if (fifo) {
      // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
      // does here. A loader that simply opened the path would hang the test.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      // Reading /dev/zero never reaches an end, so a loader that followed the link and read to the
      // end would not return.
      std::filesystem::create_symlink("/dev/zero", file);
    }
    MidiBindings bindings;
    bindings.set_file(file);
    EXPECT_EQ(bindings.load_from_disk(), FileFault::not_regular);
    EXPECT_TRUE(bindings.empty());
    // symlink_status looks at the link itself. A plain exists() would follow it to the device and
    // tell nothing about whether the link was moved.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
    EXPECT_TRUE(std::filesystem::exists(
        std::filesystem::symlink_status(dir.path() / "current.json.corrupt")));
    bindings.retarget_to_device("B");
    bindings.save_to_disk();
    // Unlike the damaged regular file, this one no longer stands in the way, so even an empty map
    // is saved. The link itself is examined again, because a write through it would leave no
    // regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
  }
}

TEST(MidiBindingFile, PresetsRoundTripAndABadPresetChangesNothing) {
  TempDir dir;
  MidiBindings bindings;
  bindings.set_file(dir.path() / BINDINGS_FILE);
  const Json map = {{"*|program_change:1:3", {{"temper", "Kirnberger III"}, {"tonic", "Ø"}}}};
  bindings.set_map(map);
  bindings.save_bindings_to(dir.path() / "stage.json");
  EXPECT_NE(read_bytes(dir.path() / "stage.json").find("\"Ø\""), std::string::npos);

  // Empties the map, so that what is found afterwards can only come from the preset. Loading also
  // saves the result as the current bindings, which the second check reads from disk.
  bindings.set_map(std::nullopt);
  bindings.load_bindings_from(dir.path() / "stage.json");
  EXPECT_EQ(bindings.get_map(), map);
  EXPECT_EQ(Json::parse(read_bytes(dir.path() / BINDINGS_FILE)), map);

  // A list, text that is no JSON, and a JSON string: each must raise the same translated error and
  // leave the map of the good preset in force.
  for (const std::string bad : {"[{\"a\": 1}]", "not json", "\"text\""}) {
    write_bytes(dir.path() / "bad.json", bad);
    try {
      bindings.load_bindings_from(dir.path() / "bad.json");
      ADD_FAILURE() << bad;
    } catch (const BindingPresetError& e) {
      EXPECT_EQ(e.what(), _("invalid_preset_file"));
    }
    EXPECT_EQ(bindings.get_map(), map);
  }
  // Saving does not create missing directories; the failure reaches the caller as an exception.
  EXPECT_THROW(bindings.save_bindings_to(dir.path() / "missing" / "x.json"), std::exception);
}

// A binding learned on the worker is saved by the writer thread: with the
// disk not answering it is in force at once, and the newest map lands.
TEST(MidiBindingFile, ABindingSavedWhileTheDiskIsBusyActsAtOnceAndTheNewestMapLands) {
  // Locals are destroyed in reverse order, so the bindings go before the writer they point to, and
  // the directory goes last.
  TempDir dir;
  BackgroundWriter writer;
  MidiBindings bindings;
  bindings.set_file(dir.path() / BINDINGS_FILE);
  bindings.set_writer(&writer);
  {
    // Holds the writer up until the end of this block, so the five changes below pile up behind
    // it. The lookup must see the last of them, controller 24, while no file exists yet.
    testing::BlockedWriter blocked(writer);
    for (int cc = 20; cc < 25; ++cc) {
      bindings.set_binding({build_key("Keys", "control_change", 1, cc)}, {{"tonic", "D"}});
    }
    EXPECT_EQ(found_key(bindings, "Keys", MidiMessage::control_change(1, 24, 1)),
              build_key("Keys", "control_change", 1, 24));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / BINDINGS_FILE));
  }
  // Waits for the queued writes before reading. All five bindings must be there, not just the one
  // set last.
  ASSERT_TRUE(writer.flush(std::chrono::seconds(60)));
  const Json saved = Json::parse(read_bytes(dir.path() / BINDINGS_FILE));
  EXPECT_EQ(saved.size(), 5u);
  EXPECT_EQ(saved, bindings.get_map());
}

// The window edits the map while the worker looks messages up and learns:
// every lookup finds a whole entry of some version of the map.
TEST(MidiBindingThreads, LookupsSeeWholeMapsWhileTheWindowAndLearnChangeThem) {
  TempDir dir;
  MidiBindings bindings;
  bindings.set_file(dir.path() / BINDINGS_FILE);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread worker([&] {
    int i = 0;
    while (!stop) {
      // The worker asks for controllers 0 to 7, the same ones the main thread rewrites. Finding
      // nothing is fine, since the map starts empty.
      const int cc = i % 8;
      if (const auto found = bindings.lookup("A", MidiMessage::control_change(1, cc, 1))) {
        const bool whole = found.key() == build_key("A", "control_change", 1, cc) &&
                           found.action().value("tonic", "") != "";
        if (!whole) ++wrong;
      }
      if (i % 50 == 0) {
        // These controllers lie at 100 and above, so the worker's own bindings do not disturb the
        // lookups it checks.
        bindings.set_binding({build_key("A", "control_change", 1, 100 + i % 8)}, {{"tonic", "C"}});
      }
      ++i;
    }
  });
  for (int round = 0; round < 200; ++round) {
    const Json action = {{"tonic", round % 2 == 0 ? "D" : "E"}};
    const int cc = round % 8;
    // Both keys are set in one call. A map that showed the "*" key before A's would make the
    // lookup return "*|..." and count as wrong.
    bindings.set_binding(
        {build_key("A", "control_change", 1, cc), build_key("*", "control_change", 1, cc)}, action);
    if (round % 20 == 0) bindings.retarget_to_device("A");
    // Writes back a copy that may already be out of date, so a binding learned in between can
    // vanish. For that reason the end compares the file with the final map and not with a fixed
    // set of keys.
    if (round % 50 == 0) bindings.set_map(bindings.get_map());
  }
  stop = true;
  // After the join nothing changes the map any more. No writer is set here, so the file is
  // expected to be up to date as soon as the calls have returned.
  worker.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Json::parse(read_bytes(dir.path() / BINDINGS_FILE)), bindings.get_map());
}

}  // namespace
}  // namespace talm
