// The options of the talm program.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/console_commands.h"
#include "app/options.h"
#include "engine/mode_activation.h"
#include "engine/reference_notes.h"
#include "groven/field_relay_system.h"
#include "support/test_support.h"
#include "synth/synth_settings.h"

namespace talm {
namespace {

// Three separate parses, each from a fresh result. The first mixes "--option value" with
// "--option=value" and repeats --in and --out, whose values must be kept in the order given,
// because the expected lists are compared element by element.
TEST(CommandLineParse, ReadsEveryOptionInBothSpellings) {
  const CommandLine options = parse_command_line({"--headless", "--data-dir=/tmp/t", "--midi-api",
                                                  "JACK", "--in", "keyboard:out", "--out=synth:in",
                                                  "--in", "Pads", "--out", "B", "--virtual-ports"});
  EXPECT_TRUE(options.headless);
  EXPECT_TRUE(options.virtual_ports);
  EXPECT_EQ(options.data_dir, std::filesystem::path("/tmp/t"));
  EXPECT_EQ(options.midi_api, MidiApi::jack);
  EXPECT_EQ(options.inputs, (std::vector<std::string>{"keyboard:out", "Pads"}));
  EXPECT_EQ(options.outputs, (std::vector<std::string>{"synth:in", "B"}));
  // An output named without an "@" suffix gets no entry at all, so a lookup in this map tells "not
  // stated" from a format that was asked for.
  EXPECT_TRUE(options.output_formats.empty());
  // Text after "@" is split off only when it reads as a format: "x@96" becomes the name "x" with
  // range 96, while "mail@home" stays whole as a port name and adds no format.
  const CommandLine ranged = parse_command_line(
      {"--out", "synth:in@24", "--out=mail@home", "--out", "x@96", "--out", "y@mts"});
  EXPECT_EQ(ranged.outputs, (std::vector<std::string>{"synth:in", "mail@home", "x", "y"}));
  // The keys are the names with the suffix removed, matching the entries of outputs. "y@mts" sets
  // the flag and leaves the range at 48.
  EXPECT_EQ(ranged.output_formats,
            (std::map<std::string, OutputFormat>{
                {"synth:in", {24, false}}, {"x", {96, false}}, {"y", {48, true}}}));
  // 500 is the highest A4 accepted; the refusal test below tries 500.001. A tuning name with
  // spaces is one argument, as a shell passes it when quoted.
  const CommandLine tuned = parse_command_line(
      {"--tuning", "Werckmeister III (1691)", "--tonic=F#", "--a4", "500", "--list-tunings"});
  EXPECT_EQ(tuned.tuning, "Werckmeister III (1691)");
  EXPECT_EQ(tuned.tonic, "F#");
  EXPECT_EQ(tuned.a4_hz, 500.0);
  EXPECT_TRUE(tuned.list_tunings);
  EXPECT_FALSE(parse_command_line({"--help"}).headless);
  EXPECT_TRUE(parse_command_line({"--help"}).help);
}

TEST(CommandLineParse, ReadsTheListeningOptions) {
  const auto tuner = parse_command_line(
      std::vector<std::string>{"--tuner", "--audio-device=3", "--audio-channel", "2"});
  EXPECT_TRUE(tuner.tuner);
  EXPECT_EQ(tuner.audio_device, 3);
  EXPECT_EQ(tuner.audio_channel, 2);
  const auto analyse = parse_command_line(std::vector<std::string>{"--analyse", "organ.wav"});
  EXPECT_EQ(analyse.analyse, std::filesystem::path("organ.wav"));
  // Without --audio-channel the first channel is used. Channels count from 1, so 0 is refused,
  // while a device number may be 0.
  EXPECT_EQ(analyse.audio_channel, 1);
  EXPECT_TRUE(
      parse_command_line(std::vector<std::string>{"--list-audio-devices"}).list_audio_devices);
}

// --help, the manual page and the completion come from the option table: the
// parser must take every option in it, and every choice it offers.
TEST(CommandLineParse, TakesEveryOptionOfTheTableWithTheValuesItOffers) {
  // Values for options whose argument the parser checks; an option missing here is tried with "x".
  // A new option that takes a number or an existing file therefore needs an entry. The lookup uses
  // the spelling under test, so a short name needs an entry of its own.
  const std::map<std::string_view, std::string> examples = {
      {"--a4", "442"},           {"--audio-device", "0"},
      {"--audio-channel", "1"},  {"--sound-font", DEFAULT_SOUND_FONT},
      {"--synth-program", "19"}, {"--synth-gain", "0.8"}};
  for (const auto& option : program_options()) {
    for (const auto& name : {option.name, option.short_name}) {
      // An option without a short name has an empty one, which is no argument to try.
      if (name.empty()) continue;
      SCOPED_TRACE(std::string(name));
      // One command line for each value to try, so that a refused value is reported by itself.
      std::vector<std::vector<std::string>> lines;
      switch (option.value) {
        case OptionValue::none:
          lines.push_back({std::string(name)});
          break;
        case OptionValue::words: {
          std::istringstream words{std::string(option.words)};
          for (std::string word; words >> word;) lines.push_back({std::string(name), word});
          // An empty word list would leave nothing to parse, and the option would pass untested.
          ASSERT_FALSE(lines.empty());
          break;
        }
        case OptionValue::tunings:
          for (const auto& tuning : list_tuning_names())
            lines.push_back({std::string(name), tuning});
          break;
        default: {
          const auto example = examples.find(name);
          lines.push_back({std::string(name), example == examples.end() ? "x" : example->second});
        }
      }
      // Only acceptance is checked here, not the parsed result. The last element is the value, or
      // the option itself when it takes none.
      for (const auto& line : lines) EXPECT_NO_THROW(parse_command_line(line)) << line.back();
    }
  }
}

TEST(ConsoleCommands, RefAndRefStopSoundAndStopAReferenceNote) {
  testing::EngineRig rig;
  ReferenceNotes refs(*rig.engine);
  rig.engine->reference_notes = &refs;
  // Note names count C4 as 60, so A4 is 69 and C#3 is 12 * 4 + 1 = 49. The reply gives the number
  // whichever way the note was written, and the second argument may be left out.
  EXPECT_EQ(run_console_command(*rig.engine, "ref A4 60000").text, "ref 69");
  EXPECT_EQ(run_console_command(*rig.engine, "ref C#3").text, "ref 49");
  // The sounding notes come in ascending order, not in the order they were started.
  EXPECT_EQ(refs.sounding(), (std::vector<int>{49, 69}));
  EXPECT_EQ(run_console_command(*rig.engine, "ref-stop 69").text, "ref-stop 69");
  EXPECT_EQ(refs.sounding(), std::vector<int>{49});
  // In turn: no note, a letter that names none, a number above 127, a duration that is no number,
  // and an argument too many. All get the same usage reply.
  for (const char* bad : {"ref", "ref H4", "ref 128", "ref A4 soon", "ref-stop A4 10"}) {
    EXPECT_NE(run_console_command(*rig.engine, bad).text.find("needs a note"), std::string::npos)
        << bad;
  }
  // The engine holds a plain pointer, and refs, declared after the rig, is destroyed before it.
  // Clearing the pointer keeps the engine from reaching a dead object during its own destruction.
  rig.engine->reference_notes = nullptr;
}

TEST(CommandLineParse, RefusesWhatItCannotUse) {
  // Several cases sit just beyond an accepted one: 500.001 against 500, program 128 against 127,
  // "synth@7" against "synth@24". "@24" leaves no port name, "442,5" has text after the number,
  // and 1e308 is finite but out of range. A switch without a value refuses "=yes". /etc/passwd
  // exists but is no sound font, so a path must pass more than an existence check.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--midi-api", "coremidi"},
                                             {"--in"},
                                             {"--out", " "},
                                             {"--out", "synth@7"},
                                             {"--out", "synth@"},
                                             {"--out", "@24"},
                                             {"--out", "@mts"},
                                             {"--data-dir="},
                                             {"--headless=yes"},
                                             {"-x"},
                                             {"file"},
                                             {"--tuning", "Werckmeister 9"},
                                             {"--tuning", ""},
                                             {"--tonic", "Db"},
                                             {"--a4", "inf"},
                                             {"--a4", "442,5"},
                                             {"--a4", "-5"},
                                             {"--a4", "500.001"},
                                             {"--a4", "1e308"},
                                             {"--list-tunings=yes"},
                                             {"--analyse"},
                                             {"--tuner=1"},
                                             {"--audio-device", "-1"},
                                             {"--audio-device", "two"},
                                             {"--audio-channel", "0"},
                                             {"--audio-channel", "1.5"},
                                             {"--sound-font", "/no/such/font.sf2"},
                                             {"--sound-font", "/etc/passwd"},
                                             {"--synth-program", "128"},
                                             {"--synth-program", "1.5"},
                                             {"--synth-gain", "11"},
                                             {"--synth-reverb", "yes"}}) {
    SCOPED_TRACE(args.front());
    // The type matters: an exception let through from a number conversion would fail here, unless
    // it derived from CommandLineError.
    EXPECT_THROW(parse_command_line(args), CommandLineError);
  }
}

