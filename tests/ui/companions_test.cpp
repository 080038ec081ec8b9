// The main window's companions off screen: the flux control of the sliders,
// the step labels and tonic display, the auto-settings window, the mini
// view, the help windows and the binding dialog, with recording callbacks.
// Each window is also drawn to a picture in both languages.
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "engine/event.h"
#include "engine/midi_bindings.h"
#include "fake_controls.h"
#include "i18n/messages.h"
#include "support/test_support.h"
#include "ui/binding_choices.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/theme.h"
#include "ui/window_companions.h"

namespace talm {
namespace {

using json = nlohmann::ordered_json;

// Labels and buttons (check boxes count as buttons) give their own text, and any other widget
// gives its window title, so the same call reads a caption or a whole window.
std::string text_of(const QWidget* widget) {
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text().toStdString();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    return button->text().toStdString();
  }
  return widget->windowTitle().toStdString();
}

// Runs the event loop for a while, so that queued show, layout, paint and close work is done
// before the test looks at the result.
void settle(int ms = 30) {
  QTest::qWait(ms);
}

// Draws a window to <snapshot folder>/<name>_<language>.png.
void snapshot(QWidget* window, const std::string& name) {
  window->show();
  settle();
  // The language in force at the moment of the call goes into the name, so drawing the same window
  // in "nn" and "en" gives two files.
  const auto file =
      std::filesystem::path(TALM_UI_SNAPSHOT_DIR) / (name + "_" + get_language() + ".png");
  // Saving does not create the folder, so it has to exist beforehand. A failed save fails the test
  // and prints the path.
  EXPECT_TRUE(window->grab().save(QString::fromStdString(file.string()))) << file;
}

// ---- Flux smoothing -------------------------------------------------------

struct FluxRig {
  // A clock in seconds moved by hand, so locks and rate limits are tested without waiting for real
  // time.
  double now = 1000.0;
  std::vector<std::tuple<int, double, std::string>> moves;
  int recolours = 0;
  // Notes map to steps by pitch class, and the clock lambda holds this rig's address, as the sinks
  // below do. A copied rig would still read and write the first one.
  FluxController flux{[](int note) { return note % 12; }, [this] { return now; }};
  FluxRig() {
    flux.sink.move_slider = [this](int step, double cents, const std::string& label) {
      moves.emplace_back(step, cents, label);
    };
    flux.sink.recolour_sliders = [this] { ++recolours; };
  }
  // Needs at least one recorded move; on an empty list back() is undefined.
  double last() const { return std::get<1>(moves.back()); }
};

// A step that remembers a value moves 0.3 of the way from it to the new one. A step with no memory
// takes the new value whole.
TEST(FluxSmoothing, MovesTowardsEachFluxValueByThreeTenths) {
  FluxRig rig;
  rig.flux.do_flux_slider_update(64, 10.0, false);  // no memory yet: shown as it comes
  EXPECT_EQ(rig.moves.back(), std::make_tuple(4, 10.0, std::string("+10.0")));

  rig.flux.do_flux_slider_update(60, 0.0, true);  // step 0 remembers 0
  // Steps well past the hold that an instant jump puts on its slider, or the updates below would
  // be dropped.
  rig.now += 1.0;
  // From 0 towards 10: 0 + 0.3 * 10 = 3, then 3 + 0.3 * 7 = 5.1, then 5.1 + 0.3 * 4.9 = 6.57.
  for (const double expected : {3.0, 5.1, 6.57}) {
    // Note 72 goes on from what note 60 left behind, as both are step 0: the memory belongs to the
    // step, not to the note.
    rig.flux.do_flux_slider_update(72, 10.0, false);
    EXPECT_NEAR(rig.last(), expected, 1e-9);
  }
  EXPECT_EQ(std::get<2>(rig.moves.back()), "+6.6");
  rig.flux.do_flux_slider_update(61, -3.25, false);
  // -3.25 is exact in binary and so a true tie; the label settles on the even digit, -3.2. Step 1
  // had no memory, so nothing was smoothed.
  EXPECT_EQ(std::get<2>(rig.moves.back()), "-3.2");
}

// After an instant jump, ordinary updates of that step are dropped until the hold is over. It
// still lasts at 0.1 s and has ended at 0.3 s.
TEST(FluxSmoothing, AnInstantJumpHoldsTheSliderForAMoment) {
  FluxRig rig;
  rig.flux.do_flux_slider_update(64, 12.0, true);
  rig.now += 0.1;
  rig.flux.do_flux_slider_update(64, 5.0, false);  // still locked
  // The held update is not merely delayed: no move is sent for it at all.
  EXPECT_EQ(rig.moves.size(), 1u);
  EXPECT_EQ(rig.last(), 12.0);
  rig.now += 0.2;  // 0.3 s after the jump: smoothed from +12.0
  rig.flux.do_flux_slider_update(64, 5.0, false);
  // 12 - 0.3 * 7 = 9.9. Had the dropped 5.0 been taken into the memory, the result would be lower.
  EXPECT_NEAR(rig.last(), 12.0 + 0.3 * (5.0 - 12.0), 1e-9);
  // Another step is never held by this one's lock.
  rig.flux.do_flux_slider_update(65, 1.0, true);
  rig.flux.do_flux_slider_update(66, 2.0, false);
  EXPECT_EQ(rig.last(), 2.0);
}

TEST(FluxSmoothing, IgnoresWildValuesWorksWithoutSlidersAndRecoloursAtMostFifteenTimesASecond) {
  FluxRig rig;
  // Both values lie more than 100 cents from zero and are dropped before any slider moves, even
  // when an instant jump is asked for.
  rig.flux.do_flux_slider_update(64, 150.0, true);
  rig.flux.do_flux_slider_update(64, -100.5, false);
  EXPECT_TRUE(rig.moves.empty());

  for (int i = 0; i < 10; ++i) {  // 10 updates within 0.09 s
    rig.flux.do_flux_slider_update(64, i, false);
    rig.now += 0.01;
  }
  EXPECT_EQ(rig.moves.size(), 10u);
  // The updates come at 0.00 to 0.09 s and recolours must be at least 1/15 s, about 0.067 s,
  // apart. That allows one at 0.00 and one at 0.07, while each of the ten updates still moves its
  // slider.
  EXPECT_EQ(rig.recolours, 2);

  // With no sinks set the update must neither call an empty function nor leave a remembered value
  // behind.
  FluxController no_sliders([](int) { return 0; });
  no_sliders.do_flux_slider_update(60, 10.0, false);
  EXPECT_FALSE(no_sliders.smoothed_value(0).has_value());
}

// ---- Window rig -------------------------------------------------------------

class CompanionsTest : public ::testing::Test {
 protected:
  // The fakes keep nothing themselves and read and write the fixture's fields. A test can
  // therefore play the engine by setting a field, and see what the window asked for in the
  // recorded lists.
  struct Tuning : testing::QuietTuning {
    explicit Tuning(CompanionsTest& test) : test(test) {}
    std::optional<std::string> current_tonic() const override { return test.tonic; }
    // Keeps the new tonic and also logs the request. A test that writes tonic directly imitates a
    // change made by the engine and leaves the log alone.
    void set_tonic(const std::optional<std::string>& t) override {
      test.tonic = t;
      test.tonic_changes.push_back(t);
    }
    CompanionsTest& test;
  };
  struct Playing : testing::QuietPlaying {
    explicit Playing(CompanionsTest& test) : test(test) {}
    // std::to_string turns the bool into 1 or 0, so the log reads "toggle_flux 1" when flux goes
    // on.
    void set_flux(bool on) override { test.calls.push_back("toggle_flux " + std::to_string(on)); }
    void set_flux_time(double ms) override { test.flux_times.push_back(ms); }
    void set_lock_bass(bool on) override {
      test.calls.push_back("lock_bass " + std::to_string(on));
    }
    void set_snap_back(bool on) override {
      test.calls.push_back("snap_back " + std::to_string(on));
    }
    CompanionsTest& test;
  };
  struct Ports : testing::QuietPorts {
    explicit Ports(CompanionsTest& test) : test(test) {}
    PortNames list_inputs() const override { return test.inputs; }
    PortNames list_outputs() const override { return test.outputs; }
    PortNames open_inputs() const override { return test.open_inputs; }
    // The input named "Broken" is the one port that refuses. The answer's text is the port name on
    // success and the reason on failure.
    PortAnswer connect_in(const std::string& name) override {
      test.calls.push_back("connect_in " + name);
      return {name != "Broken", name == "Broken" ? "Ugyldig" : name};
    }
    PortAnswer connect_out(const std::string& name) override {
      test.calls.push_back("connect_out " + name);
      return {true, name};
    }
    CompanionsTest& test;
  };
  struct Bindings : testing::QuietBindings {
    explicit Bindings(CompanionsTest& test) : test(test) {}
    // Starting a learn leaves learn_status as it is, so the test decides when a result appears by
    // writing that field.
    void start_midi_learn(const nlohmann::json& action) override { test.learned.push_back(action); }
    std::string midi_learn_status() const override { return test.learn_status; }
    void cancel_midi_learn() override { ++test.cancels; }
    void clear_all_bindings() override { test.calls.push_back("clear_all"); }
    void save_bindings_to(const std::filesystem::path& p) override {
      // Only the file name is logged, since the temporary folder differs from run to run.
      test.calls.push_back("save " + p.filename().string());
    }
    void load_bindings_from(const std::filesystem::path& p) override {
      test.calls.push_back("load " + p.filename().string());
    }
    CompanionsTest& test;
  };

