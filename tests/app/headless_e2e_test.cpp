// Talm as a program, end to end through a private JACK server: a test client
// offers a "keyboard" output and "synth" inputs, `talm --headless` opens them
// by name, and the test plays keys and reads what the synthesisers receive.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "child_process.h"
#include "engine/a4_reference.h"
#include "engine/mpe.h"
#include "engine/mts_output.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "midi/backends/memory_midi.h"
#include "midi/backends/rtmidi_backend.h"
#include "mpe_setup_wait.h"
#include "private_jack_server.h"
#include "support/test_support.h"
#include "tuning/groven_tuning.h"
#include "tuning/scala_file.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using talm::testing::ChildProcess;
using talm::testing::JackMidiClient;
using talm::testing::PrivateJackServer;
using talm::testing::ReceivedMidi;
using talm::testing::wait_until;

constexpr auto PATIENCE = 60s;  // a loaded two-core machine can be slow; nothing here is timed
constexpr int KEYBOARD = 0;
constexpr int SYNTH = 0;
constexpr int SYNTH2 = 1;

std::vector<MidiMessage> messages_of(const std::vector<ReceivedMidi>& received) {
  std::vector<MidiMessage> out;
  for (const auto& r : received) out.push_back(r.message);
  return out;
}

std::vector<MidiMessage> mpe_setup() {
  MemoryMidiOutput port("expected");
  mpe_prepare_output(&port);
  return port.sent();
}

// The channel of the note-on for `note`, and the bend last sent on that
// channel before it; none while it has not arrived.
struct NoteStart {
  int channel = 0;
  double bend_cents = 0.0;
  bool bend_seen = false;
};

std::optional<NoteStart> note_start(const std::vector<MidiMessage>& messages, int note) {
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto& m = messages[i];
    if (m.kind() != MidiKind::note_on || m.note() != note || m.velocity() == 0) continue;
    NoteStart start{m.channel()};
    for (std::size_t j = i; j-- > 0;) {
      if (messages[j].kind() == MidiKind::pitchwheel && messages[j].channel() == start.channel) {
        start.bend_cents = testing::bend_cents_of(messages[j]);
        start.bend_seen = true;
        break;
      }
    }
    return start;
  }
  return std::nullopt;
}

bool has_note_off(const std::vector<MidiMessage>& messages, int channel, int note) {
  return std::any_of(messages.begin(), messages.end(), [&](const MidiMessage& m) {
    const bool off =
        m.kind() == MidiKind::note_off || (m.kind() == MidiKind::note_on && m.velocity() == 0);
    return off && m.channel() == channel && m.note() == note;
  });
}

std::set<int> all_notes_off_channels(const std::vector<MidiMessage>& messages) {
  std::set<int> channels;
  for (const auto& m : messages) {
    if (m.kind() == MidiKind::control_change && m.control() == 123) channels.insert(m.channel());
  }
  return channels;
}

class HeadlessTalm : public testing::JackServerSuite {
 protected:
  std::unique_ptr<ChildProcess> start_talm(std::vector<std::string> extra,
                                           bool pipe_stdin = false) {
    std::vector<std::string> args{"--headless", "--midi-api", "jack", "--data-dir",
                                  data_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    output_ = folder_->path() / ("talm-" + std::to_string(++runs_) + ".out");
    return std::make_unique<ChildProcess>(TALM_BINARY, args, output_, pipe_stdin);
  }

  std::string talm_output() const { return testing::read_text_file(output_); }

  // Stops Talm as a service manager would and expects a clean exit.
  void stop_talm(ChildProcess& talm) {
    talm.signal(SIGTERM);
    const auto status = talm.wait(PATIENCE);
    ASSERT_TRUE(status.has_value()) << talm.how_it_ended() << "\n" << talm_output();
    EXPECT_EQ(*status, 0) << talm_output();
  }

  nlohmann::json ports_file() const {
    return nlohmann::json::parse(testing::read_text_file(data_.path() / "midi_ports.json"));
  }

  testing::TempDir data_;
  std::filesystem::path output_;
  int runs_ = 0;
};

TEST_F(HeadlessTalm, PlaysMpeNotesAndReopensItsPortsInOrderAtTheNextStart) {
  JackMidiClient client("e2e", {"keyboard"}, {"synth", "synth2"});
  const std::string keyboard = client.output_name(KEYBOARD);
  const std::string synth = client.input_name(SYNTH);
  const std::string synth2 = client.input_name(SYNTH2);
  EXPECT_EQ(keyboard, "e2e:keyboard");

  auto talm = start_talm({"--in", keyboard, "--out", synth, "--out", synth2});
  const auto setup = mpe_setup();
  ASSERT_EQ(setup.size(), testing::MPE_SETUP_MESSAGES);
  // Each output gets the MPE set-up once, when it opens, and every port is
  // connected.
  auto both_set_up = [&] {
    return wait_until(
        [&] {
          return client.received(SYNTH).size() >= setup.size() &&
                 client.received(SYNTH2).size() >= setup.size() &&
                 client.output_connected(KEYBOARD);
        },
        PATIENCE);
  };
  ASSERT_TRUE(both_set_up()) << talm_output() << "\nreceived " << client.received(SYNTH).size()
                             << " messages on synth";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more follows
  EXPECT_EQ(messages_of(client.received(SYNTH)), setup);
  EXPECT_EQ(messages_of(client.received(SYNTH2)), setup);
  client.clear_received();

  auto arrived = [&](int note) {
    return wait_until(
        [&] { return note_start(messages_of(client.received(SYNTH2)), note).has_value(); },
        PATIENCE);
  };
  client.send(KEYBOARD, MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(arrived(60)) << talm_output();
  client.send(KEYBOARD, MidiMessage::note_on(1, 64, 90));
  ASSERT_TRUE(arrived(64));
  client.send(KEYBOARD, MidiMessage::note_off(1, 60, 0));
  client.send(KEYBOARD, MidiMessage::note_on(1, 67, 80));
  ASSERT_TRUE(arrived(67));

  for (int out : {SYNTH, SYNTH2}) {
    SCOPED_TRACE(out == SYNTH ? "synth" : "synth2");
    const auto messages = messages_of(client.received(out));
    struct Expect {
      int note;
      int channel;
    };
    // 60 takes the lowest member channel; once it is released, 67 takes it again.
    for (const Expect e : {Expect{60, 2}, Expect{64, 3}, Expect{67, 2}}) {
      const auto start = note_start(messages, e.note);
      ASSERT_TRUE(start) << e.note;
      EXPECT_EQ(start->channel, e.channel) << e.note;
      EXPECT_TRUE(start->bend_seen) << e.note;
      EXPECT_NEAR(start->bend_cents, 0.0, 1.0) << "equal temperament at A4 440 bends nothing";
    }
    EXPECT_TRUE(has_note_off(messages, 2, 60));
    const auto on60 = std::find(messages.begin(), messages.end(), MidiMessage::note_on(2, 60, 100));
    EXPECT_NE(on60, messages.end()) << "velocity passes through";
  }

  // A key released while the pedal is down sounds on until the pedal rises.
  client.send(KEYBOARD, MidiMessage::control_change(1, 64, 127));
  client.send(KEYBOARD, MidiMessage::note_on(1, 62, 70));
  client.send(KEYBOARD, MidiMessage::note_off(1, 62, 0));
  client.send(KEYBOARD, MidiMessage::note_on(1, 65, 70));  // a marker after the release
  ASSERT_TRUE(arrived(65));
  const auto held = note_start(messages_of(client.received(SYNTH)), 62);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->channel, 4);
  EXPECT_FALSE(has_note_off(messages_of(client.received(SYNTH)), 4, 62));
  client.send(KEYBOARD, MidiMessage::control_change(1, 64, 0));
  EXPECT_TRUE(wait_until([&] { return has_note_off(messages_of(client.received(SYNTH)), 4, 62); },
                         PATIENCE));

  // SIGTERM: All Notes Off on every channel of every output, then the ports
  // are written down in their opening order.
  client.clear_received();
  stop_talm(*talm);
  std::set<int> every_channel;
  for (int ch = 1; ch <= 16; ++ch) every_channel.insert(ch);
  EXPECT_TRUE(wait_until(
      [&] { return all_notes_off_channels(messages_of(client.received(SYNTH2))) == every_channel; },
      10s));
  EXPECT_EQ(all_notes_off_channels(messages_of(client.received(SYNTH))), every_channel);
  const nlohmann::json expected_file = {{"in", keyboard},
                                        {"out", synth},
                                        {"active_inputs", {keyboard}},
                                        {"active_outputs", {synth, synth2}}};
  EXPECT_EQ(ports_file(), expected_file);

  // The next start opens the same ports from the file alone, in the same
  // order: the first output is primary again.
  client.clear_received();
  talm = start_talm({});
  ASSERT_TRUE(both_set_up()) << talm_output() << "\nreceived " << client.received(SYNTH).size()
                             << " messages on synth";
  client.send(KEYBOARD, MidiMessage::note_on(1, 72, 100));
  ASSERT_TRUE(arrived(72)) << talm_output();
  EXPECT_EQ(note_start(messages_of(client.received(SYNTH)), 72)->channel, 2);
  stop_talm(*talm);
  EXPECT_EQ(ports_file(), expected_file);
}

// The same port cycle with the window (drawn off screen): SIGTERM closes the
// window as the user would, and the next start reopens both outputs in order.
class WindowedTalm : public HeadlessTalm {
 protected:
  std::unique_ptr<ChildProcess> start_window(std::vector<std::string> extra) {
    std::vector<std::string> args{"--midi-api", "jack", "--data-dir", data_.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    output_ = folder_->path() / ("talm-window-" + std::to_string(++runs_) + ".out");
    return std::make_unique<ChildProcess>(TALM_BINARY, args, output_);
  }
};

TEST_F(WindowedTalm, ClosingTheWindowKeepsTheOutputsAndTheNextStartReopensThemInOrder) {
#ifdef TALM_WITHOUT_WINDOW
  GTEST_SKIP() << "built without the window";
#endif
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/1);
  JackMidiClient client("e2e-window", {}, {"a", "b"});
  const std::string a = client.input_name(0);
  const std::string b = client.input_name(1);
  const auto setup = mpe_setup();
  auto both_set_up = [&] {
    return wait_until(
        [&] {
          return client.received(0).size() >= setup.size() &&
                 client.received(1).size() >= setup.size();
        },
        PATIENCE);
  };