TEST(ConsoleCommands, ChangeTheTuningAndSettingsAndReportWhatTheyDid) {
  testing::EngineRig rig;
  // Spaces around the command are ignored. The reply is rounded to two decimals, but the engine
  // keeps the number as typed.
  EXPECT_EQ(run_console_command(*rig.engine, "  a4 442.5 ").text, "A4 = 442.50 Hz");
  EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 442.5);
  // These parse as numbers and fail on the range, so the reply repeats the command as typed. "nan"
  // below is not taken as a number and gets the usage reply instead.
  for (const char* refused : {"a4 0", "a4 99999", "a4 -5"}) {
    EXPECT_EQ(run_console_command(*rig.engine, refused).text,
              std::string(refused) + " is outside 300\u2013500 Hz; nothing changed");
  }
  // rfind with position 0 looks only at the start of the text, so a result of 0 means "begins
  // with".
  EXPECT_EQ(run_console_command(*rig.engine, "a4 nan").text.rfind("a4 needs", 0), 0u);
  EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 442.5);
  EXPECT_EQ(run_console_command(*rig.engine, "tuning Meantone").text, "tuning: Meantone");
  EXPECT_EQ(run_console_command(*rig.engine, "tuning Nope").text.rfind("unknown tuning", 0), 0u);
  EXPECT_EQ(rig.engine->tuning.get_mode_name(), "Meantone");
  // The command only raises a flag in its result; the engine goes on answering the commands that
  // follow.
  EXPECT_TRUE(run_console_command(*rig.engine, "quit").quit);
  EXPECT_TRUE(run_console_command(*rig.engine, "").text.empty());
  EXPECT_FALSE(run_console_command(*rig.engine, "dance").quit);

  // Each starts at the opposite of what the command will set, so a callback that was never called
  // shows up as a failure.
  bool flux = false, lock = true;
  double flux_ms = 0.0;
  int reopened = 0;
  // The settings live outside the engine and are reached through these callbacks. They capture the
  // locals by reference, so the locals must outlive every command that is given the settings.
  const ConsoleSettings settings{.toggle_flux = [&](bool on) { flux = on; },
                                 .update_flux_time = [&](double ms) { flux_ms = ms; },
                                 .toggle_lock_bass = [&](bool on) { lock = on; },
                                 .reopen_ports = [&] { return ++reopened; }};
  // The count in the reply is what the callback returned: the first call raises reopened from 0 to
  // 1.
  EXPECT_EQ(run_console_command(*rig.engine, "reopen", settings).text, "reopen: 1 port(s) queued");
  EXPECT_EQ(run_console_command(*rig.engine, "flux on", settings).text, "flux: on");
  EXPECT_EQ(run_console_command(*rig.engine, "lock-bass off", settings).text, "lock-bass: off");
  EXPECT_TRUE(flux);
  EXPECT_FALSE(lock);
  run_console_command(*rig.engine, "flux-time 250", settings);
  EXPECT_EQ(flux_ms, 250.0);
  EXPECT_EQ(run_console_command(*rig.engine, "flux maybe", settings).text, "flux needs on or off");
  EXPECT_EQ(run_console_command(*rig.engine, "flux-time -5", settings).text,
            "flux-time -5 is outside 0\u201310000 ms; nothing changed");
  EXPECT_EQ(run_console_command(*rig.engine, "flux-time 1e308", settings).text,
            "flux-time 1e308 is outside 0\u201310000 ms; nothing changed");
  EXPECT_EQ(
      run_console_command(*rig.engine, "flux-time inf", settings).text.rfind("flux-time needs", 0),
      0u);
  // Still 250 after -5, 1e308 and inf: a refused value must not reach the callback.
  EXPECT_EQ(flux_ms, 250.0);
}