  void SetUp() override {
    set_language("nn");
    set_icon_folder(TALM_ICON_DIR);
    // Writing a file through std::ofstream does not create its folder. Without these two, the
    // tests' tuning and preset files would silently not appear.
    std::filesystem::create_directories(dir.path() / "tunings");
    std::filesystem::create_directories(dir.path() / "midi_binding_presets");
    window = std::make_unique<KeyboardGUI>(ports, tuning, playing, bindings, dir.path());
  }
  // The language is set for the whole process, not for one window, so a test that ended in English
  // must put it back for the next one.
  void TearDown() override {
    window.reset();
    set_language("nn");
  }

  WindowCompanions& companions() { return window->companions(); }
  BindDialog& dialog() { return companions().bind_dialog; }

  // Opens the binding dialog and chooses the menu entry with `text`.
  void open_dialog_and_choose(const std::string& text) {
    if (!dialog().is_open()) window->open_bind_dialog();
    ASSERT_TRUE(dialog().is_open());
    QAction* entry = find_entry(dialog().tuning_menu, QString::fromStdString(text));
    ASSERT_NE(entry, nullptr) << text;
    entry->trigger();
  }
  // Searches depth first and returns the first entry with exactly this text. An action that opens
  // a submenu is searched inside but never returned itself, and null means the text is nowhere in
  // the menu.
  static QAction* find_entry(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
      if (action->menu() != nullptr) {
        if (QAction* found = find_entry(action->menu(), text)) return found;
      } else if (action->text() == text) {
        return action;
      }
    }
    return nullptr;
  }
  std::string status() const {
    return window->companions().bind_dialog.status_label->text().toStdString();
  }

