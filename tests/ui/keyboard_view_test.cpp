/*
 * Checks the colour functions against fixed hex values and then drives a KeyboardView through
 * layout, note events, mouse clicks and painting. The view tests share one fixture, whose
 * callbacks write reference notes and slider highlights into plain sets and read tonic, deviations
 * and mode back from its fields. The view also records sounding notes in the fixture's ActiveInfo,
 * so a test compares what the view draws with what it stored. Key positions come from layout(),
 * which therefore runs before key rectangles are looked up.
 */
#include "ui/keyboard_view.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>

#include "i18n/messages.h"
#include "ui/key_colours.h"

namespace talm {
namespace {

std::string hex_of(const QColor& colour) {
  return colour.name().toStdString();
}

TEST(KeyColours, SoundingKeysSaturateAtSixtyCents) {
  // The expected values fit 255 * (0.5 ± s / 2), rounded, with s = |cents| / 100 capped at 0.6.
  // Ten cents gives 140.25 and 114.75, hence 8c and 73; from 60 cents on it stays at 204 and 51,
  // cc and 33. At -0.001 the lower channels just miss 127.5 and round down to 7f.
  const std::pair<double, const char*> cases[] = {
      {0.0, "#808080"},     {10.0, "#8c7373"},   {-10.0, "#73738c"},  {50.0, "#bf4040"},
      {60.0, "#cc3333"},    {100.0, "#cc3333"},  {1000.0, "#cc3333"}, {-60.0, "#3333cc"},
      {-1000.0, "#3333cc"}, {-0.001, "#7f7f80"},
  };
  for (const auto& [cents, colour] : cases) EXPECT_EQ(color_from_cents(cents), colour) << cents;
  // Cents that still carry the A4 offset are measured from it.
  EXPECT_EQ(gui_color_from_cents(17.96, 7.96), "#8c7373");
}

TEST(KeyColours, IdleKeysAreTintedFromThreeCents) {
  struct Case {
    double deviation;
    bool black;
    const char* colour;
  };
  // The tint of a white key grows linearly up to 50 cents and then stays: 25 cents is half
  // strength, so green loses 50 of 255 (cd) and blue half (7f). Negative deviations swap the red
  // and blue channels. The rows at 2.99 and 3.0 pin the threshold on both sides.
  const Case cases[] = {
      {2.99, false, "#ffffff"}, {-2.99, true, "#000000"}, {3.0, false, "#fff9ef"},
      {3.0, true, "#471212"},   {25.0, false, "#ffcd7f"}, {-25.0, false, "#7fcdff"},
      {50.0, false, "#ff9b00"}, {80.0, false, "#ff9b00"}, {-50.0, false, "#009bff"},
      {50.0, true, "#ff0000"},  {-50.0, true, "#0000ff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(temperament_tint(c.deviation, c.black), c.colour) << c.deviation << " " << c.black;
  }
  EXPECT_EQ(temperament_tint(std::nullopt, true), "#000000");
}

TEST(KeyColours, SliderColumnsByDeviationAndHighlight) {
  struct Case {
    double cents;
    const char* base;
    const char* highlighted;
  };
  const Case cases[] = {
      {0.0, "#23000e", "#522208"},  {0.29, "#23000e", "#522208"}, {5.0, "#490b0b", "#692806"},
      {-5.0, "#0b1051", "#432b30"}, {15.0, "#812222", nullptr},   {30.0, "#ca3f3f", nullptr},
      {50.0, "#ff5555", "#d65533"}, {90.0, "#ff5555", "#d65533"}, {-50.0, "#557dff", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slider_column_colour(c.cents, false), c.base) << c.cents;
    // A null highlight marks a row that checks only the base colour.
    if (c.highlighted) {
      EXPECT_EQ(slider_column_colour(c.cents, true), c.highlighted) << c.cents;
    }
  }
}

class KeyboardViewTest : public ::testing::Test {
 protected:
  KeyboardCallbacks callbacks() {
    KeyboardCallbacks cb;
    cb.color_from_cents = [](double cents) { return color_from_cents(cents); };
    // operator[] inserts 0.0 for a pitch class the test has not set, so such keys count as exactly
    // in tune. The index is the pitch class, so deviations[4] applies to every E.
    cb.get_temperament_cents_for_midi = [this](int note) { return deviations[note % 12]; };
    cb.play_reference_note = [this](int note, int ms) {
      playing.insert(note);
      EXPECT_EQ(ms, REFERENCE_NOTE_HOLD_MS);
    };
    cb.stop_reference_note = [this](int note) { playing.erase(note); };
    cb.update_slider_highlights = [this](const std::set<int>& steps) { highlights = steps; };
    cb.get_current_tonic = [this] { return tonic; };
    cb.is_custom_mode = [this] { return custom_mode; };
    return cb;
  }

  std::map<int, double> deviations;
  std::set<int> playing;
  std::set<int> highlights;
  std::optional<std::string> tonic;
  bool custom_mode = true;
  ActiveInfo info;
};

TEST_F(KeyboardViewTest, KeyGeometryFollowsTheWidth) {
  KeyboardView view(info, callbacks());
  view.resize(0, KEYBOARD_CANVAS_HEIGHT);  // no width known yet
  view.layout();
  ASSERT_EQ(view.key_rects().size(), 61u);
  int whites = 0;
  int right_edge = 0;
  // The 61 keys run from 36 to 96: five octaves of seven white keys plus the closing C make 36.
  for (const auto& [note, r] : view.key_rects()) {
    if (!is_black(note)) {
      ++whites;
      right_edge = std::max(right_edge, r.left() + r.width());
    }
  }
  EXPECT_EQ(whites, 36);
  EXPECT_EQ(right_edge, 36 * WHITE_WIDTH) << "no width known: 22 pixels a white key";
  EXPECT_FALSE(is_black(96)) << "the range ends on C7, a white key";
  EXPECT_EQ(view.key_rects().at(96).left(), 35 * WHITE_WIDTH);

  struct Case {
    int width, white, black;
  };
  // The width is divided by the 36 white keys and rounded down: 500 gives 13 and 1600 gives 44. A
  // width of 100 would leave only 2 pixels, so the expected 6 is the lower limit.
  for (const Case c : {Case{500, 13, 8}, Case{100, 6, 4}, Case{1600, 44, 28}}) {
    view.layout(c.width);
    EXPECT_EQ(view.key_rects().at(60).width(), c.white) << c.width;
    EXPECT_EQ(view.key_rects().at(61).width(), c.black) << c.width;
    // A black key sits centred on the border of its white neighbours.
    const QRect& cs = view.key_rects().at(61);
    EXPECT_EQ(cs.left() + cs.width() / 2, view.key_rects().at(62).left()) << c.width;
  }

  // The key under the pointer: black keys first, edges inside.
  view.layout(792);
  const QRect c4 = view.key_rects().at(60);
  // This x is one past QRect::right() and also where D4 begins, so a plain QRect::contains() on C4
  // would reject it. The lower of the two white keys has to win.
  EXPECT_EQ(view.key_at(QPoint(c4.left() + c4.width(), 100)),
            60);  // right edge, below the black key
  EXPECT_EQ(view.key_at(view.key_rects().at(61).center()), 61);
  EXPECT_EQ(view.key_at(QPoint(5000, 10)), std::nullopt);
}

TEST_F(KeyboardViewTest, NotesColourTheirKeysAndFollowOutsideTheRange) {
  deviations[4] = -13.7;  // E tinted flat when idle
  KeyboardView view(info, callbacks());
  view.layout(792);
  EXPECT_EQ(hex_of(view.key_look(64)->fill), temperament_tint(-13.7, false));
  EXPECT_EQ(hex_of(view.key_look(60)->fill), "#ffffff");

  view.note_on(64, -13.7, std::nullopt, 90, 64, 1.0);
  EXPECT_EQ(hex_of(view.key_look(64)->fill), color_from_cents(-13.7));
  EXPECT_EQ(info.at(64).name, "E4");
  view.update_note(64, 10.0);
  EXPECT_EQ(hex_of(view.key_look(64)->fill), "#8c7373");
  EXPECT_DOUBLE_EQ(info.at(64).cents, 10.0);
  // A temperament change leaves sounding keys alone.
  deviations[4] = 0.0;
  view.update_temperament_colors();
  EXPECT_EQ(hex_of(view.key_look(64)->fill), "#8c7373");
  // The released key takes its idle tint from the deviation as it is now, 0.0, and not from the
  // -13.7 that held when the note started.
  view.note_off(64);
  EXPECT_EQ(hex_of(view.key_look(64)->fill), "#ffffff");
  EXPECT_EQ(info.count(64), 0u);

  // Note 100 lies above the initial 36 to 96, so the drawn range moves. It keeps its 61 keys and
  // stops at the MIDI limits, giving 67 to 127 here and 0 to 60 for note 20 below.
  view.note_on(100, 5.0, std::nullopt, 100, 100, 2.0);
  EXPECT_EQ(view.key_min(), 67);
  EXPECT_EQ(view.key_max(), 127);
  EXPECT_EQ(hex_of(view.key_look(100)->fill), color_from_cents(5.0));
  view.note_on(70, 0.0, std::nullopt, 100, 70, 3.0);
  EXPECT_EQ(view.key_min(), 67) << "notes inside the new range do not move it";
  view.note_on(20, 0.0, std::nullopt, 100, 20, 4.0);
  EXPECT_EQ(view.key_min(), 0);
  EXPECT_EQ(view.key_max(), 60);
  // Every sounding note keeps its record; the drawn ones their colour.
  EXPECT_EQ(info.size(), 3u);
  // Note 100 still sounds but lies outside 0 to 60, and a key that is not drawn has no look.
  EXPECT_EQ(view.key_look(100), std::nullopt);
  EXPECT_EQ(hex_of(view.key_look(20)->fill), "#808080");
}

TEST_F(KeyboardViewTest, ClicksPlayAndLatchReferenceNotes) {
  tonic = "D";
  KeyboardView view(info, callbacks());
  view.resize(792, KEYBOARD_CANVAS_HEIGHT);
  view.show();
  view.layout(792);
  auto centre = [&](int note) { return view.key_rects().at(note).center(); };

  QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, centre(62));
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, centre(66));
  EXPECT_EQ(playing, (std::set<int>{62, 66}));
  EXPECT_EQ(view.shift_locked_notes(), (std::set<int>{62, 66}));
  // Steps are counted in semitones from the tonic: D is pitch class 2, so 62 gives 2 - 2 = 0 and
  // 66 gives 6 - 2 = 4.
  EXPECT_EQ(highlights, (std::set<int>{0, 4})) << "steps above the tonic D";
  EXPECT_EQ(hex_of(view.key_look(62)->fill), "#ffd700");
  EXPECT_EQ(view.key_look(62)->outline_width, 3);

