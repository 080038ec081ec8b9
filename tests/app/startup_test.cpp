// Start-up and shutdown: the restore of the last tuning, the settings saved
// at once, the queued port commands and the port lists kept at shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <thread>

#include "app/startup.h"
#include "base/json_file.h"
#include "base/kept_for_stuck_threads.h"
#include "base/log.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "engine/retune.h"
#include "engine/tuning_file_loader.h"
#include "i18n/messages.h"
#include "midi/backends/memory_midi.h"
#include "support/blocked_writer.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

using Json = nlohmann::ordered_json;
using testing::TempDir;
using testing::wait_until;

// Binary mode keeps the bytes as they are on disk, so a test can compare the text with what it
// wrote. A file that cannot be opened reads as an empty string, not as an error.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary: it is closed at the end of the statement, so the text is in the file
// before a following start() reads it. An existing file is replaced.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// Throws when the text is not whole JSON, which includes the empty text read_text gives for a
// missing file. Since Json is the ordered kind, comparing two objects from here also compares the
// order of their keys.
Json read_json(const std::filesystem::path& path) {
  return Json::parse(read_text(path));
}

// Twelve targets in cents: 0, 100, 200 and so on up to 1100. These are whole numbers a double
// holds exactly, so the tests can compare with == and need no tolerance.
std::vector<double> equal_steps() {
  std::vector<double> steps;
  for (int i = 0; i < 12; ++i) steps.push_back(100.0 * i);
  return steps;
}

// Copies the engine's targets into a vector, which compares directly with the expected lists and
// stays valid after the engine is destroyed, as the restart tests need.
std::vector<double> targets_of(const Engine& engine) {
  const auto targets = engine.tuning.get_custom_targets();
  return {targets.begin(), targets.end()};
}

// One temporary program folder and one in-memory MIDI backend, shared by every start() on the same
// rig. Calling start() again after the first object is gone is how the tests play a restart: the
// files are all that the tuning can come back from. Declare the rig before the object it starts,
// so that the folder outlives it.
struct StartupRig {
  TempDir dir;
  std::shared_ptr<MemoryMidiBackend> backend = std::make_shared<MemoryMidiBackend>();

  // Builds the program object and restores the tuning, but starts no threads and queues no ports.
  // Tests that need the worker call start_threads() themselves; without it, queued commands stay
  // in the queue where a test can pop them.
  std::unique_ptr<TalmStartup> start() {
    auto talm = std::make_unique<TalmStartup>(dir.path(), backend);
    talm->restore_last_tuning();
    return talm;
  }
  std::filesystem::path tuning_file() const { return dir.path() / "last_tuning.json"; }
};

TEST(StartupRestore, FirstStartPlaysEqualTemperamentWithoutGlidesOrPorts) {
  StartupRig rig;
  auto talm = rig.start();
  const Engine& engine = talm->engine;
  EXPECT_EQ(engine.tuning.get_mode_name(), "Eigendefinert");
  EXPECT_TRUE(engine.tuning.is_custom_mode());
  EXPECT_EQ(targets_of(engine), equal_steps());
  EXPECT_FALSE(engine.FLUX_ENABLED);
  // The glide time of a start without a file. A file that exists but holds no usable flux_time
  // gives 800 ms instead, as the table of malformed records below expects.
  EXPECT_EQ(engine.FLUX_TIME_MS, 1500.0);
  EXPECT_EQ(engine.tuning.get_a4_hz(), 440.0);
  talm->queue_saved_ports();
  // Nothing has been saved in this folder, so there is no port to ask for.
  EXPECT_TRUE(talm->engine.midi_cmd_q.empty());
  for (const char* folder : {"presets", "tunings", "midi_binding_presets"}) {
    EXPECT_TRUE(std::filesystem::is_directory(rig.dir.path() / folder)) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(rig.tuning_file())) << "the restore saves nothing";
}

TEST(StartupRestore, ASavedTemperamentComesBackWithItsNameAndTheFileKeepsIt) {
  StartupRig rig;
  const auto* table = TEMPERAMENTS().find("Werckmeister III");
  ASSERT_NE(table, nullptr);
  // Most values differ from those of a first start, so a key the restore skipped would show.
  // flux_time is in seconds in the file and in milliseconds in the engine: 0.25 here must become
  // 250.0 below. flux_enabled is set to true although the engine is expected to come up with
  // glides off.
  Json saved = {{"mode", "Werckmeister III"},
                {"tonic", "D"},
                {"custom_intervals", std::vector<double>(table->begin(), table->end())},
                {"a4_hz", 442.0},
                {"preset_name", "Werckmeister III"},
                {"flux_enabled", true},
                {"flux_time", 0.25},
                {"lock_lowest_bass", true},
                {"snap_back_enabled", true}};
  write_file(rig.tuning_file(), saved.dump(2));
  auto talm = rig.start();
  const Engine& engine = talm->engine;
  EXPECT_EQ(engine.tuning.get_mode_name(), "Werckmeister III");
  EXPECT_EQ(targets_of(engine), std::vector<double>(table->begin(), table->end()));
  EXPECT_EQ(engine.state.get_current_tonic(), "D");
  EXPECT_EQ(engine.tuning.get_a4_hz(), 442.0);
  EXPECT_EQ(engine.tuning.get_loaded_preset_name(), "Werckmeister III");
  EXPECT_EQ(engine.FLUX_TIME_MS, 250.0);
  EXPECT_TRUE(engine.LOCK_LOWEST_BASS);
  EXPECT_TRUE(engine.SNAP_BACK_ENABLED);
  // Fixed targets play without glides and without strict consonance.
  EXPECT_FALSE(engine.FLUX_ENABLED);
  EXPECT_FALSE(engine.state.hyper_tuning_total());

  // The window is declared after talm and so is destroyed before it. That is why it is detached
  // again below: talm must not keep a pointer to it.
  testing::RecordingGui window;
  talm->set_window(&window);
  refresh_mode_label(talm->engine);
  EXPECT_NE(window.mode_label().find("Werckmeister III"), std::string::npos) << window.mode_label();
  talm->set_window(nullptr);
  // The whole file is compared, so neither the restore nor the label refresh may drop, add,
  // reorder or correct a key. In particular flux_enabled stays true in the file while the engine
  // plays without glides.
  EXPECT_EQ(read_json(rig.tuning_file()), saved);
}