  auto talm = start_window({"--out", a, "--out", b});
  ASSERT_TRUE(both_set_up()) << talm_output();
  client.clear_received();
  stop_talm(*talm);
  EXPECT_EQ(ports_file()["active_outputs"], nlohmann::json::array({a, b}));
  EXPECT_EQ(ports_file()["out"], a);

  client.clear_received();
  talm = start_window({});
  ASSERT_TRUE(both_set_up()) << talm_output();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // nothing more follows
  EXPECT_EQ(messages_of(client.received(0)), setup);
  EXPECT_EQ(messages_of(client.received(1)), setup);
  stop_talm(*talm);
  EXPECT_EQ(ports_file()["active_outputs"], nlohmann::json::array({a, b}));
}

TEST_F(HeadlessTalm, ReportsAPortThatCannotBeOpenedAndStartsOnACorruptTuningFile) {
  JackMidiClient client("e2e-missing", {}, {"synth"});
  std::ofstream(data_.path() / "last_tuning.json") << "{\"mode\": ";
  auto talm =
      start_talm({"--in", "e2e-missing:no-such-keyboard", "--out", client.input_name(SYNTH)});
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, testing::NO_KEYBOARD, PATIENCE))
      << talm_output();
  ASSERT_TRUE(wait_until(
      [&] { return talm_output().find("no-such-keyboard") != std::string::npos; }, PATIENCE));
  stop_talm(*talm);
  const std::string output = talm_output();
  EXPECT_NE(output.find("ERROR"), std::string::npos) << output;
  EXPECT_NE(output.find("Could not open MIDI input"), std::string::npos) << output;
  EXPECT_EQ(testing::read_text_file(data_.path() / "last_tuning.json.corrupt"), "{\"mode\": ");
  EXPECT_EQ(ports_file()["active_inputs"], nlohmann::json::array());
  EXPECT_EQ(ports_file()["out"], client.input_name(SYNTH));
}

// Needs no JACK server.
TEST_F(HeadlessTalm, PlaysATemperamentOnItsTonicAndFollowsAnA4Change) {
  JackMidiClient client("e2e-tuning", {"keyboard"}, {"synth"});
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH),
                          "--tuning", "Werckmeister III", "--tonic", "D"},
                         /*pipe_stdin=*/true);
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  client.clear_received();

  // With tonic D the table's step 0 lands on D, step 2 on E and step 7 on A;
  // the table holds absolute targets, so a step's bend is its target less 100 cents a step.
  const auto& table = TEMPERAMENTS()["Werckmeister III"];
  struct Key {
    int note;
    int step;
  };
  for (const Key key : {Key{62, 0}, Key{64, 2}, Key{69, 7}}) {
    client.send(KEYBOARD, MidiMessage::note_on(1, key.note, 100));
    ASSERT_TRUE(wait_until(
        [&] { return note_start(messages_of(client.received(SYNTH)), key.note).has_value(); },
        PATIENCE))
        << talm_output();
    const auto start = note_start(messages_of(client.received(SYNTH)), key.note);
    ASSERT_TRUE(start->bend_seen);
    EXPECT_NEAR(start->bend_cents, table[key.step] - 100.0 * key.step, 0.3)
        << key.note;  // 0.59 cents a bend step
  }

  // A4 typed on the console moves the sounding notes at once (a fixed mode).
  client.clear_received();
  talm->write_stdin("a4 442\n");
  const double shift = global_offset_cents_for(442.0);
  ASSERT_TRUE(wait_until(
      [&] {
        return testing::of_kind(messages_of(client.received(SYNTH)), MidiKind::pitchwheel).size() >=
               3;
      },
      PATIENCE))
      << talm_output();
  const auto bends = testing::of_kind(messages_of(client.received(SYNTH)), MidiKind::pitchwheel);
  ASSERT_EQ(bends.size(), 3u);
  EXPECT_NEAR(testing::bend_cents_of(bends[0]), table[0] + shift, 0.3);
  EXPECT_EQ(bends[0].channel(), 2);
  EXPECT_EQ(bends[2].channel(), 4);
  EXPECT_NEAR(testing::bend_cents_of(bends[2]), table[7] - 700.0 + shift, 0.3);

  stop_talm(*talm);
  const auto saved =
      nlohmann::json::parse(testing::read_text_file(data_.path() / "last_tuning.json"));
  EXPECT_EQ(saved["mode"], "Werckmeister III");
  EXPECT_EQ(saved["tonic"], "D");
  EXPECT_EQ(saved["a4_hz"], 442.0);
}

