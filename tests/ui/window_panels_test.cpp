// The main window's menus and panels with a stand-in engine: the MIDI ports
// panel asks and reports, the relay panel draws the worker's reports once per
// pump, and a language switch leaves no text of the other language behind.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>

#include "fake_controls.h"
#include "i18n/messages.h"
#include "ui/button_icon.h"
#include "ui/groven_relay_panel.h"
#include "ui/keyboard_gui.h"
#include "ui/menu_builder.h"
#include "ui/midi_ports_panel.h"
#include "ui/mode_label_widget.h"
#include "ui/theme.h"

namespace talm {
namespace {

// Rows come back in the order shown, so comparing with a vector checks the sequence too. Anything
// the panel adds to a row, such as a reason in brackets, is part of its text.
std::vector<std::string> rows_of(const QListWidget* list) {
  std::vector<std::string> rows;
  for (int i = 0; i < list->count(); ++i) rows.push_back(list->item(i)->text().toStdString());
  return rows;
}

// A set, because Qt promises no order for selectedItems. Two selected rows with the same text
// would count as one.
std::set<std::string> selected_rows(const QListWidget* list) {
  std::set<std::string> rows;
  for (const QListWidgetItem* row : list->selectedItems()) rows.insert(row->text().toStdString());
  return rows;
}

// Ports as the engine has them: openings are queued and done by `run_worker`,
// as the MIDI worker does them, reporting through the window's events.
struct FakePorts {
  std::vector<std::string> inputs{"Keys"};
  std::vector<std::string> outputs{"Synth A", "Synth B"};
  std::set<std::string> open_inputs;
  std::set<std::string> open_outputs;
  // Names that connect_out has accepted and run_worker has not yet dealt with. They are not in
  // open_outputs meanwhile, which lets a test look at the panel while an opening is pending.
  std::vector<std::string> queued_outputs;
  std::set<std::string> failing;  // openings the worker cannot do
  // Connects and disconnects in the order they were asked, refused ones included. Thru, format and
  // wheel changes are not logged here.
  std::vector<std::string> requests;

