/*
 * Tests the main window from the event queue to what its displays show. Events are posted, from
 * several threads if need be, and pump_events handles them in batches and passes them on to the
 * status line, note list, sliders and keys. The fixture's controls answer from plain fields, so a
 * test changes the engine's state by assigning to one, and then posts an event or calls a refresh.
 * The window's throttles read a manual clock, but its timers run in real time, so delayed updates
 * are awaited with qWaitFor. Texts, A4 input and note names are also tested without a window.
 */
#include "ui/keyboard_gui.h"

#include <atomic>
#include <clocale>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "fake_controls.h"
#include "i18n/messages.h"
#include "ui/a4_entry.h"
#include "ui/active_note_list.h"
#include "ui/button_icon.h"
#include "ui/event_handler.h"
#include "ui/key_colours.h"
#include "ui/keyboard_view.h"
#include "ui/manual_clock.h"
#include "ui/mode_label_widget.h"
#include "ui/slider_panel.h"
#include "ui/status_filter.h"

namespace talm {
namespace {

// Gives the text as shown, which for a ModeLabelWidget can be cut. status_text() on the window
// gives the whole line.
std::string text_of(const QLabel* label) {
  return label->text().toStdString();
}

std::vector<std::string> list_lines(const QListWidget* list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list->count(); ++i) lines.push_back(list->item(i)->text().toStdString());
  return lines;
}

// A window with the few engine operations it reads, recording what it asks for.
class WindowTest : public ::testing::Test {
 protected:
  // Reads the fixture's fields at each call, so an assignment in a test takes effect at the next
  // question from the window.
  struct Tuning : testing::QuietTuning {
    explicit Tuning(WindowTest& test) : test(test) {}
    double a4_hz() const override { return test.a4; }
    std::optional<double> set_a4_and_shift(double hz) override {
      // Recorded before the range check, so refused values are counted too. Both ends are allowed:
      // 300 and 500 pass, while 600 is recorded and answered with nothing.
      test.a4_requests.push_back(hz);
      if (hz < 300.0 || hz > 500.0) return std::nullopt;
      test.a4 = hz;
      return test.a4;
    }
    std::optional<std::string> current_tonic() const override { return test.tonic; }
    Targets current_targets() const override { return test.targets; }
    void refresh_mode_label() override {
      // Counted before the throw, so a refresh that fails still shows in the count.
      ++test.mode_label_refreshes;
      if (test.mode_label_fails) throw std::runtime_error("mode label");
    }
    WindowTest& test;
  };
  // The window reads its port counts from these two lists, so a test opens or closes a port by
  // changing them.
  struct Ports : testing::QuietPorts {
    explicit Ports(WindowTest& test) : test(test) {}
    PortNames open_inputs() const override { return test.open_inputs; }
    PortNames open_outputs() const override { return test.open_outputs; }
    WindowTest& test;
  };

  void SetUp() override {
    set_language("nn");
    set_icon_folder(TALM_ICON_DIR);
    window = std::make_unique<KeyboardGUI>(ports, tuning, playing, bindings, TALM_ICON_DIR);
    // Time for the throttles now moves only when a test advances it, so two events in one test can
    // fall at exactly the same moment.
    window->clock = clock.function();
    // Catches the slider updates instead of letting them move the sliders. slider_highlight is
    // left as it is, so the panel still lights its steps unless a test replaces that too.
    window->flux_slider_update = [this](int note, double cents, bool instant) {
      slider_updates.emplace_back(note, cents, instant);
    };
  }
  // The language is shared by the whole process, and some tests switch to English.
  void TearDown() override { set_language("nn"); }

  // Handles everything queued, as the pump does.
  void pump_all() {
    // One call handles at most fifty events, so a single call could leave some behind. The loop
    // ends when a call finds none.
    while (window->pump_events() > 0) {
    }
  }

