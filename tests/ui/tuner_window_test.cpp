#include "ui/tuner_window.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QRegion>
#include <QSlider>
#include <QTest>

#include "fake_controls.h"
#include "i18n/messages.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/mouse_gestures.h"
#include "ui/tuner_canvases.h"
#include "ui/tuner_settings_window.h"

namespace talm {
namespace {

std::string text_of(const QLabel* label) {
  return label->text().toStdString();
}

TunerReport tone(double hz) {
  TunerReport r;
  r.silent = false;
  r.note = "A";
  r.midi = 69;
  r.frequency_hz = hz;
  r.cents = 1200.0 * std::log2(hz / 440.0);
  r.averaged_cents = r.cents;
  return r;
}

// A main window over a recorded engine in equal temperament, whose tuner
// opens without audio: reports are handed to it as the service would.
class TunerWindowTest : public ::testing::Test {
 protected:
  struct Tuning : testing::QuietTuning {
    explicit Tuning(TunerWindowTest& test) : test(test) {}
    std::optional<double> set_a4_and_shift(double hz) override {
      test.a4_set.push_back(hz);
      return hz;
    }
    double frequency_of(int m) const override {
      const int pc = ((m % 12) + 12) % 12;
      const double deviation = test.targets[static_cast<std::size_t>(pc)] - 100.0 * pc;
      return 440.0 * std::exp2((m - 69) / 12.0 + deviation / 1200.0);
    }
    std::optional<std::string> current_tonic() const override { return test.tonic; }
    Targets current_targets() const override { return test.targets; }
    void apply_targets_realtime(const Targets& t) override {
      test.targets = t;
      test.applies.push_back(t);
    }
    TunerWindowTest& test;
  };
  struct Playing : testing::QuietPlaying {
    explicit Playing(TunerWindowTest& test) : test(test) {}
    void retune_active_notes(bool show_in_window) override {
      EXPECT_FALSE(show_in_window) << "the tuner retunes without the window";
      ++test.retunes;
    }
    void play_reference_note(int note, int ms) override { test.played.emplace_back(note, ms); }
    void stop_reference_note(int note) override { test.stopped.push_back(note); }
    TunerWindowTest& test;
  };

  void SetUp() override {
    set_language("nn");
    set_icon_folder(TALM_ICON_DIR);
    for (int i = 0; i < 12; ++i) targets.push_back(100.0 * i);
    window = std::make_unique<KeyboardGUI>(ports, tuning, playing, bindings, TALM_ICON_DIR);
    window->tuner_options = [] {
      TunerWindowOptions options;
      options.start_service = false;
      options.list_devices = [] {
        return std::vector<std::string>{"[3] Mikrofon — ALSA (2 ch)", "[5] tone — JACK (1 ch)"};
      };
      return options;
    };
  }

  TunerWindow& open() {
    TunerWindow* tuner = window->open_tuner_window();
    EXPECT_NE(tuner, nullptr);
    tuner->resize(TUNER_WINDOW_WIDTH, TUNER_WINDOW_HEIGHT);
    QTest::qWait(80);  // the first drawing
    return *tuner;
  }

  // Reports from another thread, as the service's worker sends them.
  static void send(TunerWindow& tuner, double hz, int count) {
    std::thread([&] {
      for (int i = 0; i < count; ++i) tuner.on_update(tone(hz));
    }).join();
  }