  // Does the queued openings on the calling thread and only posts events, so a test must pump the
  // window afterwards before it looks at the panel. A failed name never enters open_outputs, so a
  // panel that reads the ports again on the refresh event finds it closed.
  void run_worker(KeyboardGUI& window) {
    for (const std::string& name : queued_outputs) {
      if (failing.contains(name)) {
        window.post(Event::status("FEIL: UT: Kunne ikkje opne " + name));
        window.post(Event::plain(EventKind::refresh_midi_outputs));
      } else {
        // Recorded as open before the event is posted, so whoever handles the event and asks for
        // the open ports already finds this one.
        open_outputs.insert(name);
        window.post(Event::with_text(EventKind::out_selected, name));
      }
    }
    queued_outputs.clear();
  }
};

class PanelTest : public ::testing::Test {
 protected:
  // The window's ports control over `ports`.
  struct Ports : testing::QuietPorts {
    explicit Ports(PanelTest& test) : test(test) {}
    PortNames list_inputs() const override { return test.ports.inputs; }
    PortNames list_outputs() const override { return test.ports.outputs; }
    PortNames open_inputs() const override {
      return PortNames(test.ports.open_inputs.begin(), test.ports.open_inputs.end());
    }
    PortNames open_outputs() const override {
      return PortNames(test.ports.open_outputs.begin(), test.ports.open_outputs.end());
    }
    // Inputs open within the call, with no queue and no worker step, unlike outputs.
    PortAnswer connect_in(const std::string& name) override {
      test.ports.requests.push_back("connect_in " + name);
      test.ports.open_inputs.insert(name);
      return {true, name};
    }
    // A true answer means accepted, not open: the name goes into the queue and reaches
    // open_outputs in run_worker. The request is logged first, so a refused one still shows in the
    // log.
    PortAnswer connect_out(const std::string& name) override {
      test.ports.requests.push_back("connect_out " + name);
      if (name == "Synth B" && test.refuse_b) return {false, "Ugyldig"};
      test.ports.queued_outputs.push_back(name);
      return {true, name};
    }
    // Closes at once. A name that is not open is still answered with true, and an opening that is
    // still queued stays queued.
    PortAnswer disconnect_out(const std::string& name) override {
      test.ports.requests.push_back("disconnect_out " + name);
      test.ports.open_outputs.erase(name);
      return {true, name};
    }
    void set_thru(bool on) override { test.thru_calls.push_back(on); }
    // Asking for a name with no entry adds a default OutputFormat to the map. The method can be
    // const because the map belongs to the fixture and is reached through a reference.
    OutputFormat output_format(const std::string& name) const override {
      return test.formats[name];
    }
    void set_output_format(const std::string& name, const OutputFormat& format) override {
      test.formats[name] = format;
    }
    SynthControl* synth_control() override { return &test.synth; }
    // No value means the output can be used; a value is the reason shown beside its name.
    std::optional<std::string> unavailable_reason(const std::string& name) const override {
      if (const auto it = test.unavailable.find(name); it != test.unavailable.end())
        return it->second;
      return std::nullopt;
    }
    // Until a test sets the flag this changes nothing, so the reasons survive repeated checks.
    void check_unavailable_outputs() override {
      if (test.sound_system_started) test.unavailable.clear();
    }
    // Two semitones for a name that was never set. The contains test comes first because the index
    // operator would insert 0 and return that.
    int wheel_range(const std::string& name) const override {
      return test.wheel_ranges.contains(name) ? test.wheel_ranges[name] : 2;
    }
    void set_wheel_range(const std::string& name, int semitones) override {
      test.wheel_ranges[name] = semitones;
    }
    PanelTest& test;
  };
  struct Tuning : testing::QuietTuning {
    explicit Tuning(PanelTest& test) : test(test) {}
    // Only counts the call. A test that needs the window to leave or enter the mode calls
    // set_groven_mode_active itself.
    void activate_groven_auto() override { ++test.groven_activations; }
    PanelTest& test;
  };

  // The language is chosen before the window is built, so texts made during construction are
  // already the Nynorsk ones the tests expect.
  void SetUp() override {
    set_language("nn");
    set_icon_folder(TALM_ICON_DIR);
    window = std::make_unique<KeyboardGUI>(engine_ports, tuning, playing, bindings, TALM_ICON_DIR);
  }
  // The language outlives the fixture, so a test that switched to English, or stopped halfway at
  // an ASSERT, must not pass it on to the next one.
  void TearDown() override { set_language("nn"); }

  // Qt's own events go first because handling them may post window events, which the loop then
  // drains until a pump finds none.
  void pump_all() {
    QApplication::processEvents();
    while (window->pump_events() > 0) {
    }
  }
  // Finds the entry by object name rather than by its text, so it works in either language. The
  // menu must exist, and only its direct entries are searched, not those of submenus. The result
  // is nullptr when none has that key.
  QAction* menu_entry(const char* menu, const char* key) {
    auto* cascade = window->menuBar()->findChild<QMenu*>(QString::fromLatin1(menu));
    for (QAction* action : cascade->actions()) {
      if (action->objectName() == QString::fromLatin1(key)) return action;
    }
    return nullptr;
  }
  // Notices and the sustain state share this label: it reads "Sustain: AV" when no message has
  // taken its place.
  std::string status() const { return window->sustain_lbl->full_text().toStdString(); }
  std::string midi_status() const { return window->midi_status_lbl->text().toStdString(); }

