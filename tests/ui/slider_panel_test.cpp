/*
 * Drives the slider panel against a pretend engine and checks what it shows and what it sends. A
 * user's move updates entry, value and sign at once and then applies the whole set of targets,
 * rate limited so that a fast drag ends in one trailing apply. Moves made by the program, through
 * the sync, the tuner helper or the automatic poll, must not count as user edits. A manual clock
 * decides whether a move falls inside the rate window, while the trailing apply arrives through
 * the real event loop, so the tests both advance the clock and wait.
 */
#include "ui/slider_panel.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include "ui/manual_clock.h"
#include "ui/mouse_gestures.h"
#include "ui/slider_sync.h"
#include "ui/text_contrast.h"
#include "ui/theme.h"
#include "ui/ui_helpers.h"

namespace talm {
namespace {

StepTargets equal_targets() {
  StepTargets targets;
  for (int i = 0; i < STEP_COUNT; ++i) targets.push_back(100.0 * i);
  return targets;
}

// Rounds instead of truncating: a product such as 13.7 times the scale can land just under a whole
// tick, and the cast alone would lose that tick.
int ticks(double cents) {
  return static_cast<int>(std::lround(cents * SLIDER_TICKS_PER_CENT));
}

// A panel over a pretend engine that records every apply.
class SliderPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callbacks capture the fixture and read its fields when called, so a test can change
    // engine_targets, auto_offsets or flux after the panel is built.
    SliderCallbacks cb;
    cb.get_current_targets = [this] { return engine_targets; };
    cb.get_auto_mode_offsets = [this] { return auto_offsets; };
    cb.apply_custom_intervals_realtime = [this](const StepTargets& t) { applied.push_back(t); };
    cb.retune_active_notes = [this](bool with_window) { retunes.push_back(with_window); };
    cb.update_temperament_colors = [this] { ++key_tints; };
    cb.flux_on = [this] { return flux; };
    panel =
        std::make_unique<SliderPanel>(equal_targets(), std::move(cb), nullptr, clock.function());
    panel->show();
  }

  // The user drags slider `step` to `cents`.
  void drag(int step, double cents) { panel->slider(step)->setValue(ticks(cents)); }

  testing::ManualClock clock;
  StepTargets engine_targets = equal_targets();
  std::optional<StepTargets> auto_offsets;
  bool flux = false;
  std::vector<StepTargets> applied;
  std::vector<bool> retunes;
  int key_tints = 0;
  // Declared last so that it is destroyed first, while the clock and the fields its callbacks
  // refer to still exist.
  std::unique_ptr<SliderPanel> panel;
};

TEST_F(SliderPanelTest, AUserMoveShowsAppliesAndSigns) {
  EXPECT_EQ(panel->entry_text(11), "1100.0");
  EXPECT_EQ(panel->value_text(4), "+0.0");
  EXPECT_EQ(panel->step_label(4), "5  ");

  // The entry holds absolute cents and the value the deviation from equal temperament, so step 4
  // moved by 13.7 reads 413.7 and +13.7.
  drag(4, 13.7);
  EXPECT_EQ(panel->value_text(4), "+13.7");
  EXPECT_EQ(panel->entry_text(4), "413.7");
  EXPECT_EQ(panel->step_label(4), "5 +");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_DOUBLE_EQ(applied[0][4], 413.7);
  EXPECT_EQ(retunes, std::vector<bool>{true});
  EXPECT_EQ(key_tints, 1);

  drag(9, -0.1);
  EXPECT_EQ(panel->step_label(9), "10-");
  panel->show_deviation(9, 0.04);  // below a tenth: no sign
  EXPECT_EQ(panel->step_label(9), "10 ");
  // The sign agrees with the value rounded to a tenth: 0.04 becomes 0.0 and gets none, 0.06
  // becomes 0.1 and gets a plus.
  panel->show_deviation(9, 0.06);
  EXPECT_EQ(panel->step_label(9), "10+");

  panel->label_steps_from_tonic("D");
  EXPECT_EQ(panel->step_label(0), "D  ");
  EXPECT_EQ(panel->step_label(4), "F#+") << "the sign slot stays";
  EXPECT_EQ(panel->step_label(2), "E  ");
}

