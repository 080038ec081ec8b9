// The tuner and the reference notes end to end through a private JACK server:
// a JACK client plays a tone into PortAudio's JACK input, and a JACK MIDI
// client stands in for the synthesiser that reference notes reach.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <mutex>
#include <sstream>

#include "audio/audio_devices.h"
#include "audio/tuner_service.h"
#include "base/numbers.h"
#include "child_process.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "jack_tone_client.h"
#include "mpe_setup_wait.h"
#include "private_jack_server.h"
#include "support/test_support.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using talm::testing::ChildProcess;
using talm::testing::JackMidiClient;
using talm::testing::JackToneClient;
using talm::testing::PrivateJackServer;
using talm::testing::wait_until;

constexpr auto PATIENCE = 60s;

// Adds a device lookup to the shared private server, so a test can find its tone client among
// PortAudio's inputs.
class Listening : public testing::JackServerSuite {
 protected:
  // The name must match exactly and the host API must mention JACK, as another API could list a
  // device of the same name. Empty when nothing matches.
  static std::optional<AudioInputDevice> device_named(const std::string& name) {
    for (const auto& d : audio_input_devices()) {
      if (d.name == name && d.host.find("JACK") != std::string::npos) return d;
    }
    return std::nullopt;
  }
};

// Runs the tuner service in this process on a 441 Hz tone against a 440 Hz reference, so the
// expected answer is A4, slightly sharp.
TEST_F(Listening, TheTunerServiceHearsAToneFromJack) {
  JackToneClient tone("tone", 441.0);
  const auto device = device_named("tone");
  ASSERT_TRUE(device.has_value()) << "PortAudio lists no JACK input named tone";

  // The first function maps a MIDI note to its equal-tempered frequency: 69 gives 440 Hz, 70 gives
  // 440 * 2^(1/12), about 466.16 Hz.
  TunerService tuner([](int m) { return 440.0 * std::exp2((m - 69) / 12.0); }, [] { return 440.0; },
                     {.device = device->index, .channel = 1, .sr = device->default_sample_rate});
  // Guards reports, which the callback fills while the predicate below counts.
  std::mutex lock;
  std::vector<TunerReport> reports;
  tuner.start([&](const TunerReport& r) {
    std::lock_guard guard(lock);
    reports.push_back(r);
  });
  EXPECT_EQ(tuner.device(), device->index);  // no fallback
  ASSERT_TRUE(wait_until(
      [&] {
        std::lock_guard guard(lock);
        return std::count_if(reports.begin(), reports.end(),
                             [](const auto& r) { return !r.silent; }) >= 40;
      },
      PATIENCE));
  // Must come before the last report is read, since that happens without the lock.
  tuner.stop();
  const TunerReport last = reports.back();
  EXPECT_EQ(last.note, "A");
  EXPECT_EQ(last.midi, 69);
  EXPECT_NEAR(last.cents, 1200.0 * std::log2(441.0 / 440.0), 0.2);  // +3.93
}

// The same measurement through the program itself: one run lists the devices to find the index of
// the tone, a second run measures it and prints lines of text that are parsed here.
TEST_F(Listening, TalmTunerPrintsTheToneAsA4AboveEqualTemperament) {
  JackToneClient tone("tone2", 441.0);
  testing::TempDir data;
  const auto list_out = folder_->path() / "devices.out";
  ChildProcess list(TALM_BINARY, {"--list-audio-devices"}, list_out);
  ASSERT_EQ(list.wait(PATIENCE), 0) << list.how_it_ended() << testing::read_text_file(list_out);
  std::optional<int> index;
  std::istringstream lines(testing::read_text_file(list_out));
  for (std::string line; std::getline(lines, line);) {
    // The bracket before the name and the dash after it keep longer names such as tone22 from
    // matching.
    if (line.find("] tone2 — ") != std::string::npos) index = parse_device_index_from_label(line);
  }
  ASSERT_TRUE(index.has_value()) << testing::read_text_file(list_out);

  const auto out = folder_->path() / "tuner.out";
  ChildProcess talm(TALM_BINARY,
                    {"--tuner", "--audio-device", std::to_string(*index), "--data-dir",
                     data.path().string(), "--tuning", "12-TET", "--a4", "440"},
                    out);
  ASSERT_TRUE(wait_until(
      [&] {
        // PortAudio's other host APIs write their own notices to the same file.
        const std::string text = testing::read_text_file(out);
        std::size_t measured = 0;
        // The leading newline counts only matches at the start of a line, and searching on from at
        // + 1 moves past the match just counted.
        for (auto at = text.find("\nA4  "); at != std::string::npos;
             at = text.find("\nA4  ", at + 1)) {
          ++measured;
        }
        // Also ends once the child has exited, so an early exit does not use up the full PATIENCE.
        return measured >= 40 || !talm.running();
      },
      PATIENCE))
      << testing::read_text_file(out);
  talm.signal(SIGINT);
  // The file is read again only after the child has ended, so nothing is added to it while it is
  // parsed.
  ASSERT_EQ(talm.wait(PATIENCE), 0) << talm.how_it_ended() << "\n" << testing::read_text_file(out);
  const std::string text = testing::read_text_file(out);
  // The last measurement: "A4  441.00 Hz  ref 440.00 Hz  +3.93 cents ..."
  const auto at = text.rfind("\nA4  ");
  ASSERT_NE(at, std::string::npos) << text;
  // Cuts out one line without its newlines. If no newline follows, the count becomes huge and
  // substr stops at the end of the text.
  const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  EXPECT_NE(line.find("ref 440.00 Hz"), std::string::npos) << line;
  // Searching from "ref" skips the measured frequency. The plus sign is part of the pattern, so a
  // flat reading fails here; it sits 4 characters in, and the number parsed below starts with it,
  // as in "+3.93".
  const auto cents_at = line.find("Hz  +", line.find("ref"));
  ASSERT_NE(cents_at, std::string::npos) << line;
  // Read with '.' as the mark whatever the locale.
  const auto cents =
      parse_number(line.substr(cents_at + 4, line.find(' ', cents_at + 4) - cents_at - 4));
  ASSERT_TRUE(cents.has_value()) << line;
  EXPECT_NEAR(*cents, 3.93, 0.2) << line;
}