TEST_F(HeadlessTalm, LearnsAControllerThatSwitchesTheTemperamentAndPassesTheRestThrough) {
  JackMidiClient client("e2e-learn", {"keyboard"}, {"synth"});
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH)},
                         /*pipe_stdin=*/true);
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  client.clear_received();

  // A key held while learn starts is released normally: no stuck note.
  client.send(KEYBOARD, MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until(
      [&] { return note_start(messages_of(client.received(SYNTH)), 60).has_value(); }, PATIENCE))
      << talm_output();
  const int held_channel = note_start(messages_of(client.received(SYNTH)), 60)->channel;
  talm->write_stdin("learn tuning Werckmeister III\n");
  ASSERT_TRUE(wait_until(
      [&] { return talm_output().find("learn: play the control") != std::string::npos; }, PATIENCE))
      << talm_output();
  client.send(KEYBOARD, MidiMessage::note_off(1, 60, 0));
  ASSERT_TRUE(wait_until(
      [&] { return has_note_off(messages_of(client.received(SYNTH)), held_channel, 60); },
      PATIENCE))
      << talm_output();

  client.send(KEYBOARD, MidiMessage::control_change(1, 20, 127));
  ASSERT_TRUE(wait_until(
      [&] { return talm_output().find("Binda til CC 20, kanal 1") != std::string::npos; },
      PATIENCE))
      << talm_output();

  // The bound controller switches the temperament before the next key sounds.
  client.clear_received();
  client.send(KEYBOARD, MidiMessage::control_change(1, 20, 127));
  client.send(KEYBOARD, MidiMessage::note_on(1, 64, 100));
  ASSERT_TRUE(wait_until(
      [&] { return note_start(messages_of(client.received(SYNTH)), 64).has_value(); }, PATIENCE))
      << talm_output();
  const auto& table = TEMPERAMENTS()["Werckmeister III"];
  const auto start = note_start(messages_of(client.received(SYNTH)), 64);
  ASSERT_TRUE(start->bend_seen);
  EXPECT_NEAR(start->bend_cents, table[4] - 400.0, 0.3);  // E is step 4 without a tonic

  // Thru: the modulation wheel and a program change pass on their channels;
  // pitch bend and controller 74 from the keyboard do not.
  client.send(KEYBOARD, MidiMessage::pitchwheel_code(1, 12000));
  client.send(KEYBOARD, MidiMessage::control_change(3, 74, 10));
  client.send(KEYBOARD, MidiMessage::control_change(2, 1, 64));
  client.send(KEYBOARD, MidiMessage::program_change(5, 7));
  ASSERT_TRUE(wait_until(
      [&] {
        const auto got = messages_of(client.received(SYNTH));
        return std::find(got.begin(), got.end(), MidiMessage::program_change(5, 7)) != got.end();
      },
      PATIENCE))
      << talm_output();
  const auto got = messages_of(client.received(SYNTH));
  auto count = [&](const MidiMessage& m) { return std::count(got.begin(), got.end(), m); };
  EXPECT_EQ(count(MidiMessage::control_change(1, 20, 127)), 1);
  EXPECT_EQ(count(MidiMessage::control_change(2, 1, 64)), 1);
  EXPECT_EQ(count(MidiMessage::control_change(1, 74, 10)), 1);  // the engine's own, on channel 1
  EXPECT_EQ(count(MidiMessage::control_change(3, 74, 10)), 0);
  EXPECT_EQ(count(MidiMessage::pitchwheel_code(1, 12000)), 0);

  talm->write_stdin("bindings\n");
  ASSERT_TRUE(wait_until(
      [&] {
        return talm_output().find("*|control_change:1:20 -> {\"temper\":\"Werckmeister III\"}") !=
               std::string::npos;
      },
      PATIENCE))
      << talm_output();
  stop_talm(*talm);
  const auto saved = nlohmann::json::parse(
      testing::read_text_file(data_.path() / "midi_binding_presets" / "current.json"));
  EXPECT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved["*|control_change:1:20"], (nlohmann::json{{"temper", "Werckmeister III"}}));
}

// Start-up, the retarget at the first input and the stop must all leave it alone.
TEST_F(HeadlessTalm, ADamagedBindingFileSurvivesAStartARetargetAndAStop) {
  JackMidiClient client("e2e-damaged", {"keyboard"}, {});
  const auto folder = data_.path() / "midi_binding_presets";
  std::filesystem::create_directories(folder);
  const std::string damaged = "{\"A|control_change:1:20\": {\"temper\": ";
  std::ofstream(folder / "current.json", std::ios::binary) << damaged;
  auto talm = start_talm({"--in", client.output_name(KEYBOARD)});
  ASSERT_TRUE(wait_until([&] { return client.output_connected(KEYBOARD); }, PATIENCE))
      << talm_output();
  stop_talm(*talm);
  EXPECT_EQ(testing::read_text_file(folder / "current.json"), damaged);
  EXPECT_EQ(testing::read_text_file(folder / "current.json.corrupt"), damaged);
}

// "Young II" is Young's second temperament as the Scala archive has it: the
// bends on the wire are read against the file itself, not against the table.
TEST_F(HeadlessTalm, PlaysYoungIIAsTheArchiveHasIt) {
  const std::filesystem::path file =
      std::filesystem::path(TALM_SCALA_ARCHIVE) / "scl" / "young.scl";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no Scala archive at " << file;
  const auto young = scala_deviations_from_a(read_scala_file(file), 0);

  JackMidiClient client("e2e-young", {"keyboard"}, {"synth"});
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH),
                          "--tuning", "Young II"});
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  client.clear_received();

  // No tonic: step 0 is C and A4 stays at 440 Hz. C#, F# and A# tell No. 2
  // from No. 1 by about 4 cents; E and C are the same in both.
  for (const int note : {60, 61, 64, 66, 70}) {
    client.send(KEYBOARD, MidiMessage::note_on(1, note, 100));
    ASSERT_TRUE(wait_until(
        [&] { return note_start(messages_of(client.received(SYNTH)), note).has_value(); },
        PATIENCE))
        << talm_output();
    const auto start = note_start(messages_of(client.received(SYNTH)), note);
    ASSERT_TRUE(start->bend_seen);
    EXPECT_NEAR(start->bend_cents, young[note % 12], 0.3) << note;  // 0.59 cents a bend step
  }
  stop_talm(*talm);
}

// The bend last sent on a channel, if any.
std::optional<double> last_bend(const std::vector<MidiMessage>& messages, int channel) {
  std::optional<double> bend;
  for (const auto& m : messages) {
    if (m.kind() == MidiKind::pitchwheel && m.channel() == channel) {
      bend = testing::bend_cents_of(m);
    }
  }
  return bend;
}

TEST_F(HeadlessTalm, StrictConsonanceSolvesTheChordAndGlidesWithFlux) {
  JackMidiClient client("e2e-consonance", {"keyboard"}, {"synth"});
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH),
                          "--tuning", "Streng Konsonans", "--a4", "442"},
                         /*pipe_stdin=*/true);
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  const double offset = global_offset_cents_for(442.0);

  // Without glides every retune lands at once: C4 +4, E4 -10, G4 +6.
  talm->write_stdin("flux off\n");
  ASSERT_TRUE(
      wait_until([&] { return talm_output().find("flux: off") != std::string::npos; }, PATIENCE));
  client.clear_received();
  const std::vector<std::pair<int, double>> chord = {{60, +4.0}, {64, -10.0}, {67, +6.0}};
  for (const auto& [note, cents] : chord) client.send(KEYBOARD, MidiMessage::note_on(1, note, 100));
  auto settled = [&](const std::vector<std::pair<int, double>>& expected) {
    const auto messages = messages_of(client.received(SYNTH));
    for (const auto& [note, cents] : expected) {
      const auto start = note_start(messages, note);
      if (!start) return false;
      const auto bend = last_bend(messages, start->channel);
      if (!bend || std::abs(*bend - (cents + offset)) > 0.3) return false;  // 0.59 a step
    }
    return true;
  };
  EXPECT_TRUE(wait_until([&] { return settled(chord); }, PATIENCE)) << talm_output();
  for (const auto& [note, cents] : chord) client.send(KEYBOARD, MidiMessage::note_off(1, note, 0));

  // With glides the sounding C4 moves from 0 to +7 through values between.
  talm->write_stdin("flux on\nflux-time 300\n");
  ASSERT_TRUE(wait_until(
      [&] { return talm_output().find("flux-time: 300 ms") != std::string::npos; }, PATIENCE));
  client.clear_received();
  client.send(KEYBOARD, MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until([&] { return settled({{60, 0.0}}); }, PATIENCE)) << talm_output();
  const int c_channel = note_start(messages_of(client.received(SYNTH)), 60)->channel;
  client.send(KEYBOARD, MidiMessage::note_on(1, 64, 100));
  EXPECT_TRUE(wait_until(
      [&] {
        return settled({{60, +7.0}, {64, -7.0}});
      },
      PATIENCE))
      << talm_output();
  int between = 0;
  for (const auto& m :
       testing::of_kind(messages_of(client.received(SYNTH)), MidiKind::pitchwheel)) {
    const double cents = testing::bend_cents_of(m) - offset;
    if (m.channel() == c_channel && cents > 0.7 && cents < 6.3) ++between;
  }
  EXPECT_GE(between, 2) << "C4 jumped instead of gliding";
  stop_talm(*talm);
}