  FakePorts ports;
  // Makes connect_out turn down "Synth B" and no other name.
  bool refuse_b = false;
  std::vector<bool> thru_calls;
  std::map<std::string, OutputFormat> formats;
  std::map<std::string, std::string> unavailable;  // output name -> why
  bool sound_system_started = false;               // the next check finds them all
  // The built-in synth's settings as the app keeps them; a font named "bad"
  // is refused.
  struct Synth : SynthControl {
    SynthSettings synth_settings() const override { return saved; }
    // All or nothing: a refusal returns its message before `saved` is touched, and no value means
    // the settings were taken.
    std::optional<std::string> apply_synth_settings(const SynthSettings& settings) override {
      if (settings.sound_font == "bad") return "Ikkje ein lydfont";
      saved = settings;
      return std::nullopt;
    }
    SynthSettings saved{
        .sound_font = "/fonts/organ.sf2", .program = 19, .gain = 0.8, .reverb = false};
  } synth;
  std::map<std::string, int> wheel_ranges;
  int groven_activations = 0;
  // Handed the fixture while it is still being built, which works because the constructor just
  // keeps the reference. The members it reads are declared above it.
  Ports engine_ports{*this};
  Tuning tuning{*this};
  testing::QuietPlaying playing;
  testing::QuietBindings bindings;
  // Declared last so that it is destroyed first, while the controls it was given still exist.
  std::unique_ptr<KeyboardGUI> window;
};

// Follows an output through its stages: asked for, pending, opened by the worker, read back on
// reopening, and closed. The order matters, since each check relies on the state left by the one
// before.
TEST_F(PanelTest, PortsPanelOpensOutputsThroughTheEngineAndCountsThem) {
  MidiPortsPanel& panel = window->midi_ports_panel();
  ports.open_inputs = {"Keys"};
  menu_entry("config_menu", "midi_ports")->trigger();
  ASSERT_TRUE(panel.is_open());
  EXPECT_EQ(panel.window()->windowTitle().toStdString(), "MIDI Inn / Ut");
  EXPECT_EQ(panel.window()->size(), QSize(650, 600));
  EXPECT_EQ(rows_of(panel.output_list()), (std::vector<std::string>{"Synth A", "Synth B"}));
  EXPECT_EQ(selected_rows(panel.input_list()), std::set<std::string>{"Keys"});
  EXPECT_EQ(midi_status(), "MIDI: 0 UT / 1 INN");

  // A click asks at once; the count goes up before the worker has opened
  // the port, and the success notice stays out of the status line.
  panel.output_list()->item(0)->setSelected(true);
  EXPECT_EQ(ports.requests, std::vector<std::string>{"connect_out Synth A"});
  EXPECT_EQ(midi_status(), "MIDI: 1 UT / 1 INN");
  // A second row while the first is still pending opens that one only.
  panel.output_list()->item(1)->setSelected(true);
  // Synth A is selected but still absent from open_outputs here. A panel that asked for each
  // selected row that is not open would log "connect_out Synth A" a second time.
  EXPECT_EQ(ports.requests,
            (std::vector<std::string>{"connect_out Synth A", "connect_out Synth B"}));
  pump_all();
  EXPECT_EQ(status(), "Sustain: AV");
  ports.run_worker(*window);
  pump_all();
  EXPECT_EQ(midi_status(), "MIDI: 2 UT / 1 INN");
  EXPECT_EQ(selected_rows(panel.output_list()), (std::set<std::string>{"Synth A", "Synth B"}));

  // Closing and reopening shows what the engine has open.
  window->menu_actions.toggle_midi_ports_window();
  EXPECT_FALSE(panel.is_open());
  window->menu_actions.toggle_midi_ports_window();
  EXPECT_EQ(selected_rows(panel.output_list()), (std::set<std::string>{"Synth A", "Synth B"}));

  // Remove all outputs: every one closed, the set empty, the notice shown.
  ports.requests.clear();
  // disconnect_out closes within the call, so a pump is enough and no worker run is needed.
  panel.disconnect_all_outputs();
  pump_all();
  EXPECT_EQ(ports.requests,
            (std::vector<std::string>{"disconnect_out Synth A", "disconnect_out Synth B"}));
  EXPECT_TRUE(selected_rows(panel.output_list()).empty());
  EXPECT_EQ(midi_status(), "MIDI: 0 UT / 1 INN");
  EXPECT_EQ(status(), "Alle MIDI Ut-porter fråkobla");

  // The thru switch is the window's and reaches the engine.
  panel.thru_box()->setChecked(false);
  EXPECT_FALSE(window->thru_var.get());
  // Exactly one entry, so neither building the window nor opening the panel called set_thru; only
  // the click did.
  EXPECT_EQ(thru_calls, std::vector<bool>{false});
}

// The two boxes follow the current row, not the selected ones. The test therefore moves the focus
// alone and ends by checking that no port was asked to open or close.
TEST_F(PanelTest, FormatAndWheelChoicesShowAndSetThoseOfThePortWithTheFocus) {
  MidiPortsPanel& panel = window->midi_ports_panel();
  formats["Synth B"] = OutputFormat{24, false};
  // The flag outweighs the range: {48, true} shows as the MTS entry at index 5, although ±48 has
  // an MPE entry of its own at index 3.
  formats["Synth A"] = OutputFormat{48, true};
  window->menu_actions.toggle_midi_ports_window();
  QComboBox* format = panel.format_box();
  QSpinBox* wheel = panel.wheel_box();
  ASSERT_NE(format, nullptr);
  ASSERT_NE(wheel, nullptr);
  EXPECT_FALSE(format->isEnabled());  // no port has the focus yet
  EXPECT_EQ(format->currentIndex(), -1) << "and no port's format is shown";
  EXPECT_FALSE(wheel->isEnabled());
  ASSERT_EQ(format->count(), 6);
  EXPECT_EQ(format->itemText(0).toStdString(), "MPE, ±2 halvtonar");
  EXPECT_EQ(format->itemText(5).toStdString(), "MTS (MIDI Tuning Standard)");

  QListWidget* outputs = panel.output_list();
  // NoUpdate moves the focus without selecting the row. Selecting it would ask the engine to open
  // the port.
  outputs->setCurrentItem(outputs->item(1), QItemSelectionModel::NoUpdate);
  EXPECT_TRUE(format->isEnabled());
  EXPECT_EQ(format->currentText().toStdString(), "MPE, ±24 halvtonar");
  outputs->setCurrentItem(outputs->item(0), QItemSelectionModel::NoUpdate);
  EXPECT_EQ(format->currentIndex(), 5);  // MTS
  // Emitted by hand because Qt sends activated for a user's choice and not for setCurrentIndex.
  // The entries carry their range as item data, so findData(12) finds the ±12 one.
  format->activated(format->findData(12));
  EXPECT_EQ(formats["Synth A"], (OutputFormat{12, false}));
  format->activated(5);
  // Choosing MTS stores 48 with the flag; the 12 chosen just before is not carried over.
  EXPECT_EQ(formats["Synth A"], (OutputFormat{48, true}));

  QListWidget* inputs = panel.input_list();
  inputs->setCurrentItem(inputs->item(0), QItemSelectionModel::NoUpdate);
  EXPECT_TRUE(wheel->isEnabled());
  // No range has been stored for this input, so the 2 comes from the fallback in wheel_range.
  EXPECT_EQ(wheel->value(), 2);
  wheel->setValue(12);
  // The range is stored under the name kept in the row's user data, which need not be the same as
  // the text shown.
  const std::string keyboard = inputs->item(0)->data(Qt::UserRole).toString().toStdString();
  EXPECT_EQ(wheel_ranges[keyboard], 12);
  EXPECT_TRUE(ports.requests.empty());  // the choices open and close nothing themselves

  set_language("en");
  window->refresh_language();
  EXPECT_EQ(format->itemText(3).toStdString(), "MPE, ±48 semitones");
  EXPECT_EQ(format->currentIndex(), 5);  // the focused output's format still shows
}

// Covers both ways an opening can fail: refused in the answer to connect_out, or accepted and then
// reported by the worker through events. Both must end with no selected row and a count of 0.
TEST_F(PanelTest, APortThatDoesNotOpenIsNeverShownAsOpen) {
  MidiPortsPanel& panel = window->midi_ports_panel();
  panel.show();
  // Refused at once: the message shows and the row does not stay selected.
  refuse_b = true;
  // Row 1 is "Synth B", the one refuse_b turns down. The answer's text "Ugyldig" becomes the end
  // of the status message.
  panel.output_list()->item(1)->setSelected(true);
  pump_all();
  EXPECT_EQ(status(), "Port ikkje tilgjengeleg: Ugyldig");
  EXPECT_TRUE(selected_rows(panel.output_list()).empty());
  EXPECT_EQ(midi_status(), "MIDI: 0 UT / 0 INN");

  // Failing later, on the worker: its message shows and the panel follows
  // the engine's open ports.
  ports.failing = {"Synth A"};
  panel.output_list()->item(0)->setSelected(true);
  // The pending opening is counted as 1 although it is going to fail; the count must fall back to
  // 0 once the worker has reported.
  EXPECT_EQ(midi_status(), "MIDI: 1 UT / 0 INN");
  ports.run_worker(*window);
  pump_all();
  // The worker posts the refresh after the message, so this also checks that refreshing the
  // outputs does not wipe the message.
  EXPECT_EQ(status(), "FEIL: UT: Kunne ikkje opne Synth A");
  EXPECT_TRUE(selected_rows(panel.output_list()).empty());
  EXPECT_EQ(midi_status(), "MIDI: 0 UT / 0 INN");
}

// An unusable output keeps its place in the list, with the reason added to its text. Without the
// selectable flag a click cannot select it, and selection is what asks for a port.
TEST_F(PanelTest, AnOutputThatCannotSoundIsListedWithItsReasonAndCannotBeChosen) {
  ports.outputs = {"Talm Synth", "Synth A"};
  unavailable["Talm Synth"] = "Inga lydeining";
  MidiPortsPanel& panel = window->midi_ports_panel();
  panel.show();
  EXPECT_EQ(
      rows_of(panel.output_list()),
      (std::vector<std::string>{"Talm Synth (ikkje tilgjengeleg: Inga lydeining)", "Synth A"}));
  EXPECT_FALSE(panel.output_list()->item(0)->flags() & Qt::ItemIsSelectable);
  EXPECT_TRUE(panel.output_list()->item(1)->flags() & Qt::ItemIsSelectable);

  // A sound system that starts later is found when the player reads the list again.
  sound_system_started = true;
  // The reason goes away only if this call has the engine check again, since the fake clears its
  // map in check_unavailable_outputs.
  panel.read_ports_again();
  EXPECT_EQ(rows_of(panel.output_list()), (std::vector<std::string>{"Talm Synth", "Synth A"}));
  EXPECT_TRUE(panel.output_list()->item(0)->flags() & Qt::ItemIsSelectable);
}

TEST_F(PanelTest, TheSynthSectionShowsTheSavedSettingsAndAppliesOrShowsTheRefusal) {
  MidiPortsPanel& panel = window->midi_ports_panel();
  panel.show();
  SynthSettingsSection* section = panel.synth_section();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->font_edit()->text().toStdString(), "/fonts/organ.sf2");
  EXPECT_EQ(section->program_box()->value(), 19);
  EXPECT_DOUBLE_EQ(section->gain_box()->value(), 0.8);
  EXPECT_FALSE(section->reverb_box()->isChecked());

