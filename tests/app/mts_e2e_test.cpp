// An output in MIDI Tuning Standard mode, end to end through a private JACK
// server: Talm's engine in this process plays a test client's keyboard into
// the client's synth, which must receive a tuning change for every key right
// before the key, unbent, on channel 1.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "app/startup.h"
#include "child_process.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "midi/backends/rtmidi_backend.h"
#include "support/test_support.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using talm::testing::JackMidiClient;
using talm::testing::ReceivedMidi;
using talm::testing::wait_until;

constexpr auto PATIENCE = 60s;  // a loaded two-core machine can be slow; nothing here is timed

// The message that must come before the note-on of a key that is to sound at
// `semitones`, written out byte by byte: universal real-time, all devices,
// single-note tuning change of program 0, one key, then the semitone and the
// fraction of a semitone in 14 bits, high 7 bits first.
std::vector<std::uint8_t> expected_tuning(int key, double semitones) {
  const long steps = std::lround(semitones * 16384.0);
  const long fraction = steps % 16384;
  return {0xF0,
          0x7F,
          0x7F,
          0x08,
          0x02,
          0x00,
          0x01,
          static_cast<std::uint8_t>(key),
          static_cast<std::uint8_t>(steps / 16384),
          static_cast<std::uint8_t>(fraction >> 7),
          static_cast<std::uint8_t>(fraction & 0x7F),
          0xF7};
}

// The bytes received right before the note-on of `key`; none while it has not arrived.
std::optional<std::vector<std::uint8_t>> before_note_on(const std::vector<ReceivedMidi>& received,
                                                        int key) {
  for (std::size_t i = 1; i < received.size(); ++i) {
    const auto& m = received[i].message;
    if (m.kind() != MidiKind::note_on || m.note() != key || m.velocity() == 0) continue;
    EXPECT_EQ(m.channel(), 1) << key;
    const auto b = received[i - 1].message.bytes();
    return std::vector<std::uint8_t>(b.begin(), b.end());
  }
  return std::nullopt;
}

class MtsOverJack : public testing::JackServerSuite {};

TEST_F(MtsOverJack, AnMtsOutputReceivesTheTuningChangesOfWerckmeisterIIIOnD) {
  JackMidiClient client("mts-e2e", {"keyboard"}, {"synth"});
  testing::TempDir data;
  auto backend = std::make_shared<RtMidiBackend>(
      RtMidiBackend::Options{.api = MidiApi::jack, .client_name = "TalmMtsTest"});
  TalmStartup talm(data.path(), backend);
  talm.restore_last_tuning();
  apply_tuning_options(talm.engine, "Werckmeister III", "D", std::nullopt);
  talm.engine.ports.set_output_format(client.input_name(0), {48, true});
  talm.start_threads();
  talm.queue_saved_ports({client.output_name(0)}, {client.input_name(0)});
  // The set-up after the opening leaves only its sixteen pan centres on channel 1.
  ASSERT_TRUE(wait_until(
      [&] { return client.received(0).size() >= 16 && client.output_connected(0); }, PATIENCE));
  client.clear_received();

  // All twelve keys of an octave: with tonic D, key n is step (n - 2) mod 12,
  // and the table holds each step's absolute target above D.
  const auto& table = TEMPERAMENTS()["Werckmeister III"];
  for (int key = 60; key < 72; ++key) {
    client.send(0, MidiMessage::note_on(1, key, 100));
    ASSERT_TRUE(
        wait_until([&] { return before_note_on(client.received(0), key).has_value(); }, PATIENCE))
        << key;
    const int step = (key - 2) % 12;
    const double semitones = key + (table[step] - 100.0 * step) / 100.0;
    EXPECT_EQ(*before_note_on(client.received(0), key), expected_tuning(key, semitones)) << key;
  }
  for (int key = 60; key < 72; ++key) client.send(0, MidiMessage::note_off(1, key, 0));
  ASSERT_TRUE(wait_until(
      [&] {
        int offs = 0;
        for (const auto& r : client.received(0)) offs += r.message.kind() == MidiKind::note_off;
        return offs == 12;
      },
      PATIENCE));
  for (const auto& r : client.received(0)) {
    EXPECT_NE(r.message.kind(), MidiKind::pitchwheel);
    if (r.message.has_channel()) {
      EXPECT_EQ(r.message.channel(), 1) << r.message.describe();
    }
  }
  talm.shutdown();
}

}  // namespace
}  // namespace talm