// C# tuned 250 cents above C goes out as D#4 bent two semitones and a half
// down. A switch to an automatic mode retunes it with those two semitones
// taken back out of the bend, so it stays near C#4, not near D#4.
TEST_F(HeadlessTalm, ANoteSentSemitonesAwayKeepsItsPitchWhenTheModeChanges) {
  JackMidiClient client("e2e-shifted", {"keyboard"}, {"synth"});
  testing::TempDir files;
  const auto tuning = files.path() / "wide.json";
  std::ofstream(tuning)
      << R"({"targets_cents": [0,250,200,300,400,500,600,700,800,900,1000,1100]})";
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH),
                          "--tonic", "C", "--tuning-file", tuning.string()},
                         /*pipe_stdin=*/true);
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  talm->write_stdin("flux off\n");
  ASSERT_TRUE(
      wait_until([&] { return talm_output().find("flux: off") != std::string::npos; }, PATIENCE));

  constexpr int CS4 = 61;
  constexpr int SENT = CS4 + 2;
  client.send(KEYBOARD, MidiMessage::note_on(1, CS4, 100));
  ASSERT_TRUE(wait_until(
      [&] { return note_start(messages_of(client.received(SYNTH)), SENT).has_value(); }, PATIENCE))
      << talm_output();
  const auto start = note_start(messages_of(client.received(SYNTH)), SENT);
  ASSERT_TRUE(start->bend_seen);
  EXPECT_NEAR(100.0 * SENT + start->bend_cents, 6250.0, testing::WHEEL_STEP_CENTS);

  // A key struck in a consonance mode solves C#4 with G4: a tritone near
  // the equal-tempered C#4, far from D#4.
  constexpr int G4 = 67;
  for (const char* mode : {"Streng Konsonans", "Mild Konsonans"}) {
    SCOPED_TRACE(mode);
    talm->write_stdin(std::string("tuning ") + mode + "\n");
    ASSERT_TRUE(wait_until(
        [&] { return talm_output().find(std::string("tuning: ") + mode) != std::string::npos; },
        PATIENCE));
    client.clear_received();
    client.send(KEYBOARD, MidiMessage::note_on(1, G4, 100));
    const auto sounding = [&]() -> std::optional<double> {
      const auto messages = messages_of(client.received(SYNTH));
      if (!note_start(messages, G4)) return std::nullopt;
      const auto bend = last_bend(messages, start->channel);
      if (!bend) return std::nullopt;
      return 100.0 * SENT + *bend;
    };
    EXPECT_TRUE(wait_until(
        [&] {
          const auto cents = sounding();
          return cents && std::abs(*cents - 6100.0) < 20.0;
        },
        PATIENCE))
        << "C#4 sounds at " << sounding().value_or(0.0) << " cents\n"
        << talm_output();
    client.send(KEYBOARD, MidiMessage::note_off(1, G4, 0));
  }
  client.send(KEYBOARD, MidiMessage::note_off(1, CS4, 0));
  stop_talm(*talm);
}

TEST_F(HeadlessTalm, GrovenPlaysTheFieldsVariantsAndFollowsAProgression) {
  JackMidiClient client("e2e-groven", {"keyboard"}, {"synth"});
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH),
                          "--tuning", "Groven", "--a4", "442"});
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  const double offset = global_offset_cents_for(442.0);
  const auto& groven = groven_tuning();
  auto bend_of = [&](int note) -> std::optional<double> {
    const auto messages = messages_of(client.received(SYNTH));
    const auto start = note_start(messages, note);
    if (!start) return std::nullopt;
    return last_bend(messages, start->channel);
  };
  auto sounds_at = [&](int note, const char* name, int variant) {
    return wait_until(
        [&] {
          const auto bend = bend_of(note);
          return bend && std::abs(*bend - (groven.at(name)[variant] + offset)) < 0.3;
        },
        PATIENCE);
  };

  // RF1 ("C-dur"): C, E, G struck in turn sound at Z, Sm, Z.
  client.clear_received();
  for (const int note : {60, 64, 67}) {
    client.send(KEYBOARD, MidiMessage::note_on(1, note, 100));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(sounds_at(60, "C", 1)) << talm_output();
  EXPECT_TRUE(sounds_at(64, "E", 0)) << talm_output();
  EXPECT_TRUE(sounds_at(67, "G", 1)) << talm_output();
  for (const int note : {60, 64, 67}) client.send(KEYBOARD, MidiMessage::note_off(1, note, 0));
  std::this_thread::sleep_for(400ms);  // past the relay system's grace period

  // B3 D4 F#4, then F#4 let go: the released key forces the nearest field
  // that B and D support, "G-dur".
  for (const int note : {59, 62, 66}) {
    client.send(KEYBOARD, MidiMessage::note_on(1, note, 100));
    std::this_thread::sleep_for(10ms);
  }
  std::this_thread::sleep_for(120ms);
  client.send(KEYBOARD, MidiMessage::note_off(1, 66, 0));
  ASSERT_TRUE(wait_until(
      [&] { return talm_output().find("Field: G-dur / E-moll (RF2)") != std::string::npos; },
      PATIENCE))
      << talm_output();

  // A later key plays in the new field: a lone C in "G-dur" is allowed only
  // Sm or Sh, and takes the first.
  client.send(KEYBOARD, MidiMessage::note_off(1, 59, 0));
  client.send(KEYBOARD, MidiMessage::note_off(1, 62, 0));
  std::this_thread::sleep_for(100ms);
  client.clear_received();
  client.send(KEYBOARD, MidiMessage::note_on(1, 72, 100));
  EXPECT_TRUE(sounds_at(72, "C", 0)) << talm_output();
  stop_talm(*talm);
}

TEST_F(HeadlessTalm, GrovenReferenceNoteSitsAtTheVariantOfTheHeldChord) {
  JackMidiClient client("e2e-groven-ref", {"keyboard"}, {"synth"});
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH),
                          "--tuning", "Groven", "--a4", "442"},
                         /*pipe_stdin=*/true);
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  // E's low variant (Sm, -13.686 cents) plus the A4 offset of 442 Hz.
  const double expected = groven_tuning().at("E")[0] + global_offset_cents_for(442.0);
  auto start_of = [&](int note) { return note_start(messages_of(client.received(SYNTH)), note); };

  client.clear_received();
  for (const int note : {60, 64, 67}) {
    client.send(KEYBOARD, MidiMessage::note_on(1, note, 100));
    std::this_thread::sleep_for(20ms);
  }
  // The played E, in "C-dur" ...
  ASSERT_TRUE(wait_until(
      [&] {
        const auto messages = messages_of(client.received(SYNTH));
        const auto start = note_start(messages, 64);
        const auto bend = start ? last_bend(messages, start->channel) : std::nullopt;
        return bend && std::abs(*bend - expected) < 0.3;
      },
      PATIENCE))
      << talm_output();
  // ... and a reference E3 while the chord is held: the same variant.
  talm->write_stdin("ref E3 3600000\n");
  ASSERT_TRUE(wait_until([&] { return start_of(52).has_value(); }, PATIENCE)) << talm_output();
  const auto reference = start_of(52);
  ASSERT_TRUE(reference->bend_seen);
  EXPECT_NEAR(reference->bend_cents, expected, 0.3);
  EXPECT_NE(reference->channel, start_of(64)->channel);
  stop_talm(*talm);
}