  testing::ManualClock clock;  // the throttles of the window read it
  double a4 = 440.0;
  std::vector<double> a4_requests;
  std::optional<std::string> tonic;
  PortNames open_inputs;
  PortNames open_outputs;
  int mode_label_refreshes = 0;
  // Makes refresh_mode_label throw, which stands in for an event whose handling fails.
  bool mode_label_fails = false;
  Targets targets;
  std::vector<std::tuple<int, double, bool>> slider_updates;
  Tuning tuning{*this};
  Ports ports{*this};
  testing::QuietPlaying playing;
  testing::QuietBindings bindings;
  // Last, so it is destroyed first: its hooks write to the clock and the vectors above.
  std::unique_ptr<KeyboardGUI> window;
};

TEST_F(WindowTest, StartsWithTitleSizesAndInitialTexts) {
  EXPECT_EQ(window->windowTitle().toStdString(), "Talm Mikrotuning");
  EXPECT_EQ(window->size(), QSize(920, 620));
  EXPECT_EQ(window->minimumSize(), QSize(800, 550));
  EXPECT_EQ(text_of(window->sustain_lbl), "Sustain: AV");
  EXPECT_EQ(text_of(window->midi_status_lbl), "MIDI: 0 UT / 0 INN");
  EXPECT_EQ(window->a4_entry->text().toStdString(), "440.00");
  EXPECT_EQ(window->keyboard_area->height(), 140);
  EXPECT_EQ(window->slider_area->height(), 180);
  EXPECT_EQ(window->key_min, 36);
  EXPECT_EQ(window->key_max, 96);

  set_language("en");
  // Setting the language alone leaves the texts in place. The window rewrites them only when
  // asked.
  window->refresh_language();
  EXPECT_EQ(window->windowTitle().toStdString(), "Talm Microtuning – Press Z for mini view");
  EXPECT_EQ(text_of(window->sustain_lbl), "Sustain: OFF");
  EXPECT_EQ(text_of(window->midi_status_lbl), "MIDI: 0 OUT / 0 IN");
}

TEST_F(WindowTest, PumpTakesFiftyEventsAtATime) {
  // One more than a batch: the first call shows numbers 0 to 49 in turn, and number 50 waits for
  // the next call.
  for (int i = 0; i < 51; ++i) window->post(Event::status("melding " + std::to_string(i)));
  EXPECT_EQ(window->pump_events(), 50);
  EXPECT_EQ(window->queued_events(), 1u);
  EXPECT_EQ(text_of(window->sustain_lbl), "melding 49");
  EXPECT_EQ(window->pump_events(), 1);
  EXPECT_EQ(text_of(window->sustain_lbl), "melding 50");
  EXPECT_EQ(window->pump_events(), 0);
}

// The test never calls pump_events itself; the window's own timer does the work. The tonic event
// fails first, and the status event behind it must still be handled.
TEST_F(WindowTest, TimerPumpGoesOnAfterAFailingEvent) {
  mode_label_fails = true;
  window->post(Event::plain(EventKind::tonic));
  window->post(Event::status("etter feilen"));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return text_of(window->sustain_lbl) == "etter feilen"; }, 2000));
  // The failing event was taken off the queue and not tried again.
  EXPECT_EQ(mode_label_refreshes, 1);
  // Still pumping afterwards.
  window->post(Event::status("seinare"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return text_of(window->sustain_lbl) == "seinare"; }, 2000));
}

TEST_F(WindowTest, NotesEnterTheOrderAndTheList) {
  // The first four arguments are note, cents, variant and velocity.
  window->post(Event::on(60, 12.5, std::nullopt, 100, 60));
  window->post(Event::on(64, -13.7, 1, 90, 64));
  window->post(Event::on(60, 12.5, std::nullopt, 110, 60));  // again: moves to the end
  pump_all();
  // The order grows as {60}, {60, 64} and then {64, 60}. A repeated note is moved, not entered
  // twice.
  EXPECT_EQ(window->order, (std::vector<int>{64, 60}));
  ASSERT_EQ(window->active_info.size(), 2u);
  EXPECT_EQ(window->active_info.at(64).name, "E4");
  EXPECT_EQ(window->active_info.at(64).variant, 1);
  EXPECT_EQ(window->active_info.at(60).velocity, 110);

  // Goes past the throttle, so the list can be read at once.
  window->refresh_active_list_now();
  // The frequencies include the cents: C4 at 261.63 Hz raised by 12.5 cents becomes 263.52 Hz.
  EXPECT_EQ(list_lines(window->active_list),
            (std::vector<std::string>{"1.  E4  -13.7¢   327.03 Hz  vel 90",
                                      "2.  C4  +12.5¢   263.52 Hz  vel 110"}));

  window->post(Event::update(64, 2.0, 215.0));
  pump_all();
  EXPECT_DOUBLE_EQ(window->active_info.at(64).cents, 2.0);
  // Only the update moved a slider; the three note-ons before it sent nothing through this hook.
  ASSERT_EQ(slider_updates.size(), 1u);
  EXPECT_EQ(slider_updates[0], std::make_tuple(64, 2.0, true));

  window->post(Event::off(64));
  pump_all();
  EXPECT_EQ(window->order, (std::vector<int>{60}));
  EXPECT_EQ(window->active_info.count(64), 0u);
  // The trailing refresh of the throttled list catches up by itself.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->active_list->count() == 1; }, 1000));
}