TEST_F(SliderPanelTest, AFastDragEndsWithItsLastPositionApplied) {
  drag(4, -5.0);
  clock.advance(std::chrono::milliseconds(29));
  drag(4, -9.0);  // inside the 30 ms window: held back
  drag(4, -13.7);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_DOUBLE_EQ(applied[0][4], 395.0);
  EXPECT_TRUE(panel->apply_pending());
  // One trailing apply with the newest values, not one per move.
  EXPECT_TRUE(QTest::qWaitFor([&] { return applied.size() == 2u; }, 1000));
  EXPECT_DOUBLE_EQ(applied[1][4], 386.3);
  QTest::qWait(80);
  EXPECT_EQ(applied.size(), 2u);
  // Still inside the window of that trailing apply, a move waits ...
  clock.advance(std::chrono::milliseconds(30));
  // Exactly 30 ms after the trailing apply still counts as inside the window, while the 31 ms
  // further down is outside.
  drag(4, -12.5);
  EXPECT_EQ(applied.size(), 2u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return applied.size() == 3u; }, 1000));
  // ... and after it a move applies at once again.
  clock.advance(std::chrono::milliseconds(31));
  drag(4, -12.0);
  EXPECT_EQ(applied.size(), 4u);
  // A forced apply does not wait.
  EXPECT_TRUE(panel->maybe_realtime_apply(true));
  EXPECT_EQ(applied.size(), 5u);
}

TEST_F(SliderPanelTest, EntriesWithoutAUsableNumberAreMarkedAndBlockApplies) {
  // Reading as a number is not enough: nan and the infinities are not finite, and 2000 is out of
  // range. The order matters, since 2000 comes last and stays in the entry for the checks below.
  for (const char* text : {"abc", "nan", "inf", "-inf", "1e9", "", "2000"}) {
    panel->entry(2)->setText(QString::fromLatin1(text));
    // setText takes any text and does not emit editingFinished, so the signal is sent by hand.
    emit panel->entry(2)->editingFinished();
    EXPECT_TRUE(panel->entry_marked_invalid(2)) << text;
    EXPECT_TRUE(applied.empty()) << text;
  }
  // A move elsewhere changes its own entry and label but sends nothing.
  drag(7, 3.0);
  EXPECT_EQ(panel->entry_text(7), "703.0");
  EXPECT_EQ(panel->value_text(7), "+3.0");
  EXPECT_EQ(panel->entry_text(2), "2000");
  QTest::qWait(60);
  EXPECT_TRUE(applied.empty());

  // Corrected: the slider follows the entry and the apply goes through.
  panel->entry(2)->setText(QStringLiteral("182.4"));
  emit panel->entry(2)->editingFinished();
  EXPECT_FALSE(panel->entry_marked_invalid(2));
  EXPECT_DOUBLE_EQ(panel->slider_value(2), -17.6);
  EXPECT_EQ(panel->value_text(2), "-17.6");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !applied.empty(); }, 1000));
  EXPECT_DOUBLE_EQ(applied.back()[2], 182.4);
  // The move of step 7 was held up by the bad entry and now goes out in the same apply.
  EXPECT_DOUBLE_EQ(applied.back()[7], 703.0);

  // Keystrokes that cannot become a number are refused.
  QLineEdit& entry = *panel->entry(5);
  entry.clear();
  QTest::keyClicks(&entry, "-4a.5");
  EXPECT_EQ(entry.text().toStdString(), "-4.5");
}

TEST_F(SliderPanelTest, SecondaryClicksResetOneStepOrAll) {
  drag(7, 20.0);
  drag(3, -20.0);
  // The manual clock stands still, so the second drag fell inside the window; its trailing apply
  // is given time to run before the clicks.
  QTest::qWait(40);
  QSlider* seventh = panel->slider(7);
  QTest::mouseClick(seventh, Qt::RightButton, Qt::NoModifier, seventh->rect().center());
  EXPECT_EQ(panel->entry_text(7), "700.0");
  EXPECT_DOUBLE_EQ(panel->slider_value(7), 0.0);
  EXPECT_EQ(panel->entry_text(3), "280.0");

  QTest::mouseClick(seventh, Qt::MiddleButton, Qt::ShiftModifier, seventh->rect().center());
  for (int i = 0; i < STEP_COUNT; ++i) {
    EXPECT_EQ(panel->entry_text(i), std::to_string(100 * i) + ".0");
    EXPECT_EQ(panel->value_text(i), "+0.0");
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return applied.back() == equal_targets(); }, 1000));
}