  section->font_edit()->setText("bad");
  section->program_box()->setValue(0);
  section->apply();
  EXPECT_EQ(section->answer()->text().toStdString(), "Ikkje ein lydfont");
  // Program 0 was sent together with the bad font, so the saved 19 shows that a refusal keeps back
  // the whole set and not just the font.
  EXPECT_EQ(synth.saved.program, 19);

  // The spaces around the path must be gone in the saved settings. Program 0 is not entered again:
  // it is still in its box from the refused attempt and is saved this time.
  section->font_edit()->setText(" /fonts/piano.sf2 ");
  section->reverb_box()->setChecked(true);
  section->apply();
  EXPECT_EQ(
      synth.saved,
      (SynthSettings{.sound_font = "/fonts/piano.sf2", .program = 0, .gain = 0.8, .reverb = true}));
  EXPECT_NE(section->answer()->text().toStdString(), "Ikkje ein lydfont");
}

// keyClicks sends each character as a separate key press. A shortcut that caught one would both
// leave a gap in the text and act on a window, so the text and the panel are checked.
TEST_F(PanelTest, TheSoundFontFieldTakesEveryLetterOfAPathAsText) {
  MidiPortsPanel& panel = window->midi_ports_panel();
  panel.show();
  QLineEdit& field = *panel.synth_section()->font_edit();
  field.setFocus();
  field.clear();
  // Its one M would close this window, and O, T, A, G, B, Z and H open others.
  QTest::keyClicks(&field, "/x/mtogbza.sf2");
  EXPECT_EQ(field.text().toStdString(), "/x/mtogbza.sf2");
  ASSERT_TRUE(panel.is_open());
  EXPECT_TRUE(panel.window()->isVisible());
}

// Nothing tells the panel to read the ports again here; its own polling must notice the change.
// qWaitFor keeps events running and returns as soon as the condition holds, with three poll
// intervals as the limit.
TEST_F(PanelTest, PortListsFollowDevicesThatComeAndGo) {
  ports.outputs.clear();
  MidiPortsPanel& panel = window->midi_ports_panel();
  panel.show();
  ASSERT_EQ(rows_of(panel.output_list()), std::vector<std::string>{"(Ingen portar)"});
  // The placeholder is a row like the others, so it must not be selectable, or a click would ask
  // for a port by that text.
  EXPECT_FALSE(panel.output_list()->item(0)->flags() & Qt::ItemIsSelectable);
  ports.outputs = {"Plugged"};
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return rows_of(panel.output_list()) == std::vector<std::string>{"Plugged"}; },
      3 * MIDI_PORTS_POLL_MS));
  EXPECT_TRUE(panel.output_list()->item(0)->flags() & Qt::ItemIsSelectable);
  ports.inputs.clear();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return rows_of(panel.input_list()) == std::vector<std::string>{"(Ingen portar)"}; },
      3 * MIDI_PORTS_POLL_MS));
}