// Each way of choosing a tuning, chosen, and found again at the next start
// with the same name, targets and label.
TEST(StartupRestore, EveryChosenTuningComesBackAfterARestart) {
  struct Case {
    const char* what;
    std::function<void(Engine&)> choose;
    bool fixed = true;  // automatic modes choose their targets as they play
  };
  // Apart from the first, each value lies 2 to 16 cents from its equal step, for example 386
  // against 400. A restore that fell back to equal steps could not pass as the edited tuning.
  const std::vector<double> edited = {0, 90, 204, 294, 386, 498, 590, 702, 792, 884, 996, 1088};
  const Case cases[] = {
      {"temperament", [](Engine& e) { select_temperament(e, "Werckmeister III", nullptr); }},
      {"natural", [](Engine& e) { reset_custom_intervals(e, nullptr); }},
      {"custom", [&](Engine& e) { apply_custom_intervals(e, edited, nullptr); }},
      {"12TET", [](Engine& e) { temper_intervals_12tet(e, nullptr); }},
      {"Groven", [](Engine& e) { activate_groven_auto(e, nullptr); }, false},
      {"mild", [](Engine& e) { activate_harm_min(e, nullptr); }, false},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that no tuning saved by the case before can be the one
    // restored.
    StartupRig rig;
    std::string mode;
    std::vector<double> targets;
    {
      // This first object lives only to the end of the block. There is no explicit flush: the
      // choice has to be in the file by the time the object has been destroyed, because the next
      // start reads it from there.
      auto talm = rig.start();
      c.choose(talm->engine);
      mode = talm->engine.tuning.get_mode_name();
      // Copied out now, since the engine they belong to is gone when they are compared.
      targets = targets_of(talm->engine);
    }
    auto again = rig.start();
    EXPECT_EQ(again->engine.tuning.get_mode_name(), mode) << c.what;
    // For the automatic modes the name alone is compared; their targets depend on what is played.
    if (c.fixed) {
      EXPECT_EQ(targets_of(again->engine), targets) << c.what;
    }
  }
}