  // A plain click on a latched key stops only that one.
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre(62));
  EXPECT_EQ(playing, (std::set<int>{66}));
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, centre(62));
  EXPECT_EQ(hex_of(view.key_look(62)->fill), "#ffffff");
  EXPECT_EQ(view.key_look(62)->outline_width, 1);

  // Held while pressed, stopped on release.
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre(67));
  EXPECT_EQ(playing, (std::set<int>{66, 67}));
  EXPECT_EQ(view.mouse_held_note(), 67);
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, centre(67));
  EXPECT_EQ(playing, (std::set<int>{66}));

  // Key 72 was never latched, yet the double click also ends the latched 66: it clears every
  // latch, not just the one under the pointer.
  QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, centre(72));
  EXPECT_TRUE(playing.empty());
  EXPECT_TRUE(view.shift_locked_notes().empty());
  EXPECT_TRUE(highlights.empty());

  // In an automatic mode a click shows the notice and plays nothing.
  set_language("nn");
  custom_mode = false;
  QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, centre(60));
  EXPECT_TRUE(playing.empty());
  EXPECT_EQ(view.toast_text().toStdString(), "Museklikk deaktivert i auto-modus");
  // The notice has to vanish by itself; qWaitFor keeps the event loop running meanwhile, so timers
  // can fire.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.toast_text().isEmpty(); }, 3000));
}

TEST_F(KeyboardViewTest, ABurstOfNoteEventsIsPaintedOnce) {
  KeyboardView view(info, callbacks());
  view.resize(1600, KEYBOARD_CANVAS_HEIGHT);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QApplication::processEvents();
  // Counted only after the window is exposed and its pending events are handled, so the first
  // paints do not enter the result.
  const long before = view.paint_count();
  for (int i = 0; i < 1000; ++i) {
    const int note = 36 + i % 61;
    if (i % 2 == 0) {
      view.note_on(note, (i % 120) - 60.0, std::nullopt, 100, note, 0.0);
    } else {
      // An odd i releases the note that the step before it started, so no key sounds at the end.
      // All notes stay within 36 to 96, so the range does not move during the burst.
      view.note_off(36 + (i - 1) % 61);
    }
  }
  // The loop above never returns to the event loop, so its repaint requests can merge and are
  // delivered only here. One paint is required and a second is tolerated.
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_GE(view.paint_count(), before + 1);
  EXPECT_LE(view.paint_count(), before + 2);
}

}  // namespace
}  // namespace talm