TEST_F(PanelTest, RelayLampsShowTheFieldsVariantsAndTheSoundingOnes) {
  // Must come before groven_relay_panel is used, since the panel does not exist until it is first
  // opened.
  EXPECT_FALSE(window->has_relay_panel()) << "no reports before the panel first opens";
  QTest::keyClick(window.get(), Qt::Key_G);
  EXPECT_EQ(groven_activations, 1);
  ASSERT_TRUE(window->has_relay_panel());
  GrovenRelayPanel& panel = *window->groven_relay_panel();
  ASSERT_TRUE(panel.is_open());
  EXPECT_EQ(panel.window()->windowTitle().toStdString(), "Groven Renstemningsautomat");
  EXPECT_FALSE(panel.notice_visible());
  EXPECT_EQ(panel.field_text().toStdString(), "Ingen felt aktivt");

  // RF1 with C, E and G sounding on the variants the selector gives them
  // (C and G on Z, E on Sm).
  RelayStatus status;
  status.active_field = 1;
  status.sm_notes = {"D", "E", "A", "B"};
  status.z_notes = {"C", "D", "E", "F", "G", "A"};
  status.sh_notes = {"F#", "B"};
  status.active_notes = {"C", "E", "G"};
  // The number is the lamp row, as in lamp_colour: 0 for Sm, 1 for Z and 2 for Sh.
  status.active_notes_with_variants = {{"C", 1}, {"E", 0}, {"G", 1}};
  window->update_groven_relay_status(status);
  pump_all();
  EXPECT_EQ(panel.field_text().toStdString(), "RF1: C-dur/A-moll");
  // Gold marks a note sounding on that variant, orange one that the field offers but that is not
  // sounding there, and grey one the field does not have.
  const QString gold = QUILL_PLAYING, orange = QUILL_ACTIVE, grey = LAMP_GREY;
  struct Lamp {
    int pitch_class;
    QString sm, z, sh;
  };
  // E, pitch class 4, is in both sm_notes and z_notes and sounds on variant 0, so its Sm lamp is
  // gold, its Z lamp orange and its Sh lamp grey. Pitch class 8 is in none of the lists and stays
  // grey throughout.
  for (const Lamp& lamp :
       {Lamp{0, grey, gold, grey}, Lamp{2, orange, orange, grey}, Lamp{4, gold, orange, grey},
        Lamp{6, grey, grey, orange}, Lamp{7, grey, gold, grey}, Lamp{8, grey, grey, grey},
        Lamp{11, orange, grey, orange}}) {
    EXPECT_EQ(panel.lamp_colour(0, lamp.pitch_class), lamp.sm) << lamp.pitch_class;
    EXPECT_EQ(panel.lamp_colour(1, lamp.pitch_class), lamp.z) << lamp.pitch_class;
    EXPECT_EQ(panel.lamp_colour(2, lamp.pitch_class), lamp.sh) << lamp.pitch_class;
  }

  // Another mode: the notice and grey lamps; back to Groven: the stored state.
  window->set_groven_mode_active(false);
  EXPECT_TRUE(panel.notice_visible());
  EXPECT_EQ(panel.lamp_colour(1, 0), grey);
  EXPECT_EQ(panel.field_text().toStdString(), "Ingen felt aktivt");
  window->set_groven_mode_active(true);
  // No new report was sent, so the gold lamp for C must come from the status kept while the other
  // mode was on.
  EXPECT_EQ(panel.lamp_colour(1, 0), gold);

  // G again hides the panel (and activates Groven mode once more).
  QTest::keyClick(window.get(), Qt::Key_G);
  EXPECT_FALSE(panel.is_open());
  EXPECT_EQ(groven_activations, 2);
}