TEST_F(HeadlessTalm, OutputsAtEveryBendRangeAndInMtsPlayEveryNoteOnItsTarget) {
  const std::vector<int> ranges = {2, 12, 24, 48, 96};
  const int mts = static_cast<int>(ranges.size());  // the last synth speaks MTS
  JackMidiClient client("e2e-ranges", {"keyboard"}, {"r2", "r12", "r24", "r48", "r96", "mts"});
  // A4 at 380 Hz lowers everything by 254 cents: more than a range of 2 holds.
  std::vector<std::string> arguments = {
      "--in", client.output_name(KEYBOARD), "--tuning", "Werckmeister III", "--tonic", "D", "--a4",
      "380"};
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::string name = client.input_name(static_cast<int>(i));
    arguments.insert(arguments.end(),
                     {"--out", ranges[i] == 48 ? name : name + "@" + std::to_string(ranges[i])});
  }
  arguments.insert(arguments.end(), {"--out", client.input_name(mts) + "@mts"});
  auto talm = start_talm(arguments);
  ASSERT_TRUE(wait_until(
      [&] {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
          if (client.received(static_cast<int>(i)).size() < testing::MPE_SETUP_MESSAGES)
            return false;
        }
        return !client.received(mts).empty() && client.output_connected(KEYBOARD);
      },
      PATIENCE))
      << talm_output();
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const auto setup = messages_of(client.received(static_cast<int>(i)));
    for (int ch = 1; ch <= 16; ++ch)
      EXPECT_EQ(setup.at((ch - 1) * 7 + 2), MidiMessage::control_change(ch, 6, ranges[i]));
  }
  client.clear_received();

  const auto& table = TEMPERAMENTS()["Werckmeister III"];
  const double offset = global_offset_cents_for(380.0);
  struct Key {
    int note;
    int step;
  };
  const Key keys[] = {{62, 0}, {64, 2}, {69, 7}, {61, 11}, {66, 4}};
  const int count = static_cast<int>(std::size(keys));
  auto target_of = [&](const Key key) {
    return 100.0 * key.note + table[key.step] - 100.0 * key.step + offset;
  };
  for (const Key key : keys) client.send(KEYBOARD, MidiMessage::note_on(1, key.note, 100));
  ASSERT_TRUE(wait_until(
      [&] {
        for (int synth = 0; synth <= mts; ++synth) {
          const auto ons = testing::of_kind(messages_of(client.received(synth)), MidiKind::note_on);
          if (static_cast<int>(ons.size()) < count) return false;
        }
        return true;
      },
      PATIENCE))
      << talm_output();
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    const int range = ranges[r];
    const auto wire = messages_of(client.received(static_cast<int>(r)));
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(::testing::Message() << "range " << range << ", key " << keys[i].note);
      const testing::WirePitch p = testing::pitch_on_wire(wire, 2 + i, range);
      // At 2 semitones a wire step is 0.024 cent; elsewhere the goal is 0.3 cent.
      EXPECT_NEAR(p.cents, target_of(keys[i]), range == 2 ? 0.013 : 0.3);
      if (range == 2) {
        EXPECT_LT(p.note, keys[i].note);  // the note moved down, not the bend alone
      }
    }
  }
  // MTS: each key is retuned right before it sounds, unbent on channel 1.
  const auto wire = messages_of(client.received(mts));
  int played = 0;
  for (std::size_t m = 1; m < wire.size(); ++m) {
    if (wire[m].kind() != MidiKind::note_on) continue;
    SCOPED_TRACE(::testing::Message() << "MTS, key " << keys[played].note);
    EXPECT_EQ(wire[m].channel(), MTS_CHANNEL);
    EXPECT_EQ(wire[m].note(), keys[played].note);
    const auto tuning = read_mts_note_tuning(wire[m - 1]);
    ASSERT_TRUE(tuning.has_value());
    EXPECT_EQ(tuning->key, keys[played].note);
    EXPECT_NEAR(100.0 * tuning->semitones, target_of(keys[played]), 0.0035);
    ++played;
  }
  EXPECT_EQ(played, count);
  EXPECT_TRUE(testing::of_kind(wire, MidiKind::pitchwheel).empty());

  // Releasing ends the moved notes on the range-2 synth.
  client.clear_received();
  for (const Key key : keys) client.send(KEYBOARD, MidiMessage::note_off(1, key.note, 0));
  ASSERT_TRUE(wait_until(
      [&] {
        return static_cast<int>(
                   testing::of_kind(messages_of(client.received(0)), MidiKind::note_off).size()) >=
               count;
      },
      PATIENCE))
      << talm_output();
  const auto offs = testing::of_kind(messages_of(client.received(0)), MidiKind::note_off);
  for (int i = 0; i < count; ++i) EXPECT_LT(offs[i].note(), keys[i].note);

  stop_talm(*talm);
  const auto formats = ports_file()["output_formats"];
  EXPECT_EQ(formats[client.input_name(0)]["bend_range"], 2);
  EXPECT_EQ(formats[client.input_name(mts)]["mts"], true);
}

TEST_F(HeadlessTalm, ThePitchWheelMovesAHeldChordAndReturnsItExactly) {
  JackMidiClient client("e2e-wheel", {"keyboard"}, {"synth"});
  auto talm = start_talm({"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH),
                          "--tuning", "Werckmeister III", "--tonic", "D"});
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  client.clear_received();
  const int chord[] = {62, 66, 69};
  for (const int note : chord) client.send(KEYBOARD, MidiMessage::note_on(1, note, 100));
  auto bends_seen = [&](std::size_t n) {
    return wait_until(
        [&] {
          return testing::of_kind(messages_of(client.received(SYNTH)), MidiKind::pitchwheel)
                     .size() >= n;
        },
        PATIENCE);
  };
  ASSERT_TRUE(bends_seen(3)) << talm_output();
  const auto tuned =
      testing::of_kind(messages_of(client.take_received(SYNTH)), MidiKind::pitchwheel);

  client.send(KEYBOARD, MidiMessage::pitchwheel_code(1, 16383));  // up by the default 2 semitones
  ASSERT_TRUE(bends_seen(3)) << talm_output();
  const auto bent =
      testing::of_kind(messages_of(client.take_received(SYNTH)), MidiKind::pitchwheel);
  ASSERT_EQ(bent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bent[i].channel(), tuned[i].channel());
    // Both sides are rounded to the wire: one step of 0.59 cents apart at most.
    EXPECT_NEAR(testing::bend_cents_of(bent[i]), testing::bend_cents_of(tuned[i]) + 200.0, 0.59);
  }

  client.send(KEYBOARD, MidiMessage::pitchwheel_code(1, 8192));
  ASSERT_TRUE(bends_seen(3)) << talm_output();
  const auto back =
      testing::of_kind(messages_of(client.take_received(SYNTH)), MidiKind::pitchwheel);
  ASSERT_EQ(back.size(), 3u);  // the wheel itself never reaches the synth
  for (int i = 0; i < 3; ++i) EXPECT_EQ(back[i], tuned[i]);
  stop_talm(*talm);
}