  std::vector<double> targets;
  std::vector<Targets> applies;
  std::vector<double> a4_set;
  int retunes = 0;
  std::optional<std::string> tonic;
  std::vector<std::pair<int, int>> played;
  std::vector<int> stopped;
  Tuning tuning{*this};
  Playing playing{*this};
  testing::QuietPorts ports;
  testing::QuietBindings bindings;
  std::unique_ptr<KeyboardGUI> window;
};

TEST_F(TunerWindowTest, A441HzToneShowsA4ThreePointNineCentsSharp) {
  TunerWindow& tuner = open();
  EXPECT_EQ(tuner.windowTitle().toStdString(), "Tuner (mikrofon)");
  EXPECT_EQ(text_of(tuner.hz_value), "—");
  for (int burst = 0; burst < 8; ++burst) {
    send(tuner, 441.0, 10);
    QTest::qWait(50);
  }
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return text_of(tuner.deviation_value).starts_with("+3.9"); }, 2000))
      << text_of(tuner.deviation_value);
  EXPECT_EQ(text_of(tuner.note_lbl), "A4");
  EXPECT_EQ(text_of(tuner.hz_value), "441.0");
  EXPECT_EQ(text_of(tuner.ref_hz_value), "440.0");
  EXPECT_EQ(text_of(tuner.ref_cents_value), "+0.0");
  EXPECT_EQ(text_of(tuner.deviation_value), "+3.9 ✓") << "held longer than the lock time";
  // The dial has come to rest on A4 + 3.9 cents and was drawn there.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return std::abs(tuner.dial->painted_position() - 69.0393) < 0.002; }, 2000))
      << tuner.dial->painted_position();
  EXPECT_EQ(tuner.view().trace().size(), 80u);

  ASSERT_TRUE(tuner.grab().save(QStringLiteral(TALM_UI_SNAPSHOT_DIR "/tuner_window.png")));

  // Silence blanks the readouts but keeps the trace.
  tuner.on_update(TunerReport{});
  ASSERT_TRUE(QTest::qWaitFor([&] { return text_of(tuner.hz_value) == "—"; }, 1000));
  EXPECT_EQ(text_of(tuner.deviation_value), "—");
  EXPECT_EQ(tuner.view().trace().size(), 80u);

  // A wandering pitch moves the drawn note names; only a new tuning draws them anew.
  const int renders = tuner.dial->strip_renders();
  const int paints = tuner.dial->paints();
  send(tuner, 442.0, 10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tuner.dial->paints() > paints; }, 2000));
  EXPECT_EQ(tuner.dial->strip_renders(), renders);
  tuner.refresh_temperament_grid();
  EXPECT_TRUE(QTest::qWaitFor([&] { return tuner.dial->strip_renders() > renders; }, 2000));
}

// Records the regions a widget is asked to paint.
class PaintRegions : public QObject {
 public:
  explicit PaintRegions(QWidget& widget) { widget.installEventFilter(this); }
  std::vector<QRegion> regions;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return QObject::eventFilter(watched, event);
  }
};

TEST_F(TunerWindowTest, ASteadyToneRepaintsOnlyTheBandOfItsTraceAndAJumpClearsTheOldBand) {
  TunerWindow& tuner = open();
  TraceCanvas& canvas = *tuner.trace_canvas;
  const double h = canvas.height();
  // Long enough that the whole trace sits at A4 (the not yet heard part
  // waits at the centre note).
  for (int i = 0; i < 20; ++i) {
    send(tuner, 440.0, 40);
    QTest::qWait(40);
  }
  PaintRegions paints(canvas);
  send(tuner, 440.0, 5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.regions.empty(); }, 2000));
  const QRect steady = paints.regions.back().boundingRect();
  EXPECT_LT(steady.height(), h / 10) << "a steady tone repaints a narrow band";
  EXPECT_EQ(steady.width(), canvas.width());
  EXPECT_TRUE(
      steady.contains(QPoint(canvas.width() / 2, static_cast<int>(tuner.view().y_of_note(69, h)))));

  // A tone lower: the frame that draws the new trace also repaints where
  // the old one was, so no stale line is left on the grid.
  const QRect old_band = canvas.painted_band();
  paints.regions.clear();
  send(tuner, 392.0, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.regions.empty(); }, 2000));
  EXPECT_TRUE(paints.regions.front().contains(old_band));
  EXPECT_TRUE(paints.regions.front().boundingRect().contains(
      QPoint(canvas.width() - 1, static_cast<int>(tuner.view().y_of_note(67, h)))));
}