  testing::TempDir dir;
  std::optional<std::string> tonic;
  std::vector<std::optional<std::string>> tonic_changes;
  std::vector<std::string> calls;
  std::vector<double> flux_times;
  PortNames inputs{"Keys", "Pads"};
  PortNames outputs{"Synth A", "Synth B", "Synth C"};
  PortNames open_inputs{"Pads"};
  std::vector<nlohmann::json> learned;
  std::string learn_status;
  int cancels = 0;
  Tuning tuning{*this};
  Playing playing{*this};
  Ports ports{*this};
  Bindings bindings{*this};
  // Declared last so that it is destroyed first: the window uses the fakes and the folder above,
  // which must outlive it. TearDown already resets it, and this order holds should TearDown not be
  // reached.
  std::unique_ptr<KeyboardGUI> window;
};

// ---- Step labels and tonic --------------------------------------------------

TEST_F(CompanionsTest, TheTonicFromTheMenuRelabelsTheStepsAndReachesTheEngine) {
  StepLabels shown{};
  // Replaces the display's output, so the twelve labels land in `shown` instead of on the sliders.
  companions().tonic.show_step_labels = [&](const StepLabels& labels) { shown = labels; };
  std::vector<std::set<int>> highlights;
  window->slider_highlight = [&](const std::set<int>& steps, bool) { highlights.push_back(steps); };
  // Two sounding notes, C4 and E4, give the highlight something to move when the tonic changes.
  window->active_info[60].name = "C4";
  window->active_info[64].name = "E4";

  window->set_tonic_from_menu("E");
  EXPECT_EQ(tonic_changes.back(), "E");
  EXPECT_EQ(window->tonic_menu_var.get(), "E");
  // The names start at the tonic and run on through the octave, each padded to three characters so
  // that all labels are equally wide.
  EXPECT_EQ(shown, (StepLabels{"E  ", "F  ", "F# ", "G  ", "G# ", "A  ", "A# ", "B  ", "C  ", "C# ",
                               "D  ", "D# "}));
  ASSERT_FALSE(highlights.empty());
  // (0 - 4 + 12) % 12 = 8 for C and 4 - 4 = 0 for E.
  EXPECT_EQ(highlights.back(), (std::set<int>{8, 0}));  // C and E counted from E
  EXPECT_EQ(window->queued_events(), 1u);               // "tonic"

  window->set_tonic_from_menu("-");
  // The menu's "-" reaches the engine as an empty optional, not as text. The labels go back to
  // numbers and the highlight counts from C again.
  EXPECT_EQ(tonic_changes.back(), std::nullopt);
  EXPECT_EQ(window->tonic_menu_var.get(), "-");
  EXPECT_EQ(shown[0], " 1 ");
  EXPECT_EQ(shown[11], "12 ");
  EXPECT_EQ(highlights.back(), (std::set<int>{0, 4}));

  // The engine sets the tonic itself (a bound action): a sync follows it.
  tonic = "D";
  // Needed because the engine changed the tonic without the menu: the sync reads it back and
  // brings menu, pitch class and labels in line.
  window->sync_tonic_display();
  EXPECT_EQ(window->tonic_menu_var.get(), "D");
  EXPECT_EQ(companions().tonic.tonic_pitch_class(), 2);
  EXPECT_EQ(shown[0], "D  ");
  tonic = "-";  // a binding's "no tonic"
  window->post(Event::plain(EventKind::tonic));
  // Events from the menu choices above may still be queued ahead of this one, so pumping goes on
  // until a round handles nothing. The text "-" must then show the same numbers as an empty tonic.
  while (window->pump_events() > 0) {
  }
  EXPECT_EQ(shown[0], " 1 ");
}