TEST_F(SliderPanelTest, ShiftDragMovesATenthOfACentPerPixelAndDoubleClickOpensTheEntry) {
  QSlider* fifth = panel->slider(4);
  const QPoint centre = fifth->rect().center();
  testing::PrimaryDrag drag(*fifth);
  drag.press(centre, true);
  // Up is towards smaller y and raises the value: 10 pixels at 0.1 cent give 1.0. The next move
  // goes 13 pixels down, and 1.0 - 1.3 = -0.3.
  drag.move(centre - QPoint(0, 10), true);
  EXPECT_DOUBLE_EQ(panel->slider_value(4), 1.0);
  EXPECT_EQ(panel->entry_text(4), "401.0");
  drag.move(centre + QPoint(0, 3), true);
  EXPECT_DOUBLE_EQ(panel->slider_value(4), -0.3);
  // Shift let go: the drag goes on at the ordinary pace from where it is.
  drag.move(centre + QPoint(0, 3), false);
  EXPECT_DOUBLE_EQ(panel->slider_value(4), -0.3);
  drag.move(centre + QPoint(0, 4), false);
  EXPECT_LT(panel->slider_value(4), -1.0);
  const double last = panel->slider_value(4);
  drag.release(centre + QPoint(0, 4), false);
  EXPECT_FALSE(fifth->isSliderDown());
  EXPECT_DOUBLE_EQ(panel->slider_value(4), last);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !applied.empty() && std::abs(applied.back()[4] - (400.0 + last)) < 1e-9; },
      1000));

  // Shift pressed in the middle of an ordinary drag takes over from there.
  drag.press(fifth->rect().center(), false);
  const double before = panel->slider_value(4);
  // The first move with Shift sets the starting point and changes nothing; the 20 pixels from -5
  // to -25 then give 2.0 cents.
  drag.move(fifth->rect().center() - QPoint(0, 5), true);
  drag.move(fifth->rect().center() - QPoint(0, 25), true);
  EXPECT_NEAR(panel->slider_value(4), before + 2.0, 1e-9);
  drag.release(fifth->rect().center() - QPoint(0, 25), true);

  QTest::mouseDClick(fifth, Qt::LeftButton, {}, centre);
  EXPECT_EQ(panel->focusWidget(), panel->entry(4));
  EXPECT_EQ(panel->entry(4)->selectedText(), panel->entry(4)->text());
  EXPECT_FALSE(fifth->toolTip().isEmpty());
}

TEST_F(SliderPanelTest, ProgramMovesAreNotUserEdits) {
  engine_targets[4] = 386.3;
  engine_targets[7] = 702.0;
  SliderSync sync(*panel);
  sync.sync_eq_from_targets();
  EXPECT_EQ(panel->entry_text(4), "386.3");
  EXPECT_EQ(panel->value_text(4), "-13.7");
  EXPECT_EQ(panel->step_label(4), "5 -");

  engine_targets[4] = 400.0;
  sync.update_cent_entries();  // the "tonic" event
  EXPECT_EQ(panel->entry_text(4), "400.0");
  EXPECT_EQ(panel->value_text(4), "+0.0");

  panel->show_deviation(1, 12.0);
  panel->set_step_target(2, 205.0);
  panel->reset_sliders_to_zero();
  EXPECT_EQ(panel->entry_text(2), "205.0") << "a visual reset leaves the entries";
  EXPECT_EQ(panel->column_colour(2), "#23000e");
  // The sliders have moved several times by now, yet none of it may be handled as an edit, or the
  // panel would send the engine's own values back to it.
  EXPECT_EQ(panel->user_moves_handled(), 0);
  QTest::qWait(40);
  EXPECT_TRUE(applied.empty());
}