// Drives the headless program through its standard input and judges it by the MIDI that reaches
// the synth port: tuning of a single note, the limit on voices, stopping, re-pitching, and silence
// after shutdown.
TEST_F(Listening, ReferenceNotesReachTheSynthesiserAndStopAtShutdown) {
  JackMidiClient synth("refsynth", {}, {"synth"});
  testing::TempDir data;
  const auto out = folder_->path() / "ref.out";
  ChildProcess talm(TALM_BINARY,
                    {"--headless", "--midi-api", "jack", "--data-dir", data.path().string(),
                     "--out", synth.input_name(0), "--a4", "442", "--tuning", "12-TET"},
                    out, /*pipe_stdin=*/true);
  // The MPE set-up arrives once the output is open for every sender.
  ASSERT_TRUE(testing::wait_for_mpe_setup(synth, 0, testing::NO_KEYBOARD, PATIENCE))
      << testing::read_text_file(out);
  // Every note-on since the start, so the expected counts below add up from step to step. Velocity
  // 0 is left out because MIDI treats it as a note-off.
  const auto note_ons = [&] {
    std::vector<MidiMessage> ons;
    for (const auto& r : synth.received(0)) {
      if (r.message.kind() == MidiKind::note_on && r.message.velocity() > 0)
        ons.push_back(r.message);
    }
    return ons;
  };
  talm.write_stdin("ref A4 3600000\n");
  ASSERT_TRUE(wait_until([&] { return note_ons().size() == 1; }, PATIENCE));
  const MidiMessage a4 = note_ons().front();
  EXPECT_EQ(a4.note(), 69);
  // Channel 1 is the master channel of the lower MPE zone; notes belong on member channels.
  EXPECT_NE(a4.channel(), 1);
  // The bend before it: +7.85 cents for A4 = 442 Hz.
  double bend = 0.0;
  // Keeps the last bend on the note's channel before the first note-on, the one in force when the
  // note starts: 1200 * log2(442 / 440) = 7.85 cents.
  for (const auto& r : synth.received(0)) {
    if (r.message.kind() == MidiKind::pitchwheel && r.message.channel() == a4.channel()) {
      bend = testing::bend_cents_of(r.message);
    }
    if (r.message.kind() == MidiKind::note_on) break;
  }
  EXPECT_NEAR(bend, 7.85, 0.3);

  // Fifteen member channels: the 16th request does nothing.
  for (int note = 50; note < 65; ++note)
    talm.write_stdin("ref " + std::to_string(note) + " 3600000\n");
  // A4 holds one channel and the requests for 50 to 63 take the other fourteen, so the one for 64
  // finds none free.
  ASSERT_TRUE(wait_until([&] { return note_ons().size() == 15; }, PATIENCE));
  // The count passes through 15 even if a sixteenth note were on its way, so give it time to show
  // up before checking again.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(note_ons().size(), 15u);

  // Stop, and re-pitch after a tuning change (A4 down a semitone: new out notes).
  talm.write_stdin("ref-stop A4\n");
  // Note-offs do not change the note-on count, so this looks at what still sounds: 15 less the
  // stopped A4.
  ASSERT_TRUE(wait_until(
      [&] {
        return testing::sounding_after([&] {
                 std::vector<MidiMessage> m;
                 for (const auto& r : synth.received(0)) m.push_back(r.message);
                 return m;
               }())
                   .size() == 14;
      },
      PATIENCE));
  talm.write_stdin("a4 415.3\n");
  // The fourteen notes still sounding are each struck again: 15 + 14 = 29. At A4 = 415.3 Hz, note
  // 63 has the pitch that note 62 has at 440 Hz.
  ASSERT_TRUE(wait_until([&] { return note_ons().size() == 29; }, PATIENCE));
  EXPECT_EQ(note_ons().back().note(), 62);  // 63, the highest sounding, a semitone down

  // Fourteen notes are still sounding at this point, so an empty set at the end means that each of
  // them was released during shutdown.
  talm.signal(SIGTERM);
  ASSERT_EQ(talm.wait(PATIENCE), 0) << testing::read_text_file(out);
  std::vector<MidiMessage> all;
  for (const auto& r : synth.received(0)) all.push_back(r.message);
  EXPECT_TRUE(testing::sounding_after(all).empty());
}

}  // namespace
}  // namespace talm