// ---- Auto-settings window ---------------------------------------------------

TEST_F(CompanionsTest, TheSettingsWindowChangesEverySettingAndFollowsTheEngine) {
  window->toggle_settings_window();
  AutoSettingsPanel& panel = companions().settings;
  ASSERT_TRUE(panel.is_open());
  EXPECT_EQ(text_of(panel.panel()), "Auto-innstillingar");
  EXPECT_EQ(text_of(panel.flux_time_label), "Flux tid (millisekund):");
  EXPECT_EQ(text_of(panel.flux_time_value), "1500");

  // click() acts like the user's mouse: the box changes and its handler runs, so the window's
  // variable and the engine must both hear of it.
  panel.flux_check->click();
  panel.lock_bass_check->click();
  panel.snap_check->click();
  EXPECT_TRUE(window->flux_var.get());
  EXPECT_TRUE(window->lock_bass_var.get());
  EXPECT_TRUE(window->snap_var.get());
  EXPECT_EQ(calls, (std::vector<std::string>{"toggle_flux 1", "lock_bass 1", "snap_back 1"}));

  // Every 50 ms step of the slider reaches the engine.
  for (int i = 0; i < 3; ++i) panel.flux_time_slider->triggerAction(QSlider::SliderSingleStepAdd);
  // The slider counts in units of 50 ms. 1500 ms is position 30, and three single steps to 31, 32
  // and 33 give 1550, 1600 and 1650.
  EXPECT_EQ(flux_times, (std::vector<double>{1550.0, 1600.0, 1650.0}));
  EXPECT_EQ(window->flux_time.get(), 1650.0);
  EXPECT_EQ(text_of(panel.flux_time_value), "1650");
  panel.flux_time_slider->setValue(0);  // clamped to 100 ms
  EXPECT_EQ(flux_times.back(), 100.0);

  // The engine's own change (a mode switch) shows without calling back.
  calls.clear();
  // Setting the window's variables stands in for the engine. If the check box treated this as a
  // click, the change would travel back and show up in calls.
  window->flux_var.set(false);
  window->flux_time.set(800.0);
  EXPECT_FALSE(panel.flux_check->isChecked());
  // 800 / 50 = 16.
  EXPECT_EQ(panel.flux_time_slider->value(), 16);
  EXPECT_TRUE(calls.empty());

  set_language("en");
  // The panel is still open, so its title and boxes must change in place, without being closed and
  // opened again.
  window->refresh_language();
  EXPECT_EQ(text_of(panel.panel()), "Auto Settings");
  EXPECT_EQ(text_of(panel.lock_bass_check), "Lock Bass");
  EXPECT_EQ(text_of(panel.snap_check), "12-TET on Release");

  window->toggle_settings_window();
  EXPECT_FALSE(panel.is_open());
}

// ---- Mini view --------------------------------------------------------------

TEST_F(CompanionsTest, TheMiniViewComesAndGoesAndGivesTheWindowBack) {
  // Records each change of layout, to show at the end that the switch went there and back exactly
  // once.
  std::vector<bool> layouts;
  // The capture copies the handler already installed before the assignment replaces it. Passing
  // the call on keeps the real panel layout working while the test listens.
  companions().view.sink.slider_panel_layout =
      [&, panel_layout = companions().view.sink.slider_panel_layout](bool mini) {
        layouts.push_back(mini);
        if (panel_layout) panel_layout(mini);
      };
  window->show();
  window->setGeometry(120, 80, 1000, 700);
  settle();
  // Read back after the event loop has run, since the window system may adjust the geometry asked
  // for. The way back must restore what was really there.
  const QRect before = window->geometry();

  window->toggle_mini_view();
  settle();
  EXPECT_TRUE(companions().view.mini_view_active());
  EXPECT_EQ(window->size(), QSize(650, 280));
  EXPECT_EQ(window->minimumSize(), QSize(600, 260));
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(window->active_list->isVisible());
  EXPECT_FALSE(window->status_row->isVisible());
  EXPECT_FALSE(window->bottom_bar->isVisible());
  EXPECT_EQ(window->keyboard_area->height(), 80);
  EXPECT_EQ(text_of(window.get()), "TALM (Mini) – Trykk Z for full visning");
  snapshot(window.get(), "mini_view");

  window->toggle_mini_view();
  settle();
  // The whole rectangle is compared, so position and size both have to come back. The larger
  // minimum size and the normal window flags must return with them.
  EXPECT_EQ(window->geometry(), before);
  EXPECT_EQ(window->minimumSize(), QSize(800, 550));
  EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  // isVisible is true only when the parents are visible too. Qt hides a window whose flags change,
  // so this also shows that the window was shown again afterwards.
  EXPECT_TRUE(window->active_list->isVisible());
  EXPECT_TRUE(window->bottom_bar->isVisible());
  EXPECT_EQ(window->keyboard_area->height(), 140);
  EXPECT_EQ(text_of(window.get()), "Talm Mikrotuning – Trykk Z for mini-visning");
  EXPECT_EQ(layouts, (std::vector<bool>{true, false}));
}