TEST(TalmCommandLine, BadArgumentsEndWithStatusTwoAndAMessage) {
  testing::TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--headless", "--midi-api", "oss"},
        {"--bogus"},
        {"--headless", "--in"},
        {"--headless", "--data-dir", dir.path().string(), "--tuning", "Werckmeister 9"},
        {"--headless", "--data-dir", dir.path().string(), "--a4", "nan"},
        {"--headless", "--data-dir", dir.path().string(), "--a4", "442,5"},
        {"--headless", "--data-dir", dir.path().string(), "--a4", "-5"},
        {"--headless", "--data-dir", dir.path().string(), "--a4", "99999"},
        {"--headless", "--data-dir", dir.path().string(), "--tonic", "H"},
        {"--headless", "--data-dir", dir.path().string(), "--out", "synth:in@7"},
        {"--headless", "--data-dir", dir.path().string(), "--out", "synth:in@24.5"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const auto output = dir.path() / "out.txt";
    std::filesystem::remove(output);
    ChildProcess talm(TALM_BINARY, args, output);
    EXPECT_EQ(talm.wait(PATIENCE), 2);
    EXPECT_NE(testing::read_text_file(output).find("talm: "), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "last_tuning.json")) << "nothing is saved";
  ChildProcess list(TALM_BINARY, {"--list-tunings"}, dir.path() / "list.txt");
  EXPECT_EQ(list.wait(PATIENCE), 0);
  const std::string names = testing::read_text_file(dir.path() / "list.txt");
  EXPECT_NE(names.find("\nWerckmeister III (1691)\n"), std::string::npos);
  EXPECT_EQ(names.rfind("12-TET\n", 0), 0u);
  ChildProcess version(TALM_BINARY, {"--version"}, dir.path() / "version.txt");
  EXPECT_EQ(version.wait(PATIENCE), 0);
  EXPECT_EQ(testing::read_text_file(dir.path() / "version.txt"),
            std::string("talm ") + TALM_VERSION + "\n");
}

// Talm without a window and without MIDI (no ALSA sequencer here; where
// there is one, no port is opened): enough to see how it starts and stops.
class PortlessTalm {
 public:
  PortlessTalm(const std::filesystem::path& folder, const std::filesystem::path& output)
      : output_(output),
        process_(TALM_BINARY, {"--headless", "--midi-api", "alsa", "--data-dir", folder.string()},
                 output) {}
  std::string output() const { return testing::read_text_file(output_); }
  bool started() {
    return wait_until([&] { return output().find("runs without a window") != std::string::npos; },
                      PATIENCE);
  }
  ChildProcess& process() { return process_; }

 private:
  std::filesystem::path output_;
  ChildProcess process_;
};

// Needs no JACK server. Whatever sits at a preference path, Talm starts at
// once on its defaults, says which file it could not use, and keeps it.
TEST(TalmFiles, StartsOnTheDefaultsWhateverSitsAtAPreferencePath) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    const char* file;  // in the program folder
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a file nested 100,000 levels", "last_tuning.json",
       [](const fs::path& at) {
         std::ofstream(at) << std::string(100'000, '[') << std::string(100'000, ']');
       }},
      {"a FIFO", "last_tuning.json",
       [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to /dev/zero", "midi_ports.json",
       [](const fs::path& at) { fs::create_symlink("/dev/zero", at); }},
      {"a binding file that is a FIFO", "midi_binding_presets/current.json",
       [](const fs::path& at) {
         fs::create_directories(at.parent_path());
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path at = dir.path() / c.file;
    c.make(at);
    const auto started = std::chrono::steady_clock::now();
    PortlessTalm talm(dir.path(), dir.path() / "out.txt");
    ASSERT_TRUE(talm.started()) << talm.process().how_it_ended() << "\n" << talm.output();
    // Reported, not asserted: a loaded machine may take longer than the usual moment.
    std::printf("%s: started in %.2f s\n", c.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    const std::string output = talm.output();
    const std::string kept = at.filename().string() + ".corrupt";
    EXPECT_NE(output.find("talm: " + at.filename().string() + " "), std::string::npos) << output;
    EXPECT_NE(output.find(kept), std::string::npos) << output;
    EXPECT_NE(output.find("A4: 440.00 Hz"), std::string::npos) << output;
    talm.process().signal(SIGTERM);
    EXPECT_EQ(talm.process().wait(PATIENCE), 0) << talm.output();
    EXPECT_TRUE(fs::exists(fs::symlink_status(at.parent_path() / kept)));
  }
}

TEST(TalmFiles, ASecondTalmOnTheSameFolderIsRefusedAndOneOnAnotherRuns) {
  testing::TempDir dir;
  testing::TempDir other;
  // What a save killed half-way leaves behind goes at the next start.
  const auto leftover = dir.path() / "last_tuning.json.tmp99999-0";
  std::ofstream(leftover) << "{";
  PortlessTalm first(dir.path(), dir.path() / "first.txt");
  ASSERT_TRUE(first.started()) << first.output();
  EXPECT_FALSE(std::filesystem::exists(leftover));

  PortlessTalm second(dir.path(), other.path() / "second.txt");
  EXPECT_EQ(second.process().wait(PATIENCE), EXIT_FOLDER_IN_USE) << second.output();
  EXPECT_NE(second.output().find("talm: "), std::string::npos);
  EXPECT_NE(second.output().find(dir.path().string()), std::string::npos) << second.output();
  EXPECT_NE(second.output().find("--data-dir"), std::string::npos) << second.output();

  PortlessTalm elsewhere(other.path(), other.path() / "elsewhere.txt");
  EXPECT_TRUE(elsewhere.started()) << elsewhere.output();
  for (PortlessTalm* talm : {&first, &elsewhere}) {
    talm->process().signal(SIGTERM);
    EXPECT_EQ(talm->process().wait(PATIENCE), 0) << talm->output();
  }
}

// Where no JACK server runs, Talm asked for JACK MIDI starts none of its
// own: nor does its synthesiser's JACK driver, which would start one on the
// sound card, with its console chatter and seconds of waiting.
TEST(TalmWithoutJack, StartsNoJackServerOfItsOwn) {
  testing::TempDir dir;
  const char* chosen = std::getenv("JACK_DEFAULT_SERVER");
  const std::string kept = chosen != nullptr ? chosen : "";
  ::setenv("JACK_DEFAULT_SERVER", ("talm-none-" + std::to_string(::getpid())).c_str(), 1);
  const auto output = dir.path() / "out.txt";
  ChildProcess talm(
      TALM_BINARY, {"--headless", "--midi-api", "jack", "--data-dir", dir.path().string()}, output);
  if (chosen != nullptr) {
    ::setenv("JACK_DEFAULT_SERVER", kept.c_str(), 1);
  } else {
    ::unsetenv("JACK_DEFAULT_SERVER");
  }
  const auto text = [&] { return testing::read_text_file(output); };
  ASSERT_TRUE(wait_until([&] { return text().find("runs without a window") != std::string::npos; },
                         PATIENCE))
      << text();
  talm.signal(SIGTERM);
  EXPECT_EQ(talm.wait(PATIENCE), 0) << text();
  EXPECT_EQ(text().find("jackd"), std::string::npos) << text();
  EXPECT_EQ(text().find("JACK server starting"), std::string::npos) << text();
}

TEST_F(HeadlessTalm, ASynthThatGoesAwayIsDroppedWhileTheOtherPlaysOnWithNothingHanging) {
  JackMidiClient client("e2e-loss", {"keyboard"}, {"synth"});
  auto other = std::make_unique<JackMidiClient>("e2e-loss-b", std::vector<std::string>{},
                                                std::vector<std::string>{"synth"});
  const std::string doomed = other->input_name(0);
  auto talm = start_talm(
      {"--in", client.output_name(KEYBOARD), "--out", client.input_name(SYNTH), "--out", doomed});
  ASSERT_TRUE(wait_until(
      [&] {
        return testing::set_up_and_connected(client, SYNTH, KEYBOARD) && other->input_connected(0);
      },
      PATIENCE))
      << talm_output();
  client.clear_received();
  client.send(KEYBOARD, MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until(
      [&] {
        return note_start(messages_of(client.received(SYNTH)), 60) &&
               note_start(messages_of(other->received(0)), 60);
      },
      PATIENCE));

  other.reset();  // the synth's client is gone while 60 sounds
  client.send(KEYBOARD, MidiMessage::note_on(1, 64, 100));
  client.send(KEYBOARD, MidiMessage::note_off(1, 60, 0));
  client.send(KEYBOARD, MidiMessage::note_off(1, 64, 0));
  ASSERT_TRUE(wait_until([&] { return has_note_off(messages_of(client.received(SYNTH)), 3, 64); },
                         PATIENCE))
      << talm_output();
  EXPECT_TRUE(testing::sounding_after(messages_of(client.received(SYNTH))).empty());
  ASSERT_TRUE(wait_until([&] { return talm_output().find(doomed) != std::string::npos; }, PATIENCE))
      << talm_output();
  stop_talm(*talm);
  EXPECT_NE(talm_output().find("FEIL"), std::string::npos) << talm_output();
}

// The state of a process from /proc: 'T' once it is stopped.
char process_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// Whatever takes the keyboard or Talm away, the synthesiser is left with no
// note sounding and its pedal up on every channel; a pause (Ctrl+Z) silences
// it too, and after it only what is played anew sounds.
TEST_F(HeadlessTalm, NoNoteOrPedalOutlivesTheKeyboardOrTalm) {
  JackMidiClient synth("e2e-pedal", {}, {"synth"});
  enum class Ending { keyboard_gone, hangup, quit, pause };
  const std::vector<std::pair<Ending, const char*>> endings = {
      {Ending::keyboard_gone, "keyboard gone"},
      {Ending::hangup, "SIGHUP"},
      {Ending::quit, "quit"},
      {Ending::pause, "SIGTSTP"}};
  for (const auto& [ending, name] : endings) {
    SCOPED_TRACE(name);
    auto keyboard = std::make_unique<JackMidiClient>(
        "e2e-pedal-keys", std::vector<std::string>{"keyboard"}, std::vector<std::string>{});
    auto talm = start_talm({"--in", keyboard->output_name(0), "--out", synth.input_name(0)},
                           /*pipe_stdin=*/ending == Ending::quit);
    ASSERT_TRUE(wait_until(
        [&] {
          return synth.received(0).size() >= testing::MPE_SETUP_MESSAGES &&
                 keyboard->output_connected(0);
        },
        PATIENCE))
        << talm_output();
    synth.clear_received();
    const auto received = [&] { return messages_of(synth.received(0)); };
    keyboard->send(0, MidiMessage::note_on(1, 60, 100));
    keyboard->send(0, MidiMessage::control_change(1, 64, 127));
    keyboard->send(0, MidiMessage::note_on(1, 64, 100));
    keyboard->send(0, MidiMessage::note_off(1, 64, 0));  // held by the pedal
    ASSERT_TRUE(wait_until(
        [&] {
          return testing::sounding_after(received()).size() == 2 &&
                 testing::pedal_down_after(received()) == std::set<int>{1};
        },
        PATIENCE))
        << talm_output();

    switch (ending) {
      case Ending::keyboard_gone:
        keyboard.reset();
        break;
      case Ending::hangup:
        talm->signal(SIGHUP);
        break;
      case Ending::quit:
        talm->write_stdin("quit\n");
        break;
      case Ending::pause:
        talm->signal(SIGTSTP);
        break;
    }
    EXPECT_TRUE(wait_until(
        [&] {
          return testing::sounding_after(received()).empty() &&
                 testing::pedal_down_after(received()).empty();
        },
        PATIENCE))
        << talm_output();

    if (ending == Ending::pause) {
      ASSERT_TRUE(wait_until([&] { return process_state(talm->pid()) == 'T'; }, PATIENCE));
      talm->signal(SIGCONT);
      ASSERT_TRUE(wait_until([&] { return process_state(talm->pid()) != 'T'; }, PATIENCE));
      // Key 60 was let go at the pause: its release now ends nothing, and
      // only the key struck after the pause sounds.
      synth.clear_received();
      keyboard->send(0, MidiMessage::note_off(1, 60, 0));
      keyboard->send(0, MidiMessage::note_on(1, 67, 100));
      ASSERT_TRUE(wait_until([&] { return note_start(received(), 67).has_value(); }, PATIENCE))
          << talm_output();
      EXPECT_EQ(testing::sounding_after(received()), (std::set<std::pair<int, int>>{{2, 67}}));
      EXPECT_TRUE(testing::of_kind(received(), MidiKind::note_off).empty());
    }
    if (ending == Ending::hangup || ending == Ending::quit) {
      const auto status = talm->wait(PATIENCE);
      ASSERT_TRUE(status.has_value()) << talm->how_it_ended() << "\n" << talm_output();
      EXPECT_EQ(*status, 0) << talm_output();
    } else {
      stop_talm(*talm);
    }
  }
}

// How many MPE set-ups `messages` hold: each starts with the same controller.
std::size_t setups_in(const std::vector<MidiMessage>& messages) {
  const MidiMessage first = mpe_setup().front();
  return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), first));
}