TEST_F(WindowTest, ScaleStepStaysWhileAnotherNoteOfItSounds) {
  std::vector<std::pair<std::set<int>, bool>> highlights;
  window->slider_highlight = [&](const std::set<int>& steps, bool recolour) {
    highlights.emplace_back(steps, recolour);
  };
  // With no tonic the steps count from C, so 48 and 60 are both step 0 and 67 is step 7.
  window->post(Event::on(48, 0.0, std::nullopt, 100, 48));
  window->post(Event::on(60, 0.0, std::nullopt, 100, 60));
  window->post(Event::on(67, 0.0, std::nullopt, 100, 67));
  window->post(Event::off(48));
  pump_all();
  EXPECT_EQ(window->active_scale_indices, (std::set<int>{0, 7}));
  // Note 48 lights step 0, note 60 repeats it without recolouring, and note 67 adds step 7. When
  // 48 ends, 60 still holds step 0, so nothing is sent.
  ASSERT_EQ(highlights.size(), 3u);  // the note-off of 48 changes nothing
  EXPECT_EQ(highlights[0], std::make_pair(std::set<int>{0}, true));
  EXPECT_EQ(highlights[1], std::make_pair(std::set<int>{0}, false)) << "a sounding step, at once";
  EXPECT_EQ(highlights[2], std::make_pair(std::set<int>{0, 7}, true));
  // More than 50 ms must pass before a step that is already lit is recoloured. At exactly 50 ms
  // the call still comes with false.
  clock.advance(std::chrono::milliseconds(50));
  window->post(Event::on(72, 0.0, std::nullopt, 100, 72));
  pump_all();
  EXPECT_EQ(highlights.back(), std::make_pair(std::set<int>{0, 7}, false));
  clock.advance(std::chrono::milliseconds(51));
  // Released first, so that the next event is a new note-on. Note 60 keeps step 0 lit in between,
  // so the set stays the same.
  window->post(Event::off(72));
  window->post(Event::on(72, 0.0, std::nullopt, 100, 72));
  pump_all();
  EXPECT_EQ(highlights.back(), std::make_pair(std::set<int>{0, 7}, true)) << "after 50 ms";
  // Step 0 goes out only when the last note on it, 60, has ended as well.
  window->post(Event::off(72));
  window->post(Event::off(60));
  pump_all();
  EXPECT_EQ(window->active_scale_indices, (std::set<int>{7}));
  EXPECT_EQ(highlights.back(), std::make_pair(std::set<int>{7}, true));

  tonic = "D";
  EXPECT_EQ(window->scale_step(62), 0);
  // Note 60 lies two semitones below the D at 62. The step wraps round to 10 and does not become
  // -2.
  EXPECT_EQ(window->scale_step(60), 10);
}