// ---- Help windows -----------------------------------------------------------

TEST(HelpContents, EveryTextOfEveryPageIsInBothLanguages) {
  // Collects every text key a page uses and looks each up in both catalogues, so a text missing in
  // one language fails here and names its key.
  for (const HelpKind kind :
       {HelpKind::Help, HelpKind::Groven, HelpKind::Consonance, HelpKind::About}) {
    const HelpPage& page = help_page(kind);
    std::vector<std::string> keys{page.title_key};
    for (const HelpBlock& block : page.blocks) {
      // Title blocks on the About page carry their text directly instead of a catalogue key, and
      // rules have no text, so neither is looked up.
      const bool literal = kind == HelpKind::About && block.style == HelpBlock::Style::Title;
      if (block.style == HelpBlock::Style::Rule || literal) {
        continue;
      }
      keys.push_back(block.key);
      // A row has two texts: its own key and a description under the same key with "_desc" added.
      // Key "x" thus also needs "x_desc".
      if (block.style == HelpBlock::Style::Row) keys.push_back(block.key + "_desc");
    }
    for (const char* language : {"nn", "en"}) {
      for (const auto& key : keys)
        EXPECT_TRUE(catalogue_has_key(language, key)) << language << " " << key;
    }
  }
  // The sum is 33 blocks. A block added to or taken from the help page has to be counted here too.
  EXPECT_EQ(help_page(HelpKind::Help).blocks.size(), 1u + 5u + 8u + 6u + 5u + 4u + 4u);
}

TEST_F(CompanionsTest, HelpWindowsToggleAndReopenInTheNewLanguage) {
  window->toggle_help(HelpKind::Help);
  // The holder lives on through closing and reopening; the window inside it is what comes and
  // goes.
  HelpWindowBase& help = companions().help;
  ASSERT_TRUE(help.is_open());
  EXPECT_EQ(text_of(help.window()), _("help_window_title"));
  window->toggle_help(HelpKind::Help);  // H, H
  EXPECT_FALSE(help.is_open());

  window->toggle_help(HelpKind::About);
  // Kept for comparing addresses only. It must not be used after the language refresh, which
  // replaces the window.
  QWidget* before = companions().about.window();
  set_language("en");
  window->refresh_language();
  ASSERT_TRUE(companions().about.is_open());
  EXPECT_NE(companions().about.window(), before);
  EXPECT_EQ(text_of(companions().about.window()), "About Talm");
  const auto labels = companions().about.window()->findChildren<QLabel*>();
  // The label is recognised by its ending alone, so the text in front of the version may change
  // with the language.
  const bool has_version = std::any_of(labels.begin(), labels.end(), [](const QLabel* l) {
    return l->text().endsWith(QStringLiteral(" 1.0.0"));
  });
  EXPECT_TRUE(has_version);

  // A close from the window manager forgets the window.
  companions().about.window()->close();
  // Lets the close be fully handled before asking whether the holder has let go of its window.
  settle();
  EXPECT_FALSE(companions().about.is_open());
}

// ---- Binding dialog ---------------------------------------------------------