// Targets moved away from a named tuning's own are told apart after a
// restart too, while "mode" keeps the bare name that older files have.
TEST(StartupRestore, AnEditedTuningStillSaysSoAfterARestart) {
  const auto* table = TEMPERAMENTS().find("Werckmeister III");
  ASSERT_NE(table, nullptr);
  const std::vector<double> own(table->begin(), table->end());
  std::vector<double> moved = own;
  // One target out of twelve is enough to make a tuning an edited one. The other eleven stay equal
  // to the temperament's own.
  moved[4] += 12.3;
  // prepare leaves a last_tuning.json in the rig's folder, through a running engine or written by
  // hand, and edited is what the next start must conclude from that file.
  struct Case {
    const char* what;
    std::function<void(StartupRig&)> prepare;
    bool edited;
  };
  const Case cases[] = {
      {"edited with the sliders",
       [&](StartupRig& rig) {
         // talm is local to the lambda, so the first run has ended before the test starts the
         // second one.
         auto talm = rig.start();
         select_temperament(talm->engine, "Werckmeister III", nullptr);
         apply_custom_intervals_realtime(talm->engine, moved);
       },
       true},
      {"an older file with other targets",
       [&](StartupRig& rig) {
         // This record carries no mark of an edit. The restore can only tell by comparing the
         // saved targets with the temperament's own, so this case and the next differ in nothing
         // but moved against own.
         write_file(rig.tuning_file(),
                    Json{{"mode", "Werckmeister III"}, {"custom_intervals", moved}}.dump());
       },
       true},
      {"an older file with the temperament's own targets",
       [&](StartupRig& rig) {
         write_file(rig.tuning_file(),
                    Json{{"mode", "Werckmeister III"}, {"custom_intervals", own}}.dump());
       },
       false},
      {"a loaded file, edited",
       [&](StartupRig& rig) {
         // The loaded tuning is judged against the targets of its own file. Its name is not in the
         // older files' vocabulary, so the check on "mode" below expects "Eigendefinert" for it.
         const auto path = rig.dir.path() / "mi_stemming.json";
         write_file(path, Json{{"targets_cents", own}}.dump());
         auto talm = rig.start();
         load_tuning_file_into_engine(talm->engine, path, nullptr);
         apply_custom_intervals_realtime(talm->engine, moved);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartupRig rig;
    c.prepare(rig);
    auto again = rig.start();
    EXPECT_EQ(again->engine.tuning.targets_edited(), c.edited);
    // Two outcomes are allowed: the bare temperament name when the engine carries that name, and
    // "Eigendefinert" for any other. The edit mark must not leak into "mode" in either case.
    EXPECT_EQ(read_json(rig.tuning_file())["mode"],
              again->engine.tuning.get_mode_name() == "Werckmeister III" ? "Werckmeister III"
                                                                         : "Eigendefinert");
    testing::RecordingGui window;
    again->set_window(&window);
    refresh_mode_label(again->engine);
    again->set_window(nullptr);
    // The mark may open the brackets, "(endra", or close a longer bracketed text, ", endra)".
    // Either counts as marked, and an unedited tuning must show neither.
    EXPECT_EQ(window.mode_label().find("(endra") != std::string::npos ||
                  window.mode_label().find(", endra)") != std::string::npos,
              c.edited)
        << window.mode_label();
  }
}

TEST(StartupRestore, NaturalHarmonicTuningIsLabelledInTheLanguageShown) {
  StartupRig rig;
  {
    auto talm = rig.start();
    reset_custom_intervals(talm->engine, nullptr);
  }
  auto again = rig.start();
  testing::RecordingGui window;
  again->set_window(&window);
  // The same restored engine gives both labels: the text is chosen when the label is refreshed,
  // not when the tuning is saved or restored.
  for (const auto& [language, label] : {std::pair{"nn", "Naturleg harmonisk stemming"},
                                        std::pair{"en", "Natural Harmonic Tuning"}}) {
    set_language(language);
    refresh_mode_label(again->engine);
    EXPECT_NE(window.mode_label().find(label), std::string::npos) << window.mode_label();
  }
  // The language is set for the whole process, not for one rig. Other tests here look for
  // Norwegian text in labels and status lines, so it is put back.
  set_language("nn");
  again->set_window(nullptr);
}

// Records that cannot be restored as they stand, and what start-up makes of them.
TEST(StartupRestore, MalformedOrFailingRecordsFallBackToSafeValues) {
  // file is the exact text written to last_tuning.json, and the rest is what the engine must hold
  // after the restore. An empty notice means that no start notice at all may appear.
  struct Case {
    const char* what;
    std::string file;
    std::string mode;
    double a4;
    double flux_time_ms;
    bool custom_mode;
    std::string notice = {};  // what the start notice names, for a refused number
  };
  // In this table 440.0 and 800.0 stand for the fallbacks when a value is absent or refused.
  // Numbers out of range are refused with a notice, while intervals of the wrong shape and values
  // of the wrong kind fall back silently. The record with several wrong kinds shows both: "loud"
  // and "yes" pass without a word, and the one notice names flux_time -3. The glide time 1e308 is
  // a finite double, but a thousand times that, as milliseconds, would be infinite. A valid
  // flux_time of 2 becomes 2000 ms.
  const std::vector<Case> cases = {
      {"intervals of the wrong length",
       R"j({"mode": "Meantone", "custom_intervals": [0, 100, 200]})j", "Eigendefinert", 440.0,
       800.0, true},
      {"an interval that is not a number",
       R"j({"mode": "Meantone", "custom_intervals": [0,1,2,3,4,5,6,7,8,9,10,"x"]})j",
       "Eigendefinert", 440.0, 800.0, true},
      {"A4 above the range", R"j({"mode": "Eigendefinert", "a4_hz": 1000})j", "Eigendefinert",
       440.0, 800.0, true, "last_tuning.json: a4_hz 1000 "},
      {"A4 below the range", R"j({"a4_hz": 12.5})j", "Eigendefinert", 440.0, 800.0, true,
       "last_tuning.json: a4_hz 12.5 "},
      {"a glide time beyond the range", R"j({"flux_time": 1e308})j", "Eigendefinert", 440.0, 800.0,
       true, "last_tuning.json: flux_time 1e+308 "},
      {"A4 and glide time of the wrong kinds",
       R"j({"mode": 7, "a4_hz": "loud", "flux_time": -3, "flux_enabled": "yes"})j", "Eigendefinert",
       440.0, 800.0, true, "last_tuning.json: flux_time -3 "},
      {"a saved mode without intervals", R"j({"mode": "12TET (temperert)", "flux_time": 2})j",
       "12TET (temperert)", 440.0, 2000.0, true},
      {"Groven", R"j({"mode": "Groven", "tonic": "G"})j", "Groven", 440.0, 800.0, false},
      {"strict consonance", R"j({"mode": "Streng Konsonans"})j", "Streng Konsonans", 440.0, 800.0,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartupRig rig;
    write_file(rig.tuning_file(), c.file);
    auto talm = rig.start();
    const Engine& engine = talm->engine;
    EXPECT_EQ(engine.tuning.get_mode_name(), c.mode);
    EXPECT_EQ(engine.tuning.get_a4_hz(), c.a4);
    EXPECT_EQ(engine.FLUX_TIME_MS, c.flux_time_ms);
    EXPECT_EQ(engine.tuning.is_custom_mode(), c.custom_mode);
    // Each record expected in custom mode here lacks twelve usable intervals, so equal steps are
    // what remains, even where the mode name is kept, as for "12TET (temperert)". Automatic modes
    // are left out, since they choose their own targets.
    if (c.custom_mode) {
      EXPECT_EQ(targets_of(engine), equal_steps());
    }
    // A refused value stays in the file as the user left it; the fallback lives in the engine
    // alone.
    EXPECT_EQ(read_text(rig.tuning_file()), c.file) << "the restore saves nothing";
    if (c.notice.empty()) {
      EXPECT_EQ(talm->start_notices(), std::vector<std::string>{});
    } else {
      // An ASSERT, because the next line reads element 0 and must not run on an empty list.
      ASSERT_EQ(talm->start_notices().size(), 1u);
      // rfind with position 0 can match at the very start only, so this asks whether the notice
      // begins with the text. The space that ends each expected text keeps "1000 " from matching a
      // longer number such as 10000.
      EXPECT_EQ(talm->start_notices()[0].rfind(c.notice, 0), 0u) << talm->start_notices()[0];
    }
  }
}

TEST(StartupRestore, ACorruptFileIsKeptAndTalmStartsAsTheFirstTime) {
  StartupRig rig;
  // An object cut off after its first key, as text that no JSON parser accepts.
  write_file(rig.tuning_file(), "{\"mode\": ");
  auto talm = rig.start();
  EXPECT_EQ(talm->engine.tuning.get_mode_name(), "Eigendefinert");
  EXPECT_FALSE(talm->engine.FLUX_ENABLED);
  // The unreadable text is kept byte for byte beside the original name, so nothing the user had is
  // lost when a new record is saved.
  EXPECT_EQ(read_text(rig.dir.path() / "last_tuning.json.corrupt"), "{\"mode\": ");
  ASSERT_EQ(talm->start_notices().size(), 1u);
  // The space after the name matters: it tells the original file's name from
  // "last_tuning.json.corrupt", which the same notice must mention as well.
  EXPECT_EQ(talm->start_notices()[0].rfind("last_tuning.json ", 0), 0u);
  EXPECT_NE(talm->start_notices()[0].find("last_tuning.json.corrupt"), std::string::npos);
}

TEST(StartupSettings, EachSettingIsSavedAtOnceWithTheOtherKeysKept) {
  StartupRig rig;
  // The three switches are stored as false and the glide time as 0.8, the opposite of or different
  // from what the test sets, so each save can be seen. The mode, tonic and A4 are there to show
  // that a save of one key leaves the others alone.
  write_file(rig.tuning_file(),
             R"({"mode": "Meantone", "tonic": "F", "custom_intervals": null, "a4_hz": 441.0,
                 "preset_name": null, "flux_enabled": false, "flux_time": 0.8,
                 "lock_lowest_bass": false, "snap_back_enabled": false})");
  auto talm = rig.start();
  talm->start_threads();
  talm->set_snap_back(true);
  talm->toggle_lock_bass(true);
  talm->toggle_flux(true);
  talm->update_flux_time(1200.0);
  // The glide manager counts in seconds and the setter takes milliseconds: 1200.0 becomes 1.2, the
  // same unit as in the file.
  EXPECT_EQ(talm->flux()->duration_seconds(), 1.2);
  // Saves are queued for a writer, so the file is read only after flush() has reported that they
  // are done.
  ASSERT_TRUE(talm->prefs.flush());
  Json file = read_json(rig.tuning_file());
  EXPECT_EQ(file["mode"], "Meantone");
  EXPECT_EQ(file["tonic"], "F");
  EXPECT_EQ(file["a4_hz"], 441.0);
  EXPECT_EQ(file["snap_back_enabled"], true);
  EXPECT_EQ(file["lock_lowest_bass"], true);
  EXPECT_EQ(file["flux_enabled"], true);
  EXPECT_EQ(file["flux_time"], 1.2);

  // Both refusals must leave no trace: A4 becomes 460 from the next valid call, and flux_time is
  // still 1.2 at the end of the test. The glide time is just past its limit, at 10001 ms.
  EXPECT_EQ(talm->set_a4_and_shift(600.0), std::nullopt);
  EXPECT_FALSE(talm->update_flux_time(10001.0));
  // Returns the accepted value at once, before the engine has taken it over. That is why the test
  // then waits for the file and does not read the engine straight away.
  EXPECT_EQ(talm->set_a4_and_shift(460.0), 460.0);
  talm->on_tonic_changed("A");
  // With the worker running, the worker makes the A4 change.
  EXPECT_TRUE(wait_until([&] { return read_json(rig.tuning_file())["a4_hz"] == 460.0; }));
  // Safe to compare here because the saved 460 has been seen in the file, which the worker's
  // change leads to.
  EXPECT_EQ(talm->engine.tuning.get_a4_hz(), 460.0);
  // The tonic is a save of its own, and waiting for the A4 value says nothing about it, so the
  // queue is flushed again.
  ASSERT_TRUE(talm->prefs.flush());
  file = read_json(rig.tuning_file());
  EXPECT_EQ(file["tonic"], "A");
  EXPECT_EQ(file["mode"], "Meantone");
  EXPECT_EQ(file["flux_time"], 1.2);
  EXPECT_EQ(talm->engine.state.get_current_tonic(), "A");
}

TEST(StartupSettings, WithoutAFileTheSwitchesActButOnlyTonicAndA4Write) {
  StartupRig rig;
  auto talm = rig.start();
  talm->toggle_lock_bass(true);
  talm->set_snap_back(true);
  talm->toggle_flux(true);
  talm->update_flux_time(300.0);
  EXPECT_TRUE(talm->engine.LOCK_LOWEST_BASS);
  EXPECT_TRUE(talm->engine.SNAP_BACK_ENABLED);
  EXPECT_EQ(talm->engine.FLUX_TIME_MS, 300.0);
  // Flushed first, so that a missing file means nothing was written and not that a write was still
  // waiting.
  ASSERT_TRUE(talm->prefs.flush());
  EXPECT_FALSE(std::filesystem::exists(rig.tuning_file()));

  talm->on_tonic_changed("E");
  ASSERT_TRUE(talm->prefs.flush());
  // The first write makes a full record from the engine's current state, with the mode and A4 next
  // to the tonic that caused it.
  const Json file = read_json(rig.tuning_file());
  EXPECT_EQ(file["mode"], "Eigendefinert");
  EXPECT_EQ(file["tonic"], "E");
  EXPECT_EQ(file["a4_hz"], 440.0);
}

TEST(StartupPorts, ConnectQueuesForTheWorkerAndRefusesAnEmptyName) {
  StartupRig rig;
  auto talm = rig.start();
  // Compared through the same message lookup as the program uses, so the expectation does not
  // depend on the language that is set.
  EXPECT_EQ(talm->connect_in(""),
            (std::pair<bool, std::string>{false, _("midi_no_input_selected")}));
  EXPECT_EQ(talm->connect_out(""),
            (std::pair<bool, std::string>{false, _("midi_no_output_selected")}));
  EXPECT_TRUE(talm->engine.midi_cmd_q.empty());
  // True means queued, not opened: this rig's backend has no input called "Keys", and no thread is
  // running to try it. The opening itself is reported later by the worker, as a status event.
  EXPECT_EQ(talm->connect_in("Keys"), (std::pair<bool, std::string>{true, "Keys"}));
  const auto command = talm->engine.midi_cmd_q.try_pop();
  ASSERT_TRUE(command);
  // The comparison covers both the kind of command and the port name, so an output command for
  // "Keys" would fail.
  EXPECT_EQ(*command, PortCommand(OpenInputCommand{"Keys"}));
}

TEST(StartupPorts, SavedVirtualPortsOpenOnlyWhenOffered) {
  for (const bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "offered" : "not offered");
    StartupRig rig;
    write_file(rig.dir.path() / "midi_ports.json",
               R"({"in": "Talm In", "out": "Synth", "active_inputs": ["Talm In", "Keys"],
                   "active_outputs": ["Synth"]})");
    auto talm = rig.start();
    // "Keys" is both saved and asked for, and must be queued once. "Pads" is only asked for and
    // comes after the saved inputs.
    talm->queue_saved_ports({"Keys", "Pads"}, {}, offered);
    std::vector<PortCommand> queued;
    while (auto command = talm->engine.midi_cmd_q.try_pop()) queued.push_back(*command);
    // Inputs come before outputs, each in saved order. When virtual ports are offered, "Talm In"
    // is kept and "Talm MPE Out" is added although the file does not name it. When they are not,
    // the saved "Talm In" is dropped and the ordinary ports still open.
    const std::vector<PortCommand> expected =
        offered ? std::vector<PortCommand>{OpenInputCommand{"Talm In"}, OpenInputCommand{"Keys"},
                                           OpenInputCommand{"Pads"}, OpenOutputCommand{"Synth"},
                                           OpenOutputCommand{"Talm MPE Out"}}
                : std::vector<PortCommand>{OpenInputCommand{"Keys"}, OpenInputCommand{"Pads"},
                                           OpenOutputCommand{"Synth"}};
    EXPECT_EQ(queued, expected);
  }
}