TEST_F(WindowTest, OtherKindsReachTheirDisplays) {
  window->post(Event::sustain(true));
  pump_all();
  EXPECT_EQ(text_of(window->sustain_lbl), "Sustain: PÅ");

  // An empty text gives the standard message; any other text is shown as it is.
  window->post(Event::with_text(EventKind::analysis_done, ""));
  pump_all();
  EXPECT_EQ(text_of(window->sustain_lbl), "Analyse ferdig");
  window->post(Event::with_text(EventKind::analysis_done, "Werckmeister III funne"));
  pump_all();
  EXPECT_EQ(text_of(window->sustain_lbl), "Werckmeister III funne");

  // The worker reports ports it has opened; the displays follow the engine.
  open_inputs = {"Keys"};
  open_outputs = {"Synth", "Piano"};
  // The repeated name and the empty one must not disturb the count, which is taken from
  // open_inputs and not from the number of events.
  window->post(Event::with_text(EventKind::in_selected, "Keys"));
  window->post(Event::with_text(EventKind::in_selected, "Keys"));
  window->post(Event::with_text(EventKind::in_selected, ""));
  window->post(Event::with_text(EventKind::out_selected, "Synth"));
  window->post(Event::with_text(EventKind::out_selected, "Piano"));
  pump_all();
  EXPECT_EQ(text_of(window->midi_status_lbl), "MIDI: 2 UT / 1 INN");

  open_outputs = {"Synth"};
  window->post(Event::plain(EventKind::refresh_midi_outputs));
  pump_all();
  EXPECT_EQ(text_of(window->midi_status_lbl), "MIDI: 1 UT / 1 INN");

  window->post(Event::plain(EventKind::tonic));
  pump_all();
  EXPECT_EQ(mode_label_refreshes, 1);

  // A language change shows the pedal state in the new language, also when
  // a notice was showing.
  window->show_status("Stemming lasta: Meantone");
  set_language("en");
  window->refresh_language();
  EXPECT_EQ(text_of(window->sustain_lbl), "Sustain: ON");
  // One refresh came from the tonic event and one from the change of language.
  EXPECT_EQ(mode_label_refreshes, 2);
}

TEST_F(WindowTest, BurstOfPedalMessagesEndsWithTheLastState) {
  for (int i = 0; i < 10; ++i) window->post(Event::sustain(i % 2 == 0));  // last one: up
  pump_all();
  EXPECT_EQ(text_of(window->sustain_lbl), "Sustain: PÅ");  // the first, at once
  // No further event arrives to correct the line, so the state held back by the throttle has to be
  // shown by a timer.
  EXPECT_TRUE(QTest::qWaitFor([&] { return text_of(window->sustain_lbl) == "Sustain: AV"; }, 1000));
}

TEST_F(WindowTest, FluxUpdatesAreBatchedWithTheLatestValuePerNote) {
  window->post(Event::flux_update(60, 3.0));
  window->post(Event::flux_update(64, -1.0));
  window->post(Event::flux_update(60, 4.5));
  pump_all();
  // Unlike Event::update, which reaches the slider at once, a flux update waits for the batch.
  EXPECT_TRUE(slider_updates.empty());
  EXPECT_TRUE(window->event_handler().flux_batch_scheduled());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !slider_updates.empty(); }, 1000));
  // For note 60 the 4.5 has replaced the 3.0, so each note moves once per batch. The false marks a
  // move that is not instant.
  EXPECT_EQ(slider_updates,
            (std::vector<std::tuple<int, double, bool>>{{60, 4.5, false}, {64, -1.0, false}}));
  EXPECT_FALSE(window->event_handler().flux_batch_scheduled());
}

TEST_F(WindowTest, PortNoticesStayOutOfTheStatusLine) {
  window->post(Event::status("Analyse ferdig"));
  window->post(Event::status("UT: Synth"));
  pump_all();
  // The port notice came last but did not replace the text before it.
  EXPECT_EQ(text_of(window->sustain_lbl), "Analyse ferdig");
}

TEST(StatusFilter, PortNoticesInBothLanguages) {
  struct Case {
    const char* language;
    const char* text;
    bool notice;
  };
  // A notice is a direction, perhaps a + or -, and a colon. Both languages' words count whichever
  // language is set. "Utgangar lagra" and "Output saved" start with the same letters but lack the
  // colon, and the error prefixes are no notices.
  const Case cases[] = {
      {"nn", "UT: Synth", true},       {"nn", "INN+: Keys", true},
      {"nn", "UT-: Synth", true},      {"nn", "INN: Keys fann ikkje", true},
      {"nn", "OUT+: Synth", true},     {"nn", "IN: Keys", true},
      {"nn", "FEIL: Keys", false},     {"nn", "Analyse ferdig", false},
      {"nn", "Utgangar lagra", false}, {"nn", "", false},
      {"en", "OUT: Synth", true},      {"en", "IN-: Keys", true},
      {"en", "UT: Synth", true},       {"en", "ERROR: Keys", false},
      {"en", "Output saved", false},
  };
  for (const auto& c : cases) {
    set_language(c.language);
    EXPECT_EQ(is_midi_port_notice(c.text), c.notice) << c.language << " \"" << c.text << "\"";
  }
  set_language("nn");
}