TEST_F(CompanionsTest, ListenAndBindSendsTheActionOfEachKindOfTuning) {
  // The last value is the text "1100" rather than a number, and the file must still count as a
  // full set of twelve. The stream is a temporary, so the file is closed and complete when the
  // statement ends.
  std::ofstream(dir.path() / "tunings" / "Min stemming.json")
      << R"({"targets_cents": [0,100,200,300,400,500,600,700,800,900,1000,"1100"]})";
  std::ofstream(dir.path() / "tunings" / "broken.json") << "{ not json";
  std::ofstream(dir.path() / "tunings" / "notes.txt") << "{}";

  window->open_bind_dialog();
  ASSERT_TRUE(dialog().is_open());
  EXPECT_EQ(status(), "");
  // The ports open now are preselected.
  EXPECT_EQ(selected_ports(dialog().inputs_list), (std::vector<std::string>{"Pads"}));
  // With no tuning chosen the dialog stops before doing anything: the preselected "Pads" is not
  // connected and no learn is started.
  dialog().listen_and_bind();
  EXPECT_EQ(status(), _("select_temperament_first"));
  EXPECT_TRUE(learned.empty());
  EXPECT_TRUE(calls.empty());

  // Of the three files one is listed: the broken one does not parse and notes.txt is not a .json
  // file.
  EXPECT_EQ(list_user_tunings(dir.path() / "tunings").size(), 1u);
  EXPECT_EQ(find_entry(dialog().tuning_menu, "broken"), nullptr);

  struct Case {
    std::string entry;
    std::string tonic;
    json expected;
  };
  // A built-in tuning is bound by name under "temper", a user's own by file name under
  // "temper_local". No tonic travels as the text "-".
  const std::vector<Case> cases{
      {"Werckmeister III", "D", {{"temper", "Werckmeister III"}, {"tonic", "D"}}},
      {"Min stemming", "-", {{"temper_local", "Min stemming.json"}, {"tonic", "-"}}},
      {"Mild Konsonans", "C", {{"temper", "Mild Konsonans"}, {"tonic", "C"}}},
      {"Tilbakestill til 12-TET", "-", {{"temper", "12-TET"}, {"tonic", "-"}}},
  };
  // Without this the preselected "Pads" would add "midi_inputs" to every action and none would
  // match.
  dialog().inputs_list->clearSelection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The reset entry is translated, so it is looked up under its catalogue key; what it binds is
    // the plain "12-TET".
    open_dialog_and_choose(c.entry == "Tilbakestill til 12-TET" ? _("reset_12tet") : c.entry);
    dialog().tonic_box->setCurrentText(QString::fromStdString(c.tonic));
    dialog().listen_and_bind();
    ASSERT_FALSE(learned.empty());
    // The expected value keeps its keys in written order; converting it to the ordinary json type
    // makes the comparison independent of key order.
    EXPECT_EQ(learned.back(), nlohmann::json(c.expected));
    EXPECT_EQ(status(), _("learn_waiting"));
  }
  EXPECT_EQ(text_of(dialog().chosen_label), "12-TET");

  // In English the automatic modes still bind their Nynorsk names; two
  // outputs travel in list order, inputs are connected first.
  set_language("en");
  window->refresh_language();
  EXPECT_EQ(text_of(dialog().listen_button), "Listen && Bind");  // shown as "Listen & Bind"
  open_dialog_and_choose("Groven Auto-Tuning");
  // The third output is selected before the first, so following the order of the clicks would give
  // the wrong list.
  dialog().outputs_list->item(2)->setSelected(true);
  dialog().outputs_list->item(0)->setSelected(true);
  dialog().inputs_list->item(0)->setSelected(true);
  calls.clear();
  dialog().listen_and_bind();
  EXPECT_EQ(learned.back(), nlohmann::json({{"temper", "Groven Auto-Reint"},
                                            {"tonic", "-"},
                                            {"midi_inputs", {"Keys"}},
                                            {"midi_outputs", {"Synth A", "Synth C"}}}));
  // Written in this order wherever the action is kept as built.
  EXPECT_EQ(build_binding_action({"x", "Groven Auto-Reint", std::nullopt}, "-", {"Keys"},
                                 {"Synth A", "Synth C"})
                .dump(),
            R"({"temper":"Groven Auto-Reint","tonic":"-","midi_inputs":["Keys"],)"
            R"("midi_outputs":["Synth A","Synth C"]})");
  EXPECT_EQ(calls, (std::vector<std::string>{"connect_in Keys", "connect_out Synth A",
                                             "connect_out Synth C"}));

  // A port that cannot be opened stops before learn.
  inputs.push_back("Broken");
  // The port list is filled when the dialog opens, so it has to be reopened for "Broken" to appear
  // as the third input.
  dialog().close();
  window->open_bind_dialog();
  open_dialog_and_choose("Groven Auto-Tuning");
  // Opening has preselected "Pads" again. It is cleared so that the refused port is the only one
  // to connect.
  dialog().inputs_list->clearSelection();
  dialog().inputs_list->item(2)->setSelected(true);
  const auto learned_before = learned.size();
  dialog().listen_and_bind();
  EXPECT_EQ(status(), "Could not connect input Broken: Ugyldig");
  EXPECT_EQ(learned.size(), learned_before);
}