TEST(StartupPorts, AFailedOpeningIsShownAsAnErrorAndRefreshesThePortDisplays) {
  StartupRig rig;
  // "Keys" is the one input that exists, so the second request below is bound to fail.
  rig.backend->add_input("Keys");
  auto talm = rig.start();
  testing::RecordingGui window;
  talm->set_window(&window);
  talm->start_threads();
  talm->connect_in("Keys");
  talm->connect_in("Missing");
  // The refresh belongs to the failed opening, which is the second command. By the time it arrives
  // the statuses of both openings must be there, so they can be counted without another wait.
  ASSERT_TRUE(
      wait_until([&] { return !window.events_of(EventKind::refresh_midi_inputs).empty(); }));
  const auto statuses = window.events_of(EventKind::status);
  ASSERT_EQ(statuses.size(), 2u);
  // The first status must not begin with the error mark and the second must, which also shows that
  // the two commands were carried out in the order they were asked for.
  EXPECT_EQ(statuses[0].text.rfind("FEIL:", 0), std::string::npos) << statuses[0].text;
  EXPECT_EQ(statuses[1].text.rfind("FEIL: INN: ", 0), 0u) << statuses[1].text;
  // The threads are ended before the window is detached, since they send events to it. The window
  // is also destroyed before talm, so both steps have to come before the end of the test.
  talm->shutdown();
  talm->set_window(nullptr);
}