// Reports may arrive from another thread and faster than they can be drawn. They must wait for the
// window's pump, and one pump must draw once, using the last of them.
TEST_F(PanelTest, WorkerReportsAreDrawnOncePerPump) {
  window->toggle_groven_automat_settings();
  GrovenRelayPanel& panel = *window->groven_relay_panel();
  const int before = panel.redraws();
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      RelayStatus status;
      // The last report has i = 199, and 199 % 12 is 7, so its field is 8: hence the RF8 expected
      // below.
      status.active_field = 1 + i % 12;
      status.active_notes_with_variants = {{"C", i % 3}};
      window->update_groven_relay_status(status);
    }
  });
  // Joined before the counter is read, so all 200 reports are in and the worker no longer runs
  // beside the checks.
  worker.join();
  EXPECT_EQ(panel.redraws(), before) << "nothing drawn off the window thread";
  // A single pump rather than pump_all, because the test is about how much one call draws.
  window->pump_events();
  EXPECT_EQ(panel.redraws(), before + 1);
  EXPECT_EQ(panel.field_text().toStdString(), "RF8: Des-dur/Bes-moll") << "the latest report";
  window->pump_events();
  EXPECT_EQ(panel.redraws(), before + 1) << "no report, no redraw";
}

// Every text on screen: the window's widgets, the open panels and the menus.
std::vector<std::string> visible_texts(KeyboardGUI& window) {
  // Repeats are kept, so comparing two collections also notices a text that appears once more or
  // once less.
  std::vector<std::string> texts;
  auto add = [&](const QString& text) {
    if (!text.isEmpty()) texts.push_back(text.toStdString());
  };
  std::vector<QWidget*> windows{&window};
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Other top-level windows count only while visible, so a caller must open the panels whose
    // texts it wants.
    if (top != &window && top->isVisible()) windows.push_back(top);
  }
  for (QWidget* top : windows) {
    add(top->windowTitle());
    for (const QLabel* label : top->findChildren<QLabel*>()) {
      // isVisibleTo asks whether the label would show when `top` does, which leaves out labels
      // hidden within their own window.
      if (label->isVisibleTo(top)) add(label->text());
    }
    for (const QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
      if (button->isVisibleTo(top)) add(button->text());
    }
    for (const QListWidget* list : top->findChildren<QListWidget*>()) {
      for (int i = 0; i < list->count(); ++i) add(list->item(i)->text());
    }
  }
  // The menus reachable from the bar (not the bar's overflow menu).
  std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
    for (const QAction* action : actions) {
      add(action->text());
      // Goes down into submenus whether or not they are open, so menu texts are collected without
      // showing a menu.
      if (action->menu() != nullptr) walk(action->menu()->actions());
    }
  };
  walk(window.menuBar()->actions());
  return texts;
}