TEST_F(CompanionsTest, ATuningFileThatChangedOrLiesElsewhereIsNotBound) {
  // Two values are enough for the file to appear in the menu. That there must be twelve is checked
  // when the user binds.
  const auto file = dir.path() / "tunings" / "Skeiv.json";
  std::ofstream(file) << R"({"targets_cents": [0, 100]})";
  window->open_bind_dialog();
  open_dialog_and_choose("Skeiv");
  dialog().listen_and_bind();
  EXPECT_EQ(status(), "Ugyldig fil: Forventa ei liste med 12 cent-verdiar.");
  EXPECT_TRUE(learned.empty());

  // A name that leads out of the folder is refused whatever it holds.
  dialog().choose_tuning({"x", "x", "../last_tuning.json"});
  std::ofstream(dir.path() / "last_tuning.json")
      << R"({"targets_cents": [0,1,2,3,4,5,6,7,8,9,10,11]})";
  dialog().listen_and_bind();
  EXPECT_EQ(status(), "Ugyldig fil: Fila ligg ikkje i mappa \"tunings\".");
  EXPECT_TRUE(learned.empty());
}

TEST_F(CompanionsTest, PresetsAreCheckedBeforeTheyReplaceTheBindings) {
  const auto presets = dir.path() / "midi_binding_presets";
  // What the replaced file dialogs answer; empty means the user cancelled. Replacing them also
  // keeps a real dialog from opening and blocking the test.
  std::optional<std::filesystem::path> chosen;
  dialog().ask_open_path = [&](const QString&, const std::filesystem::path& folder) {
    EXPECT_EQ(folder, presets);
    return chosen;
  };
  dialog().ask_save_path = [&](const QString& title, const std::filesystem::path&,
                               const QString& proposed) {
    EXPECT_EQ(title.toStdString(), "Lagre bindings-oppsett");
    EXPECT_EQ(proposed.toStdString(), "bindings_oppsett.json");
    return chosen;
  };
  window->open_bind_dialog();

  chosen = presets / "mine.json";
  dialog().save_preset();
  // The dialog hands the chosen path to the engine, and the fake only logs it, so no mine.json is
  // written.
  EXPECT_EQ(calls.back(), "save mine.json");
  EXPECT_EQ(status(), _("preset_saved") + ": mine.json");

  testing::TempDir elsewhere;
  // The content is a valid preset, so the refusal below can only come from where the file lies.
  std::ofstream(elsewhere.path() / "ok.json")
      << R"({"*|control_change:1:20": {"temper": "Meantone"}})";
  // One trigger may hold a single action or, as here, a list of actions run under the same key.
  std::ofstream(presets / "ok.json")
      << R"({"*|control_change:1:20": [{"temper": "Meantone"}, {"tonic": "C"}]})";
  std::ofstream(presets / "list.json") << R"([{"temper": "Meantone"}])";
  std::ofstream(presets / "bad.json") << R"({"a": )";
  std::ofstream(presets / "types.json") << R"({"*|note_on:1:60": {"midi_outputs": "Synth A"}})";
  std::ofstream(presets / "scalar.json") << R"({"*|note_on:1:60": 7})";
  struct Case {
    std::filesystem::path file;
    std::string status;
  };
  const std::string failed = _("error_loading") + ": ";
  // Each file fails for a reason of its own, and the status has to name it. The path with two ".."
  // climbs from the presets folder past the program folder. No such file exists, so the refusal
  // shows that the place is judged before the file is read.
  const std::vector<Case> bad{
      {elsewhere.path() / "ok.json", failed + "Fila ligg utanfor programmappa."},
      {presets / ".." / ".." / "x.json", failed + "Fila ligg utanfor programmappa."},
      {presets / "list.json", failed + _("invalid_preset_file")},
      {presets / "bad.json", failed + "Fila er ikkje gyldig JSON."},
      {presets / "types.json",
       failed + "*|note_on:1:60: \"midi_outputs\" er ikkje ei liste med portnamn."},
      {presets / "scalar.json", failed + "*|note_on:1:60: ei handling er ikkje eit JSON-objekt."},
  };
  calls.clear();
  for (const Case& c : bad) {
    chosen = c.file;
    dialog().load_preset();
    EXPECT_EQ(status(), c.status) << c.file;
  }
  // Checked once after all the refusals: none of them may have reached the engine, where loading
  // would replace the present bindings.
  EXPECT_TRUE(calls.empty()) << "nothing loaded";

  chosen = presets / "ok.json";
  dialog().load_preset();
  EXPECT_EQ(calls, (std::vector<std::string>{"load ok.json"}));
  EXPECT_EQ(status(), "Oppsett lasta: ok.json");

  // Saving outside the program folder is refused too; cancel does nothing.
  chosen = elsewhere.path() / "out.json";
  dialog().save_preset();
  EXPECT_EQ(status(), _("error_saving") + ": Fila ligg utanfor programmappa.");
  // An empty choice stands for cancel in both the save and the open dialog.
  chosen.reset();
  calls.clear();
  dialog().save_preset();
  dialog().load_preset();
  EXPECT_TRUE(calls.empty());
}