TEST(StartupShutdown, TheOpenPortsAreSilencedClosedAndOpenedAgainInOrder) {
  StartupRig rig;
  auto a = rig.backend->add_output("A");
  auto b = rig.backend->add_output("B");
  auto keys = rig.backend->add_input("Keys");
  {
    auto talm = rig.start();
    talm->start_threads();
    talm->connect_in("Keys");
    talm->connect_out("A");
    talm->connect_out("B");
    // Both outputs must be open before the pedal is pressed, or the second one might miss it and
    // have nothing to lift.
    ASSERT_TRUE(wait_until([&] { return talm->engine.ports.get_active_outputs().size() == 2; }));
    // Controller 64 is the sustain pedal, and 127 is fully down. It is left down on purpose for
    // the shutdown to release.
    keys->push(MidiMessage::control_change(1, 64, 127));
    ASSERT_TRUE(wait_until([&] { return !testing::pedal_down_after(b->sent()).empty(); }));
    talm->shutdown();
    talm->shutdown();  // a second shutdown changes nothing
    EXPECT_TRUE(talm->engine.ports.get_active_outputs().empty());
  }
  for (const auto& port : {a, b}) {
    const auto controls = testing::of_kind(port->sent(), MidiKind::control_change);
    // Controller 123 is All Notes Off. Exactly 16 are expected, one for each MIDI channel, so the
    // count would also catch a second shutdown() or the destructor silencing the port again.
    int all_notes_off = 0;
    for (const auto& m : controls) all_notes_off += m.control() == 123 ? 1 : 0;
    EXPECT_EQ(all_notes_off, 16) << port->name();
    EXPECT_TRUE(testing::pedal_down_after(port->sent()).empty()) << port->name();
    EXPECT_TRUE(port->is_closed());
  }
  // The ports were already closed when shutdown() returned, yet the file lists them. The lists
  // therefore have to be taken before the closing; taken after it, they would be empty and the
  // next start would open nothing.
  const Json ports = read_json(rig.dir.path() / "midi_ports.json");
  EXPECT_EQ(ports["out"], "A");
  EXPECT_EQ(ports["in"], "Keys");
  EXPECT_EQ(ports["active_outputs"], Json::array({"A", "B"}));
  EXPECT_EQ(ports["active_inputs"], Json::array({"Keys"}));

  // "Keys" and "A" each stand twice in the file, as the single port and in the active list, and
  // must still be queued once.
  auto again = rig.start();
  again->queue_saved_ports();
  std::vector<PortCommand> queued;
  while (auto command = again->engine.midi_cmd_q.try_pop()) queued.push_back(*command);
  EXPECT_EQ(queued, (std::vector<PortCommand>{OpenInputCommand{"Keys"}, OpenOutputCommand{"A"},
                                              OpenOutputCommand{"B"}}));
}