// Talm opens its outputs one after the other while JACK wires them up; a set-up
// sent before a connection carries data is lost, and the synthesiser then plays
// every bend at its own range. Each output must get one set-up, before
// anything else, at every start.
TEST_F(HeadlessTalm, EachOfTwoOutputsGetsOneMpeSetUpAtEveryStart) {
  std::vector<std::unique_ptr<JackMidiClient>> synths;
  for (const char* name : {"e2e-setup-a", "e2e-setup-b"}) {
    synths.push_back(std::make_unique<JackMidiClient>(name, std::vector<std::string>{},
                                                      std::vector<std::string>{"synth"}));
  }
  const auto setup = mpe_setup();
  for (int start = 1; start <= 10; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    for (auto& synth : synths) synth->clear_received();
    auto talm = start_talm({"--out", synths[0]->input_name(0), "--out", synths[1]->input_name(0)},
                           /*pipe_stdin=*/true);
    // Both opened (their names are reported), then a reference note that
    // both must receive: what came before it is all the set-up there was.
    ASSERT_TRUE(wait_until(
        [&] {
          const std::string out = talm_output();
          return out.find(synths[0]->input_name(0)) != std::string::npos &&
                 out.find(synths[1]->input_name(0)) != std::string::npos;
        },
        PATIENCE))
        << talm_output();
    talm->write_stdin("ref 69 60000\n");
    ASSERT_TRUE(wait_until(
        [&] {
          return std::all_of(synths.begin(), synths.end(), [](auto& synth) {
            return note_start(messages_of(synth->received(0)), 69).has_value();
          });
        },
        PATIENCE))
        << talm_output();
    stop_talm(*talm);
    for (std::size_t i = 0; i < synths.size(); ++i) {
      SCOPED_TRACE("output " + std::to_string(i + 1));
      const auto received = messages_of(synths[i]->received(0));
      EXPECT_EQ(setups_in(received), 1U);
      ASSERT_GE(received.size(), setup.size());
      EXPECT_EQ(std::vector<MidiMessage>(received.begin(), received.begin() + setup.size()), setup);
    }
  }
}