TEST_F(CompanionsTest, DeleteAllAsksFirst) {
  // The replaced question reads this by reference, so the same dialog first hears no, which must
  // leave the bindings alone, and then yes.
  bool answer = false;
  dialog().ask_yes_no = [&](const QString& title, const QString&) {
    EXPECT_EQ(title.toStdString(), "Slett alle bindingar");
    return answer;
  };
  window->open_bind_dialog();
  dialog().delete_all();
  EXPECT_TRUE(calls.empty());
  answer = true;
  dialog().delete_all();
  EXPECT_EQ(calls, (std::vector<std::string>{"clear_all"}));
  EXPECT_EQ(status(), "Alle bindingar er sletta.");
}

TEST_F(CompanionsTest, TheLearnResultIsPolledAndClosingCallsOffAPendingLearn) {
  window->open_bind_dialog();
  open_dialog_and_choose("Streng Konsonans");
  dialog().listen_and_bind();
  // Nothing is called to announce the result. The dialog has to find the new text by polling, and
  // the wait below runs the event loop so that its timer can fire.
  learn_status = "Binda til CC 20, kanal 1 (Keys)";
  ASSERT_TRUE(QTest::qWaitFor([&] { return status() == learn_status; }, 2000));
  EXPECT_TRUE(dialog().status_label->styleSheet().contains(QUILL_ACTIVE));
  dialog().close();
  // The learn had already given its result, so closing must not send a cancel for it.
  EXPECT_EQ(cancels, 0) << "nothing left to call off";
  // Opened again, it starts with an empty status line, not the old result.
  window->open_bind_dialog();
  // The fake still holds the old result. Three polling periods are long enough for a dialog that
  // polled without a learn of its own to bring that text back.
  settle(3 * LEARN_POLL_MS);
  EXPECT_EQ(status(), "");
  dialog().close();

  // Closed by its icon, by the window manager and by a second B.
  learn_status.clear();
  for (int way = 0; way < 3; ++way) {
    window->open_bind_dialog();
    open_dialog_and_choose("Streng Konsonans");
    dialog().listen_and_bind();
    if (way == 0) {
      dialog().dialog()->findChild<QAbstractButton*>("close_button")->click();
    } else if (way == 1) {
      dialog().dialog()->close();
    } else {
      // Asking to open the dialog while it is open closes it, so the key works as a toggle.
      window->open_bind_dialog();
    }
    settle();
    EXPECT_FALSE(dialog().is_open()) << way;
    // Each way of closing must cancel exactly once: the count stood at 0 before the loop and is 1,
    // 2 and 3 after the three rounds.
    EXPECT_EQ(cancels, way + 1) << way;
  }
}

// ---- Pictures ---------------------------------------------------------------

TEST_F(CompanionsTest, EveryWindowDrawnInBothLanguages) {
  std::ofstream(dir.path() / "tunings" / "Min stemming.json") << R"({"targets_cents": []})";
  for (const char* language : {"nn", "en"}) {
    set_language(language);
    window->refresh_language();
    window->toggle_settings_window();
    snapshot(companions().settings.panel(), "auto_settings");
    // The panel must be at least as wide as its contents ask for, in both languages, or the longer
    // texts would be cut off.
    EXPECT_GE(companions().settings.panel()->width(),
              companions().settings.panel()->sizeHint().width());
    window->toggle_settings_window();

    window->open_bind_dialog();
    // Looked up by key, so the same line finds the entry in either language.
    open_dialog_and_choose(_("strict_consonance"));
    // Starts a learn so that the picture shows the dialog with its status line filled.
    dialog().listen_and_bind();
    snapshot(dialog().dialog(), "bind_dialog");
    EXPECT_EQ(dialog().dialog()->size(), QSize(BIND_DIALOG_WIDTH, BIND_DIALOG_HEIGHT));
    dialog().close();

    const std::vector<std::pair<HelpKind, const char*>> pages{
        {HelpKind::Help, "help"},
        {HelpKind::Groven, "groven_help"},
        {HelpKind::Consonance, "consonance_help"},
        {HelpKind::About, "about"}};
    for (const auto& [kind, name] : pages) {
      window->toggle_help(kind);
      snapshot(companions().help_window(kind).window(), name);
      // The second toggle closes the window again, so the round in the other language builds a new
      // one instead of closing an old one.
      window->toggle_help(kind);
    }
  }
}

}  // namespace
}  // namespace talm