TEST_F(TunerWindowTest, DraggingTheAGridLineRetunesStepNine) {
  TunerWindow& tuner = open();
  TraceCanvas& canvas = *tuner.trace_canvas;
  const double h = canvas.height();
  const int y = static_cast<int>(std::lround(tuner.view().y_of_note(69, h)));
  const double start_y = tuner.view().y_of_note(69, h);
  const int x = canvas.width() / 2;
  QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(x, y));
  ASSERT_EQ(canvas.dragged_note, 69);
  ASSERT_TRUE(canvas.grab().save(QStringLiteral(TALM_UI_SNAPSHOT_DIR "/tuner_drag.png")));
  QTest::mouseMove(&canvas, QPoint(x, y - 1));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(x, y - 1));
  EXPECT_FALSE(canvas.dragged_note.has_value());
  ASSERT_FALSE(applies.empty());
  // One pixel up from the pressed point: the range (36 semitones) over the canvas height.
  const double cents = 3600.0 / h;
  EXPECT_NEAR(targets[9], 900.0 + cents, 1e-9);
  for (int i = 0; i < 12; ++i) {
    if (i != 9) {
      EXPECT_EQ(targets[static_cast<std::size_t>(i)], 100.0 * i);
    }
  }
  EXPECT_GE(retunes, 1);
  EXPECT_GE(window->queued_events(), 1u) << "a tonic event for the sliders";
  // The A lines moved with the tuning.
  EXPECT_LT(tuner.view().y_of_note(69, h), start_y);

  // With tonic D the same line is step 7.
  tonic = "D";
  applies.clear();
  const int y2 = static_cast<int>(std::lround(tuner.view().y_of_note(69, h)));
  QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(x, y2));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(x, y2 + 2));
  ASSERT_FALSE(applies.empty());
  EXPECT_LT(targets[7], 700.0);

  // Shift: a tenth of a cent per pixel, also when it comes mid-drag.
  tonic.reset();
  const double before = targets[9];
  const int y3 = static_cast<int>(std::lround(tuner.view().y_of_note(69, h)));
  testing::PrimaryDrag fine(canvas);
  fine.press(QPoint(x, y3), false);
  fine.move(QPoint(x, y3 - 1), false);
  fine.move(QPoint(x, y3 - 11), true);
  fine.release(QPoint(x, y3 - 11), true);
  EXPECT_NEAR(targets[9], before + cents + 1.0, 1e-9);
}

TEST_F(TunerWindowTest, ControlsOfTheWindow) {
  TunerWindow& tuner = open();
  // The piano roll plays reference notes while pressed.
  PianoRoll& roll = *tuner.piano_roll;
  const int a4_y = static_cast<int>(std::lround(tuner.view().y_of_note(69, roll.height())));
  QTest::mousePress(&roll, Qt::LeftButton, {}, QPoint(roll.width() / 2, a4_y));
  QTest::mouseRelease(&roll, Qt::LeftButton, {}, QPoint(roll.width() / 2, a4_y));
  EXPECT_EQ(played, (std::vector<std::pair<int, int>>{{69, 10000}}));
  EXPECT_EQ(stopped, (std::vector<int>{69}));
  // A black key only in its left part: the right part of A#4 is a white neighbour.
  const int as4_y = static_cast<int>(std::lround(tuner.view().y_of_note(70, roll.height())));
  EXPECT_EQ(roll.key_at(roll.width() * 0.3, as4_y), 70);
  EXPECT_NE(roll.key_at(roll.width() * 0.9, as4_y), 70);

  // The range controls.
  tuner.set_range(60, 60);
  EXPECT_EQ(tuner.view().highest(), 61);
  EXPECT_EQ(tuner.highest_box->currentText().toStdString(), "C#4");

  // The settings window opens beside the tuner and closes again.
  tuner.toggle_audio_settings_window();
  ASSERT_NE(tuner.settings_window(), nullptr);
  EXPECT_EQ(tuner.settings_window()->windowTitle().toStdString(), "Tunerinnstillingar");
  EXPECT_EQ(tuner.settings_window()->device_box->count(), 2);
  tuner.settings_window()->hit_threshold->setValue(20);
  EXPECT_EQ(tuner.view().settings.hit_threshold, 20.0);
  tuner.toggle_audio_settings_window();
  EXPECT_EQ(tuner.settings_window(), nullptr);

  // Learned offsets reach the engine relative to the tonic, with A4.
  std::map<int, double> offsets = {{0, 3.0}, {7, 5.0}};
  tonic = "C";
  window->apply_learned_offsets(offsets, 441.5);
  EXPECT_EQ(a4_set, (std::vector<double>{441.5}));
  EXPECT_EQ(window->a4_entry->text().toStdString(), "441.50");
  ASSERT_FALSE(applies.empty());
  EXPECT_EQ(applies.back()[0], 0.0);
  EXPECT_EQ(applies.back()[7], 702.0);

  // The tuner button closes it.
  QPointer<TunerWindow> gone(&tuner);
  window->tuner_button->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 1000));
  EXPECT_EQ(window->tuner_window(), nullptr);
}

}  // namespace
}  // namespace talm