TEST(ModeLabelWidgetTest, LongTextIsCutWithAnEllipsisAndShownWholeOnHover) {
  const std::string full =
      "Groven (grunntone C, field: C-dur) med ein svært lang tekst som ikkje får plass i raden";
  ModeLabelWidget label;
  // The text gets 196 of these 200 pixels, the limit used in the measurements below.
  label.resize(200, 20);
  label.show();
  label.set_full_text(QString::fromStdString(full));
  EXPECT_EQ(label.full_text().toStdString(), full);
  ASSERT_TRUE(label.truncated());
  const QString shown = label.text();
  ASSERT_TRUE(shown.endsWith(QStringLiteral("…")));
  // Takes off the ellipsis, which is a single QChar, to leave the part of the text that was kept.
  const QString prefix = shown.chopped(1);
  EXPECT_TRUE(QString::fromStdString(full).startsWith(prefix));
  const QFontMetrics metrics = label.fontMetrics();
  EXPECT_LE(metrics.horizontalAdvance(shown), 196);
  // One more character would not fit.
  EXPECT_GT(metrics.horizontalAdvance(QString::fromStdString(full).left(prefix.size() + 1) + "…"),
            196);

  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&label, &enter);
  // The popup exists only while the pointer is over a label whose text is cut.
  ASSERT_NE(label.popup(), nullptr);
  EXPECT_EQ(label.popup()->text().toStdString(), full);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&label, &leave);
  EXPECT_EQ(label.popup(), nullptr);

  // The 10 extra pixels cover the 4 that the label keeps free, so the whole text fits.
  label.resize(metrics.horizontalAdvance(QString::fromStdString(full)) + 10, 20);
  EXPECT_FALSE(label.truncated());
  EXPECT_EQ(label.text().toStdString(), full);
  QApplication::sendEvent(&label, &enter);
  EXPECT_EQ(label.popup(), nullptr);

  label.set_full_text(QString());
  EXPECT_TRUE(label.text().isEmpty());
}

TEST(ModeLabelTruncation, NothingFitsGivesTheEllipsisAlone) {
  QLabel label;
  const QFontMetrics metrics = label.fontMetrics();
  // One pixel is too narrow even for the ellipsis, yet it is returned rather than an empty string.
  EXPECT_EQ(truncate_to_width("Eigendefinert", metrics, 1), QStringLiteral("…"));
  EXPECT_EQ(truncate_to_width("Eigendefinert", metrics, 10000), QStringLiteral("Eigendefinert"));
}

TEST_F(WindowTest, ModeLabelFromAnotherThread) {
  // Wide enough that the text is not cut, since the test below compares what is shown.
  window->mode_lbl->resize(600, 20);
  std::thread([&] { window->set_mode_label("Mild Konsonans"); }).join();
  // The wait runs the events of the window's own thread, through which the text from the other
  // thread arrives.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->mode_lbl->text() == "Mild Konsonans"; }, 1000));
}

