// The MIDI Tuning Standard output: the bytes of a single-note tuning change,
// and the translation of the engine's MPE stream into tuned keys on one channel.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/midi_ports.h"
#include "engine/mpe.h"
#include "engine/mts_output.h"
#include "engine/output_format.h"
#include "engine/retune.h"
#include "midi/backends/memory_midi.h"
#include "support/test_support.h"

namespace talm {
namespace {

using testing::Bytes;
using testing::bytes_of;

TEST(MtsNoteTuning, EncodesKeySemitoneAndFourteenBitFraction) {
  struct Case {
    int key;
    double semitones;
    std::uint8_t semitone, msb, lsb;
  };
  const Case cases[] = {
      {60, 60.0, 60, 0x00, 0x00},
      {60, 60.5, 60, 0x40, 0x00},                // a quarter tone: half of 16384
      {62, 62.0 + 1.0 / 16384, 62, 0x00, 0x01},  // one step, 0.0061 cent
      {61, 60.75, 60, 0x60, 0x00},               // a key may sound below its own number
      {0, -3.0, 0, 0x00, 0x00},                  // below the lowest pitch: clamped
      {127, 130.0, 127, 0x7F, 0x7E},             // 7F 7F 7F would mean "no change"
      {64, NAN, 64, 0x00, 0x00},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_of(mts_note_tuning(c.key, c.semitones)),
              (Bytes{0xF0, 0x7F, 0x7F, 0x08, 0x02, 0x00, 0x01, static_cast<std::uint8_t>(c.key),
                     c.semitone, c.msb, c.lsb, 0xF7}))
        << c.key << " " << c.semitones;
  }
  EXPECT_EQ(bytes_of(mts_note_tuning(60, 60.0, 0x10, 3))[2], 0x10);
  EXPECT_EQ(bytes_of(mts_note_tuning(60, 60.0, 0x10, 3))[5], 3);
}

TEST(MtsNoteTuning, RoundTripsWithinHalfAStepAcrossTheRange) {
  const double half_step_cents = 100.0 / 16384 / 2;
  for (double cents = -4800.0; cents <= 4800.0; cents += 7.31) {
    const double pitch = 64 + cents / 100.0;
    const auto read = read_mts_note_tuning(mts_note_tuning(64, pitch));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->key, 64);
    EXPECT_LE(std::abs(read->semitones - pitch) * 100.0, half_step_cents + 1e-9) << cents;
  }
  EXPECT_FALSE(read_mts_note_tuning(MidiMessage::note_on(1, 60, 100)).has_value());
}

class MtsPort : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryMidiOutput> device = std::make_shared<MemoryMidiOutput>("Synth");
  MtsOutputPort port{device};

  MidiMessage tuning(int key, double cents) { return mts_note_tuning(key, key + cents / 100.0); }
};

TEST_F(MtsPort, TunesEachKeyBeforeItSoundsAndFollowsLaterBends) {
  mpe_init(&port);  // the bend-range set-up means nothing to a tuned synthesiser
  for (const auto& m : device->take_sent()) {
    EXPECT_EQ(m.channel(), 1);
    EXPECT_NE(m.control(), 6) << m.describe();
    EXPECT_LT(m.control(), 98) << m.describe();
  }

  mpe_pitchbend(&port, 2, 3.91);
  mpe_note_on(&port, 2, 62, 100);
  mpe_pitchbend(&port, 3, -11.73);
  mpe_note_on(&port, 3, 64, 90);
  EXPECT_EQ(device->take_sent(),
            (std::vector<MidiMessage>{tuning(62, 3.91), MidiMessage::note_on(1, 62, 100),
                                      tuning(64, -11.73), MidiMessage::note_on(1, 64, 90)}));

  // A glide or a retuning moves the sounding key; a raw member-channel bend
  // counts at the MPE range.
  mpe_pitchbend(&port, 2, 20.0);
  port.send(MidiMessage::pitchwheel_code(3, 8192 + pitch_cents_to_pb(-50.0)));
  mpe_note_off(&port, 2, 62);
  mpe_pitchbend(&port, 2, 0.0);  // the reset after a release retunes nothing
  const auto sent = device->take_sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], tuning(62, 20.0));
  EXPECT_NEAR(read_mts_note_tuning(sent[1])->semitones, 63.5, 4800.0 / 8191 / 100);
  EXPECT_EQ(sent[2], MidiMessage::note_off(1, 62, 64));
}

