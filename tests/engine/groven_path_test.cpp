// The Groven note path in the worker: the relay system hears every key, its
// field becomes the pitch field, and each key sounds at its class's variant.
#include <gtest/gtest.h>

#include "engine/mode_activation.h"
#include "engine/relay_status.h"
#include "groven/fake_clock.h"
#include "groven/field_relay_system.h"
#include "support/test_support.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

using testing::bend_cents_of;
using testing::EngineRig;
using testing::of_kind;

using testing::WHEEL_STEP_CENTS;
constexpr int SM = 0, Z = 1;

// A window with a Groven relay panel that keeps every status report.
class PanelGui : public testing::RecordingGui {
 public:
  bool has_relay_panel() const override { return true; }
  void update_groven_relay_status(const RelayStatus& status) override { reports.push_back(status); }
  std::vector<RelayStatus> reports;
};

struct GrovenRig : EngineRig {
  GrovenRig() {
    relay.set_active_field(PitchField::RF1);
    engine->state.set_field_relay_system(&relay);
    engine->tuning.set_a4_hz(443.0);
    activate_groven_auto(*engine, nullptr, false, /*skip_save=*/true);
    synth->clear();
  }
  ~GrovenRig() { engine->state.set_field_relay_system(nullptr); }

  double sent_bend(int note) {
    const int channel = engine->active_notes.get(note)->channel;
    double bend = 0.0;
    for (const auto& m : of_kind(synth->sent(), MidiKind::pitchwheel)) {
      if (m.channel() == channel) bend = bend_cents_of(m);
    }
    return bend;
  }
  double groven(int note, int variant) {
    return groven_tuning().at(std::string(pitch_class_name(note)))[variant] +
           engine->tuning.get_global_offset_cents();
  }

  testing::FakeClock clock;
  FieldRelaySystem relay{clock.function()};
};

TEST(GrovenPath, CMajorChordSoundsAtZSmZ) {
  GrovenRig rig;
  const std::vector<std::pair<int, int>> struck = {{60, Z}, {64, SM}, {67, Z}};
  for (const auto& [note, variant] : struck) {
    rig.key_down(note);
    rig.clock.advance(0.01);
  }
  EXPECT_EQ(rig.engine->pitch_field.get(), "C-dur");
  for (const auto& [note, variant] : struck) {
    EXPECT_EQ(rig.engine->active_notes.get(note)->variant, variant) << note;
    EXPECT_NEAR(rig.sent_bend(note), rig.groven(note, variant), WHEEL_STEP_CENTS) << note;
  }
}

TEST(GrovenPath, ANewRelayFieldRetunesTheSoundingNotesBeforeTheNewKey) {
  GrovenRig rig;
  rig.key_down(64);  // E, Sm in "C-dur"
  ASSERT_EQ(rig.engine->pitch_field.get(), "C-dur");
  const int refreshes = rig.gui.mode_labels_set();
  rig.gui.take_events();
  rig.relay.set_active_field(PitchField::RF2);  // as the relay system may decide

  rig.key_down(67);  // G
  EXPECT_EQ(rig.engine->pitch_field.get(), "G-dur");
  EXPECT_GT(rig.gui.mode_labels_set(), refreshes);
  const auto events = rig.gui.events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, EventKind::update);  // E moved first
  EXPECT_EQ(events[0].note, 64);
  EXPECT_EQ(events.back().kind, EventKind::on);
  // "G-dur" allows E only Sm or Sh; the closest to equal temperament is Sm.
  EXPECT_EQ(rig.engine->active_notes.get(64)->variant, SM);
  EXPECT_EQ(rig.engine->active_notes.get(67)->variant, Z);  // the field's tonic
}

TEST(GrovenPath, StatusReportsOnlyOnceThePanelExists) {
  GrovenRig rig;
  rig.key_down(60);
  rig.key_up(60);
  PanelGui panel;
  rig.engine->gui = &panel;
  rig.key_down(60);
  rig.key_down(64);
  rig.key_up(64);
  rig.key_up(70);  // no record: no report
  rig.engine->gui = &rig.gui;
  ASSERT_EQ(panel.reports.size(), 3u);
  const RelayStatus& last = panel.reports.back();
  EXPECT_EQ(last.active_field, 1);
  EXPECT_EQ(last.active_notes, std::set<std::string>{"C"});
  EXPECT_EQ(last.active_notes_with_variants, (std::map<std::string, int>{{"C", Z}}));
  EXPECT_TRUE(last.sm_notes.count("E"));
}

TEST(GrovenPath, EveryReleaseReachesTheRelaySystemInEveryMode) {
  GrovenRig rig;
  select_temperament(*rig.engine, "Werckmeister III", nullptr);
  rig.key_down(60);  // fixed path: the relay system hears no note-on
  EXPECT_TRUE(rig.relay.get_active_pitch_classes().empty());
  activate_groven_auto(*rig.engine, nullptr, false, true);
  rig.key_down(62);
  EXPECT_EQ(rig.relay.get_active_pitch_classes(), std::set<std::string>{"D"});
  activate_harm_min_total(*rig.engine, nullptr, true);
  rig.key_up(62);
  EXPECT_TRUE(rig.relay.get_active_pitch_classes().empty());
}

}  // namespace
}  // namespace talm