TEST(StartupShutdown, APauseLeavesNothingSoundingAndNoPedalDown) {
  StartupRig rig;
  auto synth = rig.backend->add_output("Synth");
  auto keys = rig.backend->add_input("Keys");
  auto talm = rig.start();
  talm->start_threads();
  talm->connect_in("Keys");
  talm->connect_out("Synth");
  // The MPE set-up is sent when an output opens. Waiting for it makes sure the output is there
  // before the first key is played.
  ASSERT_TRUE(wait_until([&] { return synth->sent().size() >= testing::MPE_SETUP_MESSAGES; }));
  // Two notes sound in two ways: 60 has its key down, while 64 has been released and is held by
  // the pedal alone. Silencing must handle both.
  keys->push(MidiMessage::note_on(1, 60, 100));
  keys->push(MidiMessage::control_change(1, 64, 127));
  keys->push(MidiMessage::note_on(1, 64, 100));
  keys->push(MidiMessage::note_off(1, 64, 0));
  ASSERT_TRUE(wait_until([&] { return testing::sounding_after(synth->sent()).size() == 2; }));

  // The result is checked with no waiting, so the messages have to be out when the call returns:
  // after it, a suspended machine could not send them.
  talm->silence_before_suspend();
  EXPECT_TRUE(testing::sounding_after(synth->sent()).empty());
  EXPECT_TRUE(testing::pedal_down_after(synth->sent()).empty());
  talm->shutdown();
}