TEST(A4EntryText, AcceptsOnlyWhatCanBecomeANumber) {
  // Under LC_ALL=nb_NO.UTF-8 too: the decimal mark is always ".".
  std::setlocale(LC_ALL, "");
  // The check runs on half-typed text, so "", "." and "4." must pass although none is finished.
  // Words that C's number parsing would take, such as nan and inf, are refused.
  const std::pair<const char*, bool> cases[] = {
      {"", true},     {".", true},      {"442.5", true}, {"4.", true},   {".5", true},
      {"440", true},  {"4a", false},    {"4,5", false},  {"abc", false}, {"nan", false},
      {"inf", false}, {"1.2.3", false}, {"-", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(is_acceptable_a4_text(text), ok) << text;
}

TEST_F(WindowTest, A4EntryRefusesBadKeysAndValuesAndShowsTheAppliedValue) {
  QLineEdit& entry = *window->a4_entry;
  entry.clear();
  // The x is refused and the 4 before it stays.
  QTest::keyClicks(&entry, "4x");
  EXPECT_EQ(entry.text().toStdString(), "4");
  // A shortcut letter puts the running A4 back rather than leave a half-typed value.
  QTest::keyClicks(&entry, "a");
  EXPECT_EQ(entry.text().toStdString(), "440.00");

  entry.clear();
  QTest::keyClicks(&entry, "442.5");
  // Return is what sends the value on. The field is then rewritten with two decimals from the
  // value the control answered with.
  QTest::keyClick(&entry, Qt::Key_Return);
  ASSERT_FALSE(a4_requests.empty());
  EXPECT_DOUBLE_EQ(a4_requests.back(), 442.5);
  EXPECT_EQ(entry.text().toStdString(), "442.50");

  entry.clear();
  // Each digit is accepted as text, but the control refuses 600 as a whole.
  QTest::keyClicks(&entry, "600");
  QTest::keyClick(&entry, Qt::Key_Return);
  EXPECT_EQ(entry.text().toStdString(), "442.50") << "refused: the A4 in force again";
  EXPECT_NE(window->status_text().find("600"), std::string::npos) << window->status_text();
  EXPECT_NE(window->status_text().find("300\u2013500 Hz"), std::string::npos);

  // Compared below, since a lone "." is allowed as text but must not lead to a request.
  const auto requests = a4_requests.size();
  entry.setText(".");
  QTest::keyClick(&entry, Qt::Key_Return);
  EXPECT_EQ(a4_requests.size(), requests);  // no number: nothing happens
}

TEST_F(WindowTest, EventsPostedFromSeveralThreadsAllArrive) {
  constexpr int threads = 4;
  constexpr int per_thread = 250;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop changes it while the threads run. The rest is taken by
    // reference and lasts until the join.
    posters.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) window->post(Event::flux_update(t, i));
    });
  }
  // Pumping starts while the threads are still posting, so a call that finds nothing just leads to
  // another try.
  int handled = 0;
  while (handled < threads * per_thread) handled += window->pump_events();
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(handled, threads * per_thread);
  // The notes are the thread numbers 0 to 3. Batching can merge the 1000 updates, but each note
  // must move at least once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return slider_updates.size() >= 4u; }, 1000));
}

TEST_F(WindowTest, FluxSwitchIsMirroredForOtherThreads) {
  // Starts as true, so the false read next can only come from the window copying its switch at
  // once.
  std::atomic<bool> mirror{true};
  window->mirror_flux_switch(&mirror);
  EXPECT_FALSE(mirror.load());
  window->flux_var.set(true);
  EXPECT_TRUE(mirror.load());
}

TEST_F(WindowTest, ClosingRunsCleanupWhenPresent) {
  int cleanups = 0;
  window->before_close = [&] {
    ++cleanups;
    // An error in the cleanup must not keep the window open.
    throw std::runtime_error("port");
  };
  window->show();
  EXPECT_TRUE(window->close());
  EXPECT_EQ(cleanups, 1);

  // With no hook set, closing goes ahead without a cleanup.
  window->before_close = nullptr;
  window->show();
  EXPECT_TRUE(window->close());
}

TEST(ActiveNoteLine, FormatAndNoteNames) {
  // The number is padded to the same width for one digit and two, the cents have a sign and one
  // decimal, and the frequency is aligned to the right.
  EXPECT_EQ(active_note_line(1, "C4", 0.0, sounding_frequency(60, 0.0, 440.0), 100),
            "1.  C4  +0.0¢   261.63 Hz  vel 100");
  EXPECT_EQ(active_note_line(12, "A#-1", -5.04, 10.0, 7), "12. A#-1  -5.0¢    10.00 Hz  vel 7");
  EXPECT_EQ(midi_to_oct_name(60), "C4");
  EXPECT_EQ(midi_to_oct_name(61), "C#4");
  // The octave is the note divided by 12, less one: 60 gives 4 and 0 gives -1. Note 127 is 10 * 12
  // + 7, which is G in octave 9.
  EXPECT_EQ(midi_to_oct_name(0), "C-1");
  EXPECT_EQ(midi_to_oct_name(127), "G9");
}

TEST_F(WindowTest, RendersWithThreeNotesSounding) {
  window->set_mode_label("Eigendefinert (grunntone C)");
  window->post(Event::on(60, 0.0, std::nullopt, 100, 60));
  window->post(Event::on(64, -13.7, std::nullopt, 92, 64));
  window->post(Event::on(67, 2.0, std::nullopt, 85, 67));
  window->show();
  pump_all();
  // Lets Qt finish laying out the window before the picture is taken.
  QApplication::processEvents();
  // The throttled list may lag behind the three notes, so it is brought up to date for the
  // picture.
  window->refresh_active_list_now();
  const QString path = QStringLiteral(TALM_UI_SNAPSHOT_DIR "/main_window.png");
  ASSERT_TRUE(window->grab().save(path));
  EXPECT_EQ(window->active_list->count(), 3);
}