TEST(ConsoleCommands, TonicSetsAndClearsTheRelayLock) {
  testing::EngineRig rig;
  FieldRelaySystem relay;
  // Starts in another field than the one D leads to, so the move to RF3 is the command's doing.
  relay.set_active_field(PitchField::RF1);
  rig.engine->state.set_field_relay_system(&relay);
  rig.engine->tuning.set_custom_mode(false);  // Groven
  EXPECT_EQ(run_console_command(*rig.engine, "tonic D").text, "tonic: D");
  EXPECT_EQ(relay.get_active_field(), PitchField::RF3);
  EXPECT_EQ(rig.engine->pitch_field.get(), "D-dur");
  // A refused tonic leaves the earlier one in force, as the next check shows.
  EXPECT_EQ(run_console_command(*rig.engine, "tonic H").text.rfind("tonic needs", 0), 0u);
  EXPECT_EQ(rig.engine->state.get_current_tonic(), "D");
  // "none" is a word of the command, not a note: it releases the relay's lock and empties the
  // stored tonic.
  EXPECT_EQ(run_console_command(*rig.engine, "tonic none").text, "tonic: none");
  EXPECT_FALSE(relay.is_tonic_locked());
  EXPECT_EQ(rig.engine->state.get_current_tonic(), std::nullopt);
  // The relay is destroyed before the rig, so the state must let go of its pointer first.
  rig.engine->state.set_field_relay_system(nullptr);
}