// Quitting ends every note with a note-off of its own, the reference notes
// too: a synthesiser that ignores All Notes Off would otherwise hold them.
TEST(StartupShutdown, PlayedAndReferenceNotesEachGetANoteOffBeforeTheChannelsAreSilenced) {
  StartupRig rig;
  auto synth = rig.backend->add_output("Synth");
  auto keys = rig.backend->add_input("Keys");
  auto talm = rig.start();
  talm->start_threads();
  talm->connect_in("Keys");
  talm->connect_out("Synth");
  ASSERT_TRUE(wait_until([&] { return synth->sent().size() >= testing::MPE_SETUP_MESSAGES; }));
  keys->push(MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until([&] { return testing::sounding_after(synth->sent()).size() == 1; }));
  talm->reference_notes.play_reference_note(69, 60'000);
  // A set of channel and note pairs, taken before the shutdown as the list of what has to be
  // ended: the played key and the reference note.
  const auto sounding = testing::sounding_after(synth->sent());
  ASSERT_EQ(sounding.size(), 2U);
  // Drops what was sent so far, so that the messages examined below all come from the shutdown.
  synth->clear();

  talm->shutdown();
  const auto sent = synth->sent();
  // Finds the first All Sound Off (120) or All Notes Off (123). Only note-offs before this point
  // count, since those after it would come too late to show that each note was ended by itself.
  const auto first_channel_wide = std::find_if(sent.begin(), sent.end(), [](const auto& m) {
    return m.kind() == MidiKind::control_change && (m.control() == 120 || m.control() == 123);
  });
  ASSERT_NE(first_channel_wide, sent.end());
  const auto note_offs = testing::of_kind(
      std::vector<MidiMessage>(sent.begin(), first_channel_wide), MidiKind::note_off);
  // Compared as pairs, so a note-off on the wrong channel, or for a note that was not sounding,
  // fails the test. The same note-off sent twice would not.
  std::set<std::pair<int, int>> ended;
  for (const auto& m : note_offs) ended.insert({m.channel(), m.note()});
  EXPECT_EQ(ended, sounding);
  EXPECT_TRUE(talm->reference_notes.sounding().empty());
}

TEST(StartupShutdown, AThreadStuckInASendIsLeftBehindAndTheOtherOutputsAreSilenced) {
  StartupRig rig;
  auto stuck = rig.backend->add_output("Stuck");
  auto other = rig.backend->add_output("Other");
  auto keys = rig.backend->add_input("Keys");
  auto talm = rig.start();
  talm->start_threads();
  talm->connect_in("Keys");
  talm->connect_out("Stuck");
  talm->connect_out("Other");
  // Each output gets its own MPE set-up, the second one too.
  ASSERT_TRUE(wait_until([&] {
    return stuck->sent().size() >= testing::MPE_SETUP_MESSAGES &&
           other->sent().size() >= testing::MPE_SETUP_MESSAGES;
  }));
  // Held back after the set-up has gone through, so the send that blocks is the one for the key
  // pressed next.
  stuck->hold_sends(true);
  keys->push(MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until([&] { return stuck->sends_waiting() == 1; }));  // the worker hangs
  // Clears the set-up messages, leaving the counts below to what the shutdown sends.
  other->clear();

  // The worker cannot end while its send is held. The shutdown must stop waiting for it and go on
  // to the other output, all within two seconds.
  const auto start = std::chrono::steady_clock::now();
  talm->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(talm->threads_left_behind());
  // Each of the two messages is due on all 16 channels. At least 16 is asked for, not exactly 16,
  // so a repeated message is accepted here.
  int all_notes_off = 0;
  int all_sound_off = 0;
  for (const auto& m : testing::of_kind(other->sent(), MidiKind::control_change)) {
    all_notes_off += m.control() == 123 ? 1 : 0;
    all_sound_off += m.control() == 120 ? 1 : 0;
  }
  EXPECT_GE(all_notes_off, 16);
  EXPECT_GE(all_sound_off, 16);
  EXPECT_TRUE(other->is_closed());
  // The worker still uses the engine when it wakes: it is kept for it.
  stuck->hold_sends(false);
  // release() gives up ownership, so the end of the test does not destroy the engine while the
  // worker may still be coming out of its send.
  keep_for_stuck_threads(talm.release());
}

// Talm may end without destroying its objects (a thread left behind): the
// saves still queued for the disk are written by the shutdown itself.
TEST(StartupShutdown, SavesStillQueuedForTheDiskAreWrittenBeforeItEnds) {
  StartupRig rig;
  auto talm = rig.start();
  {
    // Holds the writer up, so that both changes below are still waiting when they are made and
    // cannot reach the disk early.
    testing::BlockedWriter blocked(talm->prefs.writer());
    // A4 goes first: without a file a glide time alone writes nothing, as an earlier test shows.
    // The record queued here is what the glide time is then added to, though it is not on the disk
    // yet.
    talm->set_a4_and_shift(446.0);
    talm->update_flux_time(2000.0);
    blocked.release();
    talm->shutdown();
    // Read while talm still exists, so the writing cannot be the work of its destructor.
    const Json saved = read_json(rig.tuning_file());
    EXPECT_EQ(saved["a4_hz"], 446.0);
    EXPECT_EQ(saved["flux_time"], 2.0);
  }
}

// tuning is the tuning option, empty when it was not given. In that case the saved mode has to
// survive the change of tonic.
struct TonicOptionCase {
  const char* saved_mode;
  std::optional<std::string> tuning;
  const char* expected_mode;
};

TEST(StartupOptions, TheTonicOptionChangesOnlyTheTonic) {
  const TonicOptionCase cases[] = {
      {"Werckmeister III", std::nullopt, "Werckmeister III"},
      {"Groven", std::nullopt, "Groven"},
      {"Eigendefinert", std::string("Groven"), "Groven"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.saved_mode);
    StartupRig rig;
    const auto* table = TEMPERAMENTS().find("Werckmeister III");
    ASSERT_NE(table, nullptr);
    Json saved = {{"mode", c.saved_mode},
                  {"tonic", "C"},
                  {"custom_intervals", std::vector<double>(table->begin(), table->end())},
                  {"a4_hz", 440.0}};
    write_file(rig.tuning_file(), saved.dump(2));
    auto talm = rig.start();
    // The last argument, A4, is not given either, so the tonic is the one option common to all
    // three cases.
    apply_tuning_options(talm->engine, c.tuning, std::string("D"), std::nullopt);
    EXPECT_EQ(talm->engine.tuning.get_mode_name(), c.expected_mode);
    EXPECT_EQ(talm->engine.state.get_current_tonic(), "D");
    ASSERT_TRUE(talm->prefs.flush());
    const Json file = read_json(rig.tuning_file());
    EXPECT_EQ(file["mode"], c.expected_mode);
    EXPECT_EQ(file["tonic"], "D");
    // Leaves the Werckmeister case, where the targets must be the saved ones. Groven chooses its
    // own, saved or given. The wrapping in std::string makes the comparison one of text and not of
    // pointers.
    if (!c.tuning && std::string(c.saved_mode) != "Groven") {
      EXPECT_EQ(targets_of(talm->engine), std::vector<double>(table->begin(), table->end()));
    }
  }
}

}  // namespace
}  // namespace talm