TEST_F(WindowTest, ATuningChangeRedrawsEntriesSlidersAndStepLabels) {
  // Even steps from 0 to 1100, with step 4 then lowered to 386.3. Its slider value is the distance
  // from 400, which is -13.7.
  for (int i = 0; i < 12; ++i) targets.push_back(100.0 * i);
  targets[4] = 386.3;
  tonic = "C";
  window->post(Event::plain(EventKind::tonic));
  pump_all();
  SliderPanel& panel = *window->slider_panel;
  EXPECT_EQ(panel.entry_text(4), "386.3");
  EXPECT_EQ(panel.value_text(4), "-13.7");
  EXPECT_EQ(panel.step_label(4), "E -");
  // Sliders moved by the program must not count as moved by the user, or a tuning change would be
  // taken for a new edit.
  EXPECT_EQ(panel.user_moves_handled(), 0);

  // Sounding notes light their steps; the keys take the colour law.
  window->post(Event::on(64, -13.7, std::nullopt, 100, 64));
  pump_all();
  EXPECT_EQ(panel.highlighted_steps(), (std::set<int>{4}));
  EXPECT_EQ(window->keyboard_view->key_look(64)->fill.name().toStdString(),
            color_from_cents(-13.7));
  // The key takes a new colour from the new cents while the note is still held.
  window->post(Event::update(64, 2.0));
  pump_all();
  EXPECT_EQ(window->keyboard_view->key_look(64)->fill.name().toStdString(), "#827d7d");
}

TEST_F(WindowTest, AnA4ChangeFromElsewhereReachesTheFieldAndTheList) {
  window->post(Event::on(69, 0.0, std::nullopt, 100, 69));
  pump_all();
  window->refresh_active_list_now();
  // Assigned past the window, which still shows 440.00 until it is told to refresh.
  a4 = 442.0;  // changed by the command line, a console or a bound action
  window->refresh_after_a4_change();
  EXPECT_EQ(window->a4_entry->text().toStdString(), "442.00");
  EXPECT_EQ(list_lines(window->active_list),
            (std::vector<std::string>{"1.  A4  +0.0¢   442.00 Hz  vel 100"}));
}

TEST_F(WindowTest, PortErrorsAreCutWithAnEllipsisAndBothStayReadable) {
  window->show();
  // The positions compared below need a window that has really been laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QApplication::processEvents();
  const std::string in_error = "FEIL: INN: Feil ved opning inn: Keys finst ikkje";
  const std::string out_error = "FEIL: UT: Feil ved opning ut: Eigendefinert Synth";
  window->post(Event::status(in_error));
  window->post(Event::status(out_error));
  pump_all();
  // A second port error joins the first with a bar between them, where an ordinary notice replaces
  // the line.
  EXPECT_EQ(window->status_text(), in_error + " | " + out_error);
  EXPECT_TRUE(window->sustain_lbl->truncated());
  EXPECT_TRUE(window->sustain_lbl->text().endsWith(QStringLiteral("…")));
  // The status line ends before the mode label begins.
  const int status_right =
      window->sustain_lbl->mapTo(window.get(), QPoint(window->sustain_lbl->width(), 0)).x();
  const int mode_left = window->mode_lbl->mapTo(window.get(), QPoint(0, 0)).x();
  // Both edges are in window coordinates, and more than 4 pixels must lie between them. The text
  // after the comparison is printed only if it fails.
  EXPECT_LT(status_right + 4, mode_left)
      << window->mode_lbl->isVisible() << " " << window->mode_lbl->width();
  // A later notice replaces the pair.
  window->post(Event::status("Analyse ferdig"));
  pump_all();
  EXPECT_EQ(window->status_text(), "Analyse ferdig");
}

TEST_F(WindowTest, TheTunerButtonIsLiveAndTheWindowHasAnIcon) {
  EXPECT_TRUE(window->tuner_button->isEnabled());
  EXPECT_FALSE(window->windowIcon().isNull());
}

}  // namespace
}  // namespace talm