// A synthesiser connected after the output opened, to Talm's virtual port or
// by hand beside the device it opened, is set up once before anything else
// reaches it; the device it opened keeps its set-up first.
TEST_F(HeadlessTalm, ASynthConnectedLaterGetsTheMpeSetUpFirst) {
  enum { OPENED, TO_VIRTUAL, BY_HAND };
  JackMidiClient synths("e2e-later", {}, {"opened", "to-virtual", "by-hand"});
  auto talm = start_talm({"--virtual-ports", "--out", synths.input_name(OPENED)},
                         /*pipe_stdin=*/true);
  std::vector<std::string> virtual_port;
  ASSERT_TRUE(wait_until(
      [&] {
        virtual_port = synths.outputs_ending_in(":" + std::string(VIRTUAL_OUTPUT_NAME));
        return synths.received(OPENED).size() >= testing::MPE_SETUP_MESSAGES &&
               virtual_port.size() == 1;
      },
      PATIENCE))
      << talm_output();
  const auto opened_from = synths.input_connections(OPENED);
  ASSERT_EQ(opened_from.size(), 1U);
  ASSERT_TRUE(synths.connect(virtual_port.front(), synths.input_name(TO_VIRTUAL)));
  ASSERT_TRUE(synths.connect(opened_from.front(), synths.input_name(BY_HAND)));
  ASSERT_TRUE(wait_until(
      [&] {
        return synths.received(TO_VIRTUAL).size() >= testing::MPE_SETUP_MESSAGES &&
               synths.received(BY_HAND).size() >= testing::MPE_SETUP_MESSAGES;
      },
      PATIENCE))
      << talm_output();
  talm->write_stdin("ref 69 60000\n");
  ASSERT_TRUE(wait_until(
      [&] {
        for (int input : {OPENED, TO_VIRTUAL, BY_HAND}) {
          if (!note_start(messages_of(synths.received(input)), 69)) return false;
        }
        return true;
      },
      PATIENCE))
      << talm_output();
  stop_talm(*talm);
  const auto setup = mpe_setup();
  for (int input : {OPENED, TO_VIRTUAL, BY_HAND}) {
    SCOPED_TRACE(synths.input_name(input));
    const auto received = messages_of(synths.received(input));
    ASSERT_GE(received.size(), setup.size());
    EXPECT_EQ(std::vector<MidiMessage>(received.begin(), received.begin() + setup.size()), setup);
    if (input != OPENED) {
      EXPECT_EQ(setups_in(received), 1U);
    }
  }
}

// A JACK server that stops answering (here stopped by a signal) must not keep
// Talm from ending: what waits on the server is left behind. The time is
// printed, not asserted: a loaded machine may take longer than a quiet one.
TEST_F(HeadlessTalm, EndsOnSigtermWhileTheJackServerHangs) {
  auto client = std::make_unique<JackMidiClient>("e2e-hung", std::vector<std::string>{"keyboard"},
                                                 std::vector<std::string>{"synth"});
  auto talm =
      start_talm({"--in", client->output_name(KEYBOARD), "--out", client->input_name(SYNTH)});
  ASSERT_TRUE(testing::wait_for_mpe_setup(*client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  client->send(KEYBOARD, MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until(
      [&] { return note_start(messages_of(client->received(SYNTH)), 60).has_value(); }, PATIENCE));

  std::optional<int> status;
  std::chrono::steady_clock::duration took{};
  {
    server_->signal(SIGSTOP);
    // The server runs again however this ends, or every later test hangs.
    const std::unique_ptr<testing::PrivateJackServer, void (*)(testing::PrivateJackServer*)> resume(
        server_, [](testing::PrivateJackServer* server) { server->signal(SIGCONT); });
    const auto start = std::chrono::steady_clock::now();
    talm->signal(SIGTERM);
    status = talm->wait(10s);
    took = std::chrono::steady_clock::now() - start;
  }
  ASSERT_TRUE(status.has_value()) << talm->how_it_ended() << "\n" << talm_output();
  EXPECT_EQ(*status, 0) << talm_output();
  std::printf(
      "[ note     ] with the JACK server stopped, Talm ended %lld ms after SIGTERM\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // The later tests get a server that was never stopped.
  client.reset();
  delete server_;
  server_ = nullptr;
  server_ = new PrivateJackServer(folder_->path());
}

// Last of the suite: it stops the suite's server and starts a new one.
TEST_F(HeadlessTalm, SurvivesARestartOfTheJackServerAndReopensItsPortsWhenAsked) {
  auto client = std::make_unique<JackMidiClient>(
      "e2e-restart", std::vector<std::string>{"keyboard"}, std::vector<std::string>{"synth"});
  const std::string keyboard = client->output_name(KEYBOARD);
  const std::string synth = client->input_name(SYNTH);
  auto talm = start_talm({"--in", keyboard, "--out", synth}, /*pipe_stdin=*/true);
  ASSERT_TRUE(testing::wait_for_mpe_setup(*client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  client->send(KEYBOARD, MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until(
      [&] { return note_start(messages_of(client->received(SYNTH)), 60).has_value(); }, PATIENCE));

  // The server dies with a note sounding.
  client.reset();
  delete server_;
  server_ = nullptr;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::string out = talm_output();
        return out.find(keyboard) != std::string::npos && out.find(synth) != std::string::npos &&
               out.find("FEIL") != std::string::npos;
      },
      PATIENCE))
      << talm_output();
  EXPECT_TRUE(talm->running());

  server_ = new PrivateJackServer(folder_->path());
  client = std::make_unique<JackMidiClient>("e2e-restart", std::vector<std::string>{"keyboard"},
                                            std::vector<std::string>{"synth"});
  talm->write_stdin("reopen\n");
  ASSERT_TRUE(testing::wait_for_mpe_setup(*client, SYNTH, KEYBOARD, PATIENCE)) << talm_output();
  client->clear_received();
  client->send(KEYBOARD, MidiMessage::note_on(1, 62, 100));
  client->send(KEYBOARD, MidiMessage::note_off(1, 62, 0));
  ASSERT_TRUE(wait_until([&] { return has_note_off(messages_of(client->received(SYNTH)), 2, 62); },
                         PATIENCE))
      << talm_output();
  const auto start = std::chrono::steady_clock::now();
  stop_talm(*talm);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ports_file()["active_outputs"], nlohmann::json::array({synth}));
}

}  // namespace
}  // namespace talm

namespace talm {
namespace {

TEST_F(HeadlessTalm, PlaysAScalaScaleGivenOnTheCommandLineAndRefusesABadTuningFile) {
  JackMidiClient client("e2e-scala", {"keyboard"}, {"synth"});
  testing::TempDir files;
  // A Pythagorean scale; its 1/1 lands on the tonic D.
  const auto scale = files.path() / "pyth.scl";
  std::ofstream(scale) << "! pyth.scl\nPythagorean\n12\n256/243\n9/8\n32/27\n81/64\n4/3\n"
                          "1024/729\n3/2\n128/81\n27/16\n16/9\n243/128\n2/1\n";
  auto talm = start_talm({"--in", client.output_name(0), "--out", client.input_name(0), "--tonic",
                          "D", "--tuning-file", scale.string()});
  ASSERT_TRUE(testing::wait_for_mpe_setup(client, 0, 0, PATIENCE)) << talm->how_it_ended() << "\n"
                                                                   << talm_output();
  client.send(0, MidiMessage::note_on(1, 66, 100));  // F#4: step 4, 81/64 from D
  ASSERT_TRUE(wait_until(
      [&] { return note_start(messages_of(client.received(0)), 66).has_value(); }, PATIENCE))
      << talm_output();
  const auto start = note_start(messages_of(client.received(0)), 66);
  ASSERT_TRUE(start->bend_seen);
  EXPECT_NEAR(start->bend_cents, 407.82 - 400.0, testing::WHEEL_STEP_CENTS);
  stop_talm(*talm);

  // Eleven values: a clear message and no start.
  const auto bad = files.path() / "elleve.json";
  std::ofstream(bad) << R"({"targets_cents": [0,100,200,300,400,500,600,700,800,900,1000]})";
  auto refused = start_talm({"--tuning-file", bad.string()});
  const auto status = refused->wait(PATIENCE);
  ASSERT_TRUE(status.has_value()) << refused->how_it_ended();
  EXPECT_EQ(*status, 1);
  EXPECT_NE(talm_output().find("Forventa ei liste med 12 cent-verdiar."), std::string::npos)
      << talm_output();
}

}  // namespace
}  // namespace talm