TEST(ConsoleCommands, LearnArmsMidiLearnAndBindingsListsTheMap) {
  testing::EngineRig rig;
  EXPECT_EQ(run_console_command(*rig.engine, "bindings").text, "no bindings");
  // Two checks for each: the reply must not be the one that announces learning, and nothing may be
  // left pending, or the next control played would be bound by mistake.
  for (const char* bad : {"learn", "learn tuning Nope", "learn tonic H", "learn port X"}) {
    EXPECT_NE(run_console_command(*rig.engine, bad).text.rfind("learn: play", 0), 0u) << bad;
    EXPECT_FALSE(rig.engine->learn_pending()) << bad;
  }
  EXPECT_EQ(run_console_command(*rig.engine, "learn tonic D").text,
            "learn: play the control to bind to tonic D");
  EXPECT_EQ(rig.engine->MIDI_LEARN_PENDING.get(), (nlohmann::json{{"tonic", "D"}}));
  // Learning again before a control is played replaces the pending target: the tonic is gone and
  // only the tuning remains.
  run_console_command(*rig.engine, "learn tuning Werckmeister III");
  EXPECT_EQ(rig.engine->MIDI_LEARN_PENDING.get(), (nlohmann::json{{"temper", "Werckmeister III"}}));
  // The first control played completes the learning. The binding listed below has the source name,
  // then kind, channel and number: "Keys|program_change:1:4" is program 4 on channel 1.
  rig.play(MidiMessage::program_change(1, 4));
  EXPECT_EQ(rig.gui.events_of(EventKind::status).back().text,
            "Binda til program 4, kanal 1 (Keys)");
  EXPECT_EQ(run_console_command(*rig.engine, "bindings").text,
            "Keys|program_change:1:4 -> {\"temper\":\"Werckmeister III\"}");
  EXPECT_NE(usage_text().find("learn tuning NAME"), std::string::npos);
  EXPECT_NE(usage_text().find("bindings"), std::string::npos);
}

TEST(ConsoleCommands, LinesArriveInPiecesAndOverlongOnesAreSkippedAsTheyCome) {
  LineSplitter lines;
  // Turns the three outcomes into text that can be compared: no complete line yet, a line that was
  // too long, or the line itself.
  const auto next = [&lines]() -> std::string {
    const auto line = lines.next_line();
    if (!line) return "(none)";
    return line->too_long ? "(too long)" : line->text;
  };
  lines.feed("a4 44");
  EXPECT_EQ(next(), "(none)");
  // The first piece completes "a4 44" to "a4 442" and its "\r" is dropped with the line end. "qu"
  // has no end yet and must wait for the next piece.
  lines.feed("2\r\ntuning X\nqu");
  EXPECT_EQ(next(), "a4 442");
  EXPECT_EQ(next(), "tuning X");
  EXPECT_EQ(next(), "(none)");
  lines.feed("it\n");
  EXPECT_EQ(next(), "quit");

  // A line of the greatest length passes; one byte more is skipped whole,
  // and the line after it is read as usual.
  const std::string longest(MAX_CONSOLE_LINE_BYTES, 'x');
  // The line end does not count towards the limit.
  lines.feed(longest + "\n");
  EXPECT_EQ(next(), longest);
  const std::string piece(1000, 'y');
  for (int i = 0; i < 10'000; ++i) lines.feed(piece);  // 10 MB without an end
  // An overlong line is reported only once its end arrives; until then there is nothing to hand
  // out.
  EXPECT_EQ(next(), "(none)");
  // The end closes the skipped line, which gives one "(too long)" however many pieces it came in.
  lines.feed(piece + "\nflux on\n");
  EXPECT_EQ(next(), "(too long)");
  EXPECT_EQ(next(), "flux on");
  EXPECT_EQ(next(), "(none)");
}

}  // namespace
}  // namespace talm
