// The window side of start-up (off screen): the window shows the restored
// state, its controls reach the engine, and engine steps that touch widgets
// run on the window thread.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPixmap>
#include <QSlider>

#include "app/startup.h"
#include "app/window_app.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "i18n/messages.h"
#include "midi/backends/memory_midi.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "ui/button_icon.h"
#include "ui/groven_relay_panel.h"
#include "ui/key_colours.h"
#include "ui/keyboard_gui.h"
#include "ui/keyboard_view.h"
#include "ui/mode_label_widget.h"
#include "ui/pump_events.h"
#include "ui/slider_panel.h"
#include "ui/window_companions.h"

namespace talm {
namespace {

// The parser throws on a missing, empty or broken file, so the calling test fails there instead of
// comparing against an empty value.
nlohmann::json read_json(const std::filesystem::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// A whole program with its window on in-memory MIDI. Nothing runs until start is called, so a test
// can first put files in the folder or add ports. The members are declared in order of dependence:
// the window uses the controls, and the controls use the program.
struct WindowRig {
  testing::TempDir dir;
  std::shared_ptr<MemoryMidiBackend> backend = std::make_shared<MemoryMidiBackend>();
  std::unique_ptr<TalmStartup> talm;
  std::unique_ptr<WindowControls> controls;
  std::unique_ptr<KeyboardGUI> window;

  void start() { start_in(dir.path()); }
  // Taking the folder as an argument lets two rigs run after each other on the same files, which
  // shows what survives to the next start. The window is attached before the tuning is restored
  // and the threads start, and the widgets are brought in line with the engine last, when there is
  // a restored state to show.
  void start_in(const std::filesystem::path& folder) {
    set_icon_folder(TALM_ICON_DIR);
    talm = std::make_unique<TalmStartup>(folder, backend);
    controls = std::make_unique<WindowControls>(*talm);
    window = std::make_unique<KeyboardGUI>(controls->ports, controls->tuning, controls->playing,
                                           controls->bindings, folder);
    attach_window(*talm, *window);
    talm->restore_last_tuning();
    talm->start_threads();
    talm->queue_saved_ports();
    sync_window_with_engine(*talm, *window);
    settle();
  }
  // Lets queued calls and a few pumps run.
  void settle(int ms = 120) {
    // Runs the event loop for a fixed time, not until something happens. Where a condition can be
    // named, the tests use wait_until instead.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Also runs when an ASSERT leaves a test early. The threads stop first, then the engine lets go
  // of the window, and only then is the window destroyed, while the controls it uses still exist.
  // A rig that was never started has nothing to stop.
  ~WindowRig() {
    if (!talm) return;
    talm->shutdown();
    talm->set_window(nullptr);
    window.reset();
  }
};

TEST(WindowStartup, AFirstStartShowsPedalUpNoPortsAndTheGlideSwitchOff) {
  WindowRig rig;
  rig.start();
  KeyboardGUI& window = *rig.window;
  // The expected texts are Norwegian: AV is off, and UT and INN count the outputs and inputs.
  EXPECT_EQ(window.sustain_lbl->text().toStdString(), "Sustain: AV");
  EXPECT_EQ(window.midi_status_lbl->text().toStdString(), "MIDI: 0 UT / 0 INN");
  EXPECT_FALSE(window.flux_var.get());
  // The check box and the engine's copy of it are tested separately, since either could be wrong
  // alone.
  EXPECT_FALSE(rig.talm->engine.window_flux_switch);
  EXPECT_EQ(window.a4_entry->text().toStdString(), "440.00");

  // Three notes sounding, drawn to a picture for a look at the layout.
  for (const int note : {60, 64, 67}) {
    // Posted straight to the engine, so the notes sound without a connected keyboard.
    rig.talm->engine.post(Event::on(note, 0.0, std::nullopt, 96, note));
  }
  rig.settle();
  EXPECT_EQ(window.active_list->count(), 3);
  window.resize(WINDOW_WIDTH, WINDOW_HEIGHT);
  EXPECT_TRUE(window.grab().save(QString::fromStdString(
      (std::filesystem::path(TALM_APP_SNAPSHOT_DIR) / "main_window.png").string())));
}

TEST(WindowStartup, TheWindowShowsTheRestoredSettings) {
  WindowRig rig;
  // Written before the start, which is when the file is read. The glide switch is saved as on, so
  // that the test can see user targets overrule it.
  std::ofstream(rig.dir.path() / "last_tuning.json")
      << R"({"mode": "Eigendefinert", "custom_intervals": [0,90,200,300,400,500,600,700,800,900,1000,1100],
             "a4_hz": 442.5, "flux_enabled": true, "flux_time": 0.25, "lock_lowest_bass": true,
             "snap_back_enabled": true})";
  rig.start();
  KeyboardGUI& window = *rig.window;
  // User targets play without glides, whatever the saved switch said.
  EXPECT_FALSE(window.flux_var.get());
  EXPECT_FALSE(rig.talm->engine.window_flux_switch) << "the flux switch is mirrored";
  // The file holds seconds and the window milliseconds: 0.25 becomes 250.
  EXPECT_EQ(window.flux_time.get(), 250.0);
  EXPECT_TRUE(window.lock_bass_var.get());
  EXPECT_TRUE(window.snap_var.get());
  EXPECT_EQ(window.a4_entry->text().toStdString(), "442.50");
  EXPECT_EQ(rig.controls->tuning.current_targets()[1], 90.0);
  // The sliders show the restored targets.
  EXPECT_EQ(window.slider_panel->entry_text(1), "90.0");
  // The entry shows the target itself and this text its distance from equal temperament: 90 - 100
  // = -10.0.
  EXPECT_EQ(window.slider_panel->value_text(1), "-10.0");
}

TEST(WindowStartup, AnA4FromTheCommandLineShowsInTheField) {
  WindowRig rig;
  rig.start();
  // The mode and the tonic are left empty, so only A4 is given. It is applied after the start,
  // when the field already shows the restored value.
  apply_tuning_options(rig.talm->engine, std::nullopt, std::nullopt, 442.0);
  rig.settle();
  EXPECT_EQ(rig.window->a4_entry->text().toStdString(), "442.00");
}

// C E G sounding through the engine in a temperament and in strict
// consonance, drawn to pictures for a look at keys, tints and sliders.
TEST(WindowStartup, RendersAChordInATemperamentAndInStrictConsonance) {
  WindowRig rig;
  // The ports are added before the start and connected by name afterwards.
  auto keys = rig.backend->add_input("Keys");
  auto synth = rig.backend->add_output("Synth");
  rig.start();
  Engine& engine = rig.talm->engine;
  ASSERT_TRUE(rig.talm->connect_in("Keys").first);
  ASSERT_TRUE(rig.talm->connect_out("Synth").first);
  rig.settle(300);
  KeyboardGUI& window = *rig.window;
  window.show();

  // This test runs on the window thread, so the wait itself has to pump events; otherwise the
  // notes would never arrive in the window. The wait's result is dropped, and the size check after
  // each call catches a chord that did not come.
  auto play_chord = [&] {
    for (const int note : {60, 64, 67}) keys->push(MidiMessage::note_on(1, note, 100));
    testing::wait_until([&] { return window.active_info.size() >= 3; }, std::chrono::seconds(10),
                        testing::PumpEvents{});
    // 700 ms leaves room for at least four of those polls.
    rig.settle(700);  // the automatic-mode display polls every 150 ms
  };
  // Waits until no note is left. Otherwise the next chord could find three old notes and go on
  // before its own had arrived.
  auto release_chord = [&] {
    for (const int note : {60, 64, 67}) keys->push(MidiMessage::note_off(1, note, 0));
    testing::wait_until([&] { return window.active_info.empty(); }, std::chrono::seconds(10),
                        testing::PumpEvents{});
  };
  // Returns false if the picture could not be written, which the callers test.
  auto save = [&](const char* name) {
    return window.grab().save(
        QString::fromStdString((std::filesystem::path(TALM_APP_SNAPSHOT_DIR) / name).string()));
  };

  select_temperament(engine, "Werckmeister III", engine.gui.load());
  play_chord();
  ASSERT_EQ(window.active_info.size(), 3u);
  // E is a step of its own in Werckmeister III: its slider and its key show it.
  const double e_deviation = engine.tuning.get_custom_target(4) - 400.0;
  // The expected text is worked out from the engine's own target for E, less its 400 cents in
  // equal temperament, so the test holds no figure from the temperament.
  EXPECT_EQ(window.slider_panel->value_text(4), signed_one_decimal(e_deviation));
  // The key takes its colour from the cents of the sounding note, not from the slider's target.
  EXPECT_EQ(window.keyboard_view->key_look(64)->fill.name().toStdString(),
            color_from_cents(window.active_info.at(64).cents));
  // Notes 60, 64 and 67 modulo 12 are steps 0, 4 and 7.
  EXPECT_EQ(window.slider_panel->highlighted_steps(), (std::set<int>{0, 4, 7}));
  EXPECT_TRUE(save("chord_werckmeister_iii.png"));
  // The chord is still held while the window is resized, so all three pictures show the same keys
  // at different sizes.
  window.resize(1600, 900);
  rig.settle(100);
  EXPECT_TRUE(save("chord_werckmeister_iii_large.png"));
  window.resize(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
  rig.settle(100);
  EXPECT_TRUE(save("chord_werckmeister_iii_smallest.png"));
  release_chord();

  activate_harm_min_total(engine, engine.gui.load());
  rig.settle();  // the activation's window steps run on the window thread
  // Without glides the sliders show the solver's choice directly (with
  // glides the glide smoothing of the settings panel moves them).
  rig.talm->toggle_flux(false);
  // The call above changes the engine's side, so the window's own switch is set to match.
  window.flux_var.set(false);
  play_chord();
  ASSERT_EQ(window.active_info.size(), 3u);
  // The sliders show the solver's choice for the sounding steps, the
  // entries stay as they were.
  EXPECT_NE(window.slider_panel->value_text(4), "+0.0");
  // The slider's text is limited to 100 cents either way, so the expected value is clamped too: a
  // note at 120 cents would read as 100.
  EXPECT_EQ(window.slider_panel->value_text(4),
            signed_one_decimal(std::clamp(window.active_info.at(64).cents, -100.0, 100.0)));
  EXPECT_TRUE(save("chord_strict_consonance.png"));
  release_chord();
}

TEST(WindowStartup, ControlsReachTheEngineAndWidgetStepsRunOnTheWindowThread) {
  WindowRig rig;
  rig.start();
  KeyboardGUI& window = *rig.window;
  Engine& engine = rig.talm->engine;
  WindowControls& controls = *rig.controls;
  // An empty name is refused with a message, and no port is tried.
  EXPECT_EQ(controls.ports.connect_in(""), (PortAnswer{false, _("midi_no_input_selected")}));
  // An A4 out of range gives an empty answer and changes nothing, as the next lines show by going
  // on to a value that is accepted.
  EXPECT_EQ(controls.tuning.set_a4_and_shift(520.0), std::nullopt);
  // The answer is the accepted value and comes before the change has been made, so the engine's A4
  // has to be waited for below.
  EXPECT_EQ(controls.tuning.set_a4_and_shift(460.0), 460.0);
  // The worker, which starts the notes, makes the change.
  EXPECT_TRUE(testing::wait_until([&] { return controls.tuning.a4_hz() == 460.0; }));

  // A mode switch from another thread (a bound action on the worker) sets
  // the flux check box through the window thread.
  std::thread([&] { activate_groven_auto(engine, engine.gui.load()); }).join();
  // The other thread has finished, yet this one has handled no events since. A box that was
  // already ticked would mean that the widget had been touched from the wrong thread.
  EXPECT_FALSE(window.flux_var.get()) << "not yet: the window thread has not run";
  // Runs the step that the other thread queued for the window.
  rig.settle();
  EXPECT_TRUE(window.flux_var.get());
  EXPECT_TRUE(engine.window_flux_switch);
  EXPECT_EQ(engine.tuning.get_mode_name(), "Groven");
}

TEST(WindowStartup, EverySettingOfTheSettingsWindowReachesTheEngineAndTheNextStart) {
  // Declared outside the block so that it outlives the first rig and the second can start on the
  // same files. The folder that each rig owns is not used here.
  testing::TempDir folder;
  {
    // The block ends the first program completely before the next one starts.
    WindowRig rig;
    rig.start_in(folder.path());
    KeyboardGUI& window = *rig.window;
    Engine& engine = rig.talm->engine;
    // Opened before the mode is changed, so that the test covers a panel that has to follow a
    // change while it is open.
    window.toggle_settings_window();
    AutoSettingsPanel& panel = window.companions().settings;
    ASSERT_TRUE(panel.is_open());
    // Strict consonance turns glides on; the open window shows it.
    rig.controls->tuning.activate_harm_min_total();
    rig.settle();
    EXPECT_TRUE(panel.flux_check->isChecked());
    // Real clicks run the same signals as a user's. Each one flips its box: glides go from on to
    // off, and the other two from off to on.
    panel.flux_check->click();
    panel.lock_bass_check->click();
    panel.snap_check->click();
    panel.flux_time_slider->setValue(panel.flux_time_slider->value() - 4);  // 1500 -> 1300 ms
    // No events are pumped between the clicks and these checks, so the panel must reach the engine
    // directly.
    EXPECT_FALSE(engine.FLUX_ENABLED);
    EXPECT_FALSE(engine.window_flux_switch);
    EXPECT_EQ(engine.FLUX_TIME_MS, 1300.0);
    EXPECT_TRUE(engine.LOCK_LOWEST_BASS);
    EXPECT_TRUE(engine.SNAP_BACK_ENABLED);
    // The file can be read only after the pending settings have been written.
    ASSERT_TRUE(rig.talm->prefs.flush());
    const auto saved = (read_json(folder.path() / "last_tuning.json"));
    EXPECT_EQ(saved["flux_enabled"], false);
    // Saved in seconds, while the engine counts 1300 milliseconds.
    EXPECT_EQ(saved["flux_time"], 1.3);
    EXPECT_EQ(saved["lock_lowest_bass"], true);
    EXPECT_EQ(saved["snap_back_enabled"], true);
  }

  WindowRig again;
  again.start_in(folder.path());
  KeyboardGUI& window = *again.window;
  window.toggle_settings_window();
  AutoSettingsPanel& panel = window.companions().settings;
  EXPECT_EQ(window.flux_time.get(), 1300.0);
  // One slider position is 50 ms: 1500 ms is position 30, four less is 26, and 26 * 50 = 1300.
  EXPECT_EQ(panel.flux_time_slider->value(), 26);
  EXPECT_TRUE(panel.lock_bass_check->isChecked());
  EXPECT_TRUE(panel.snap_check->isChecked());
  EXPECT_EQ(again.talm->engine.FLUX_TIME_MS, 1300.0);
}

TEST(WindowStartup, BindingPresetsGoThroughTheEnginesStore) {
  WindowRig rig;
  rig.start();
  KeyboardGUI& window = *rig.window;
  MidiBindings& bindings = rig.talm->engine.bindings;
  // One known binding, which the test saves, deletes and loads again.
  bindings.set_binding({"*|control_change:1:20"}, {{"temper", "Meantone"}, {"tonic", "C"}});
  const auto presets = rig.dir.path() / "midi_binding_presets";
  // This is valid JSON, but the tonic is a number where a text is expected, so the loading has to
  // check the content as well as the syntax.
  std::ofstream(presets / "damaged.json") << R"({"*|control_change:1:21": {"tonic": 5}})";

  window.open_bind_dialog();
  BindDialog& dialog = window.companions().bind_dialog;
  // The replaced file questions below read this by reference, so giving it a new path decides
  // which file the next load takes.
  std::optional<std::filesystem::path> chosen = presets / "live.json";
  // The three questions get fixed answers, as a real dialog would wait for a user and hold up the
  // test.
  dialog.ask_save_path = [&](const QString&, const std::filesystem::path&, const QString&) {
    return chosen;
  };
  dialog.ask_open_path = [&](const QString&, const std::filesystem::path&) { return chosen; };
  dialog.ask_yes_no = [](const QString&, const QString&) { return true; };
  dialog.save_preset();
  // The bindings are emptied after the save, so whatever the last load brings back must come from
  // the file.
  dialog.delete_all();
  EXPECT_TRUE(bindings.empty());
  ASSERT_TRUE(rig.talm->prefs.flush());
  // Deleting everything is saved as well, as an empty object, so the bindings do not return at the
  // next start.
  EXPECT_EQ((read_json(presets / "current.json")), nlohmann::json::object());

  chosen = presets / "damaged.json";
  dialog.load_preset();
  EXPECT_TRUE(bindings.empty()) << "a damaged preset changes nothing";
  // The message names both the binding and the field at fault; in English it says that "tonic" is
  // not text.
  EXPECT_EQ(dialog.status_label->text().toStdString(),
            "Feil ved innlasting: *|control_change:1:21: \"tonic\" er ikkje tekst.");

  chosen = presets / "live.json";
  dialog.load_preset();
  // Exactly one binding: the saved one is back, and nothing of the damaged file has been mixed in.
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings.get_map()["*|control_change:1:20"]["temper"], "Meantone");
}

std::string mode_label(KeyboardGUI& window) {
  return window.mode_lbl->full_text().toStdString();
}

// Looks an entry up by its object name, not by its translated text. An unknown name gives null, so
// the names used here must match those set in the menu.
QAction* edit_entry(KeyboardGUI& window, const char* name) {
  return window.menuBar()->findChild<QAction*>(QString::fromLatin1(name));
}

// A drag of a slider in a temperament: the label says the tuning was edited,
// the whole drag is one step, and Edit > Undo takes it back, label and all.
TEST(WindowUndo, ASliderDragIsOneStepThatUndoTakesBack) {
  WindowRig rig;
  rig.start();
  KeyboardGUI& window = *rig.window;
  Engine& engine = rig.talm->engine;
  window.menu_actions.select_temperament("Werckmeister III");
  // The label is waited for before the targets are copied, so that the copy holds the chosen
  // temperament and not the tuning before it.
  ASSERT_TRUE(testing::wait_until([&] { return mode_label(window) == "Werckmeister III"; },
                                  std::chrono::seconds(20), testing::PumpEvents{}));
  const auto werckmeister = engine.tuning.get_custom_targets();

  QSlider* slider = window.slider_panel->slider(4);
  // Holding the slider down makes the value changes below parts of one drag, which ends when it is
  // let go.
  slider->setSliderDown(true);
  for (int ticks : {50, 90, 123}) slider->setValue(ticks);
  slider->setSliderDown(false);
  ASSERT_TRUE(testing::wait_until([&] { return mode_label(window) == "Werckmeister III (endra)"; },
                                  std::chrono::seconds(20), testing::PumpEvents{}))
      << mode_label(window);
  // A slider position is a tenth of a cent from equal temperament: 123 gives 12.3, and for E that
  // makes 400 + 12.3 = 412.3.
  EXPECT_EQ(engine.tuning.get_custom_target(4), 412.3);

  edit_entry(window, "undo")->trigger();
  // If every position were a step of its own, this undo would stop at 409.0. The targets are back
  // at once, while the label and the entry follow later and are waited for.
  EXPECT_EQ(engine.tuning.get_custom_targets(), werckmeister) << "the whole drag in one step";
  EXPECT_TRUE(testing::wait_until([&] { return mode_label(window) == "Werckmeister III"; },
                                  std::chrono::seconds(20), testing::PumpEvents{}));
  EXPECT_TRUE(testing::wait_until(
      [&] { return window.slider_panel->entry_text(4) == one_decimal(werckmeister[4]); },
      std::chrono::seconds(20), testing::PumpEvents{}));

  edit_entry(window, "redo")->trigger();
  EXPECT_EQ(engine.tuning.get_custom_target(4), 412.3);
  EXPECT_TRUE(testing::wait_until([&] { return mode_label(window) == "Werckmeister III (endra)"; },
                                  std::chrono::seconds(20), testing::PumpEvents{}));
}

// The relay panel names the field the mode label names, also when it opens
// after the field was chosen and when the tonic moves it without a note.
TEST(WindowUndo, TheRelayPanelAndTheModeLabelNameTheSameField) {
  WindowRig rig;
  rig.start();
  KeyboardGUI& window = *rig.window;
  Engine& engine = rig.talm->engine;
  // Compares the field that the engine reports with both texts: the panel must show its translated
  // name and the label must contain its own name for it. With no field or no panel yet the answer
  // is false, so the waits keep trying.
  auto agree = [&] {
    const auto field = shown_groven_field(engine);
    const GrovenRelayPanel* panel = window.groven_relay_panel();
    if (!field || panel == nullptr) return false;
    return panel->field_text().toStdString() == _("rf" + std::to_string(field_number(*field))) &&
           mode_label(window).find(pitch_field_name(*field)) != std::string::npos;
  };
  window.toggle_groven_automat_settings();
  EXPECT_TRUE(testing::wait_until(agree, std::chrono::seconds(20), testing::PumpEvents{}))
      << mode_label(window) << " / " << window.groven_relay_panel()->field_text().toStdString();
  // Only the tonic changes and no key is played, so the move to another field must reach both
  // places without a note to trigger it.
  window.set_tonic_from_menu("D");
  // Agreement alone could still hold for the old field before the change arrives, so the field
  // that belongs to D is required too.
  EXPECT_TRUE(
      testing::wait_until([&] { return agree() && shown_groven_field(engine) == PitchField::RF3; },
                          std::chrono::seconds(20), testing::PumpEvents{}))
      << mode_label(window) << " / " << window.groven_relay_panel()->field_text().toStdString();
}

// In an automatic mode with glides on, a step whose last key is let go shows
// equal temperament again.
TEST(WindowUndo, AReleasedStepShowsEqualTemperamentInAnAutomaticMode) {
  WindowRig rig;
  rig.start();
  KeyboardGUI& window = *rig.window;
  window.menu_actions.activate_groven_auto();
  // The ticked glide box shows that the mode change has reached the window. The events below
  // depend on it, since the behaviour tested applies with glides on.
  ASSERT_TRUE(testing::wait_until([&] { return window.flux_var.get(); }, std::chrono::seconds(20),
                                  testing::PumpEvents{}));
  // The events go straight to the window and are pumped by hand, so each result can be read at
  // once without a wait.
  window.post(Event::on(64, 0.0, 1, 100, 64));
  window.post(Event::update(64, -13.7));
  window.pump_events();
  EXPECT_EQ(window.slider_panel->value_text(4), "-13.7");
  window.post(Event::off(64));
  window.pump_events();
  // The released step must drop the -13.7 of its last note; otherwise the slider would go on
  // showing a pitch that nothing plays.
  EXPECT_EQ(window.slider_panel->value_text(4), "+0.0");
}

}  // namespace
}  // namespace talm