namespace talm {
namespace {

TEST(StartupRelay, OneRelaySystemOnRF1LockedToARestoredTonic) {
  StartupRig rig;
  write_file(rig.tuning_file(), R"({"mode": "Groven", "tonic": "E"})");
  auto talm = rig.start();
  // Compares addresses: the engine must use the very relay that talm owns, or a lock set on one
  // would not reach the other.
  EXPECT_EQ(talm->engine.state.get_field_relay_system(), &talm->relay());
  // E allows RF5, RF4, RF6: the lock makes E's field active at once.
  EXPECT_EQ(talm->relay().get_allowed_fields(),
            (std::vector<PitchField>{PitchField::RF5, PitchField::RF4, PitchField::RF6}));
  EXPECT_EQ(talm->relay().get_active_field(), PitchField::RF5);

  // The contrast case, in an empty folder: with no saved tonic the relay starts in RF1 and is free
  // to move.
  StartupRig fresh;
  auto first = fresh.start();
  EXPECT_EQ(first->relay().get_active_field(), PitchField::RF1);
  EXPECT_FALSE(first->relay().is_tonic_locked());
}

TEST(StartupRelay, TheTimingThreadCompletesAChangeThatReachesTheLabelAndTheListener) {
  StartupRig rig;
  write_file(rig.tuning_file(), R"({"mode": "Groven"})");
  auto talm = rig.start();
  testing::RecordingGui window;
  talm->set_window(&window);
  // Atomic because the listener runs on the timing thread while the test reads the count from its
  // own.
  std::atomic<int> heard{0};
  // Counts the one change expected, RF1 to RF2. Any other change is ignored, so it can neither end
  // the wait early nor push the count past 1.
  talm->set_field_change_listener([&](std::optional<PitchField> from, PitchField to) {
    if (from == PitchField::RF1 && to == PitchField::RF2) ++heard;
  });
  talm->start_threads();

  // B3 D4 F#4, then F#4 released: the timing thread moves the field to RF2.
  FieldRelaySystem& relay = talm->relay();
  for (int note : {59, 62, 66}) relay.note_on(note, relay.now());
  relay.note_off(66, relay.now());
  ASSERT_TRUE(wait_until([&] { return heard.load() == 1; }));
  // Read without a further wait, so the label must already be updated when the listener is called.
  EXPECT_NE(window.mode_label().find("G-dur / E-moll"), std::string::npos) << window.mode_label();

  // Ends the timing thread first. The window and the counter it reaches through the listener are
  // destroyed before talm is.
  talm->shutdown();
  talm->set_window(nullptr);
}

TEST(StartupRelay, TonicChangeLocksTheRelayAndIsSaved) {
  StartupRig rig;
  write_file(rig.tuning_file(), R"({"mode": "Groven"})");
  auto talm = rig.start();
  talm->on_tonic_changed("D");
  // No thread has been started, so the field must have moved within the call itself. D gives RF3
  // here, as E gave RF5 above.
  EXPECT_EQ(talm->relay().get_active_field(), PitchField::RF3);
  EXPECT_EQ(talm->engine.pitch_field.get(), "D-dur");
  ASSERT_TRUE(talm->prefs.flush());
  EXPECT_EQ(read_json(rig.tuning_file())["tonic"], "D");
  // No tonic lifts the lock and also clears the pitch field shown, so the name of the old tonic
  // does not linger.
  talm->on_tonic_changed(std::nullopt);
  EXPECT_FALSE(talm->relay().is_tonic_locked());
  EXPECT_EQ(talm->engine.pitch_field.get(), std::nullopt);
}

TEST(StartupRelay, VotingTraceReachesStandardOutputOnlyInDebugMode) {
  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    // Set before the rig starts and valid for the whole process, which is why it is switched off
    // again after the loop.
    set_log_debug_mode(debug);
    StartupRig rig;
    auto talm = rig.start();
    FieldRelaySystem& relay = talm->relay();
    ::testing::internal::CaptureStdout();
    // Six Cs vote for RF1 well past the margin: the voting decides at once.
    for (int note : {36, 48, 60, 72, 84, 96}) relay.note_on(note, relay.now());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // One comparison for both rounds: the trace must be there with debug mode on and absent with
    // it off.
    EXPECT_EQ(out.find("FELTRØYSTING: - -> RF1") != std::string::npos, debug) << out;
  }
  set_log_debug_mode(false);
}

}  // namespace
}  // namespace talm