TEST_F(MtsPort, AKeyHeldByTwoChannelsIsReleasedByTheLastAndAllNotesOffOnce) {
  mpe_note_on(&port, 2, 60, 100);
  mpe_note_on(&port, 3, 60, 100);
  mpe_note_on(&port, 4, 67, 100);
  device->clear();
  mpe_note_off(&port, 2, 60);
  EXPECT_TRUE(device->take_sent().empty());
  mpe_note_off(&port, 3, 60);
  EXPECT_EQ(device->take_sent(), (std::vector<MidiMessage>{MidiMessage::note_off(1, 60, 64)}));

  mpe_all_notes_off(&port);
  EXPECT_EQ(device->take_sent(),
            (std::vector<MidiMessage>{MidiMessage::control_change(1, 123, 0)}));
  mpe_pitchbend(&port, 4, 30.0);  // nothing sounds any more
  EXPECT_TRUE(device->take_sent().empty());
}

TEST_F(MtsPort, PerNoteExpressionStaysOffTheSharedChannelAndTheRestMovesToIt) {
  mpe_ch_pressure(&port, 2, 90);
  mpe_cc74(&port, 2, 40);
  port.send(MidiMessage::control_change(5, 64, 127));
  port.send(MidiMessage::aftertouch(1, 33));
  port.send(MidiMessage({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
  EXPECT_EQ(device->take_sent(),
            (std::vector<MidiMessage>{MidiMessage::control_change(1, 64, 127),
                                      MidiMessage::aftertouch(1, 33),
                                      MidiMessage({0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7})}));
}

TEST(MtsOutputFormat, AnOutputSetToMtsOpensTunedAndTheFormatIsSavedWithThePorts) {
  auto backend = std::make_shared<MemoryMidiBackend>();
  auto synth = backend->add_output("Synth");
  auto plain = backend->add_output("Plain");
  std::vector<PortPrefs> saves;
  MIDIPorts ports(backend, {}, [&](const PortPrefs& p) { saves.push_back(p); });
  ports.set_output_format("Synth", {48, true});
  ASSERT_FALSE(saves.empty());
  EXPECT_TRUE(saves.back().output_formats.at("Synth").mts);
  EXPECT_TRUE(ports.output_format("Synth").mts);
  EXPECT_FALSE(ports.output_format("Plain").mts);

  ASSERT_TRUE(ports.connect_output("Synth").ok);
  ASSERT_TRUE(ports.connect_output("Plain").ok);
  ports.send_to_all([](MidiOutputPort& p) {
    mpe_pitchbend(&p, 2, 12.5);
    mpe_note_on(&p, 2, 69, 100);
  });
  EXPECT_EQ(synth->sent(), (std::vector<MidiMessage>{mts_note_tuning(69, 69.125),
                                                     MidiMessage::note_on(1, 69, 100)}));
  EXPECT_EQ(plain->sent().back(), MidiMessage::note_on(2, 69, 100));
}

// Notes are told apart by key on an MTS output, so it plays every key held
// down; an MPE output beside it keeps to its fifteen member channels and
// never sees the notes past them.
TEST(MtsVoices, AnMtsOutputPlaysEveryHeldKeyWhileAnMpeOutputKeepsItsFifteen) {
  testing::EngineRig rig;
  auto tuned = rig.backend->add_output("Tuned");
  rig.engine->ports.set_output_format("Tuned", {48, true});
  ASSERT_TRUE(rig.engine->ports.connect_output("Tuned").ok);
  std::vector<double> targets;
  for (int i = 0; i < 12; ++i) targets.push_back(100.0 * i + (i % 4) * 3.5);
  rig.engine->tuning.set_custom_targets(targets);
  rig.synth->clear();

  const auto messages_to = [](const std::vector<MidiMessage>& sent, MidiKind kind) {
    return testing::of_kind(sent, kind);
  };
  for (int key = 40; key < 80; ++key) rig.key_down(key);
  const auto on_mts = tuned->take_sent();
  const auto mts_ons = messages_to(on_mts, MidiKind::note_on);
  ASSERT_EQ(mts_ons.size(), 40u);
  for (std::size_t i = 0; i < on_mts.size(); i += 2) {
    const int key = 40 + static_cast<int>(i / 2);
    const auto tuning = read_mts_note_tuning(on_mts[i]);
    ASSERT_TRUE(tuning.has_value()) << on_mts[i].describe();
    EXPECT_EQ(tuning->key, key);
    EXPECT_NEAR(tuning->semitones, key + (key % 12 % 4) * 0.035, 1e-4);
    EXPECT_EQ(on_mts[i + 1], MidiMessage::note_on(1, key, 100));
  }
  const auto on_mpe = rig.synth->take_sent();
  EXPECT_EQ(messages_to(on_mpe, MidiKind::note_on).size(), 15u);
  for (const auto& m : on_mpe) EXPECT_GE(m.channel(), 2) << m.describe();

  // A retuning reaches every sounding key, those past the channels too.
  targets[1] += 20.0;
  rig.engine->tuning.set_custom_targets(targets);
  retune_active_notes(*rig.engine, nullptr);
  int retuned = 0;
  for (const auto& m : tuned->take_sent()) {
    const auto tuning = read_mts_note_tuning(m);
    ASSERT_TRUE(tuning.has_value()) << m.describe();
    if (tuning->key % 12 == 1) {
      EXPECT_NEAR(tuning->semitones, tuning->key + 0.235, 1e-4);
      ++retuned;
    }
  }
  EXPECT_EQ(retuned, 3);  // 49, 61 and 73

  // Releasing half the keys ends them on the MTS output; disconnecting it
  // silences the rest, and the MPE output is left with the fifteen.
  for (int key = 40; key < 60; ++key) rig.key_up(key);
  EXPECT_EQ(messages_to(tuned->take_sent(), MidiKind::note_off).size(), 20u);
  ASSERT_TRUE(disconnect_midi_output_by_name(*rig.engine, "Tuned").ok);
  EXPECT_EQ(messages_to(tuned->take_sent(), MidiKind::note_off).size(), 20u);
  for (int key = 60; key < 80; ++key) rig.key_up(key);
  EXPECT_TRUE(testing::sounding_after(rig.synth->sent()).empty());
  EXPECT_EQ(rig.engine->state.channels().free_count(), 15);

  // With MPE outputs alone, a sixteenth key finds no voice.
  rig.synth->clear();
  for (int key = 40; key < 56; ++key) rig.key_down(key);
  EXPECT_EQ(messages_to(rig.synth->sent(), MidiKind::note_on).size(), 15u);
  EXPECT_EQ(rig.engine->active_notes.size(), 15u);
}

TEST(MtsVoices, PortsThatAddressNotesByChannelIgnoreTheExtraVoices) {
  MemoryMidiOutput plain("Plain");
  mpe_pitchbend(&plain, FIRST_EXTRA_VOICE, 30.0);
  mpe_note_on(&plain, FIRST_EXTRA_VOICE, 60, 100);
  mpe_note_off(&plain, LAST_VOICE, 60);
  mpe_ch_pressure(&plain, FIRST_EXTRA_VOICE, 10);
  EXPECT_TRUE(plain.sent().empty());
}

}  // namespace
}  // namespace talm