TEST_F(SliderPanelTest, AutomaticModesAreShownWithoutTouchingTheEntries) {
  // The offsets set below cover three cases: 1.96 is shown rounded as +2.0, nan counts as 0, and
  // 250 is limited to 100.
  auto_offsets = StepTargets(STEP_COUNT, 0.0);
  (*auto_offsets)[7] = 1.96;
  (*auto_offsets)[2] = std::nan("");
  (*auto_offsets)[5] = 250.0;
  panel->start_auto_mode_visual();
  panel->start_auto_mode_visual();  // once is enough
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->value_text(7) == "+2.0"; }, 2000));
  EXPECT_EQ(panel->value_text(2), "+0.0");
  EXPECT_EQ(panel->value_text(5), "+100.0");
  EXPECT_EQ(panel->entry_text(7), "700.0");
  EXPECT_EQ(panel->user_moves_handled(), 0);
  // The "tonic" event brings the entries but leaves the sliders to the poll.
  engine_targets[7] = 701.96;
  SliderSync(*panel).update_cent_entries();
  EXPECT_EQ(panel->entry_text(7), "702.0");
  EXPECT_EQ(panel->value_text(7), "+2.0");

  // A user's move still applies; the next poll moves the slider back.
  drag(7, 30.0);
  EXPECT_EQ(applied.size(), 1u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel->value_text(7) == "+2.0"; }, 2000));

  // While glides run, the smoothing owns the sliders.
  flux = true;
  (*auto_offsets)[7] = -40.0;
  // Polled by hand, so the check does not hang on the timer: with flux on, the new offset of -40
  // must not reach the slider.
  panel->poll_auto_mode_offsets();
  EXPECT_EQ(panel->value_text(7), "+2.0");
}

TEST_F(SliderPanelTest, HighlightAndColoursFollowTheSoundingSteps) {
  panel->set_active_scale_indices({0, 4});
  EXPECT_EQ(panel->column_colour(0), "#522208");
  EXPECT_EQ(panel->column_border(0), "#ffd090");
  EXPECT_EQ(panel->column_colour(1), "#23000e");
  // Sounding and deviation both affect the colour. Step 4 is sounding and off by 50 here; later it
  // is off by 50 alone and gets another colour.
  drag(4, 50.0);
  EXPECT_EQ(panel->column_colour(4), "#d65533");
  panel->set_active_scale_indices({1}, /*recolour=*/false);
  EXPECT_EQ(panel->column_colour(0), "#522208") << "handed over without a recolour";
  // This call recolours, so the indices handed over just before take effect now: step 0 goes back
  // to rest and step 4 is no longer sounding.
  panel->set_reference_note_pcs({});
  EXPECT_EQ(panel->column_colour(0), "#23000e");
  EXPECT_EQ(panel->column_colour(4), "#ff5555");
  // The value stays readable on the bright column, and on the dark one.
  EXPECT_GE(contrast_ratio(panel->value_colour(4), QColor("#ff5555")), MIN_TEXT_CONTRAST);
  EXPECT_EQ(panel->value_colour(1), QColor(QUILL_TEXT_DARKBG));
}

TEST_F(SliderPanelTest, TheTunerSetsAStepAndAppliesAtOnceWithoutTheWindow) {
  UIHelpers helpers(panel.get(), *panel);
  helpers.update_interval_slider(2, 350.0);
  // 350 lies 150 above the step's 200, past the slider's end at 100. The handle stops there, but
  // value, entry and applied target keep the full amount.
  EXPECT_DOUBLE_EQ(panel->slider_value(2), 100.0);
  EXPECT_EQ(panel->value_text(2), "+150.0");
  EXPECT_EQ(panel->entry_text(2), "350.0");
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_DOUBLE_EQ(applied[0][2], 350.0);
  EXPECT_EQ(retunes, std::vector<bool>{false});
  EXPECT_EQ(key_tints, 0);
  // Steps just outside 0 to 11 are ignored, so the apply count stays at 1.
  helpers.update_interval_slider(12, 1.0);
  helpers.update_interval_slider(-1, 1.0);
  EXPECT_EQ(applied.size(), 1u);
  EXPECT_EQ(panel->user_moves_handled(), 0);
}

}  // namespace
}  // namespace talm