// The texts of `from` that differ in `to`, less those that are also a text of `to`.
std::set<std::string> texts_only_in(const char* from, const char* to) {
  // Leaves the language set to `to` when there are any keys, so the caller must choose its own
  // language again afterwards.
  std::set<std::string> from_texts, to_texts;
  for (const std::string& key : catalogue_keys(from)) {
    set_language(from);
    const std::string a = _(key);
    set_language(to);
    const std::string b = _(key);
    if (a != b) from_texts.insert(a);
    to_texts.insert(b);
  }
  std::set<std::string> only;
  // Without this step a word that is right in `to` under one key would be reported because another
  // key has it in `from`. Both inputs are sets and so already sorted, as set_difference requires.
  std::set_difference(from_texts.begin(), from_texts.end(), to_texts.begin(), to_texts.end(),
                      std::inserter(only, only.end()));
  return only;
}

TEST_F(PanelTest, LanguageSwitchLeavesNoTextOfTheOtherLanguageAndNoKey) {
  const auto nynorsk_only = texts_only_in("nn", "en");
  const auto english_only = texts_only_in("en", "nn");
  // The helper calls above have switched the language back and forth, so it is set again before
  // the window's texts are read.
  set_language("nn");
  std::set<std::string> keys;
  for (const std::string& key : catalogue_keys("nn")) keys.insert(key);

  window->show();
  window->midi_ports_panel().show();
  window->toggle_groven_automat_settings();
  // Gives the field label a text that depends on the language; after the switch it must read "RF3:
  // D major/B minor".
  window->groven_relay_panel()->update_active_field(3);
  // The first refresh gives the title its normal-view form ("… Z for mini view").
  window->refresh_language();
  pump_all();
  auto check = [&](const std::set<std::string>& other_language, const char* language) {
    const auto texts = visible_texts(*window);
    // A floor on the number collected, so that the loop below cannot pass merely because few or no
    // texts were found.
    EXPECT_GT(texts.size(), 300u);
    for (const std::string& text : texts) {
      EXPECT_FALSE(other_language.contains(text)) << language << ": " << text;
      EXPECT_FALSE(keys.contains(text)) << "untranslated key: " << text;
    }
    return texts;
  };
  const auto nynorsk = check(english_only, "nn");

  window->menu_builder()._change_language("en");
  pump_all();
  const auto english = check(nynorsk_only, "en");
  // Finding no Nynorsk is not enough, since a text could be missing altogether. These look for
  // known English texts in the relay and ports panels.
  EXPECT_NE(std::find(english.begin(), english.end(), "RF3: D major/B minor"), english.end());
  EXPECT_NE(std::find(english.begin(), english.end(), "MIDI In (click to toggle)"), english.end());
  EXPECT_EQ(midi_status(), "MIDI: 0 OUT / 0 IN");

  window->menu_builder()._change_language("nn");
  pump_all();
  auto sorted = [](std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
  };
  // Sorted because set_symmetric_difference needs it, and so that a changed widget order does not
  // count. What remains in `differ` is a text present more often before the round trip or after
  // it.
  const auto again = sorted(visible_texts(*window));
  const auto before = sorted(nynorsk);
  std::vector<std::string> differ;
  std::set_symmetric_difference(again.begin(), again.end(), before.begin(), before.end(),
                                std::back_inserter(differ));
  EXPECT_TRUE(differ.empty()) << ::testing::PrintToString(differ);
}

}  // namespace
}  // namespace talm
