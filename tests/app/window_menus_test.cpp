// The menus and panels of the real window over the real engine (off screen):
// Groven chosen with the G key lights the relay panel's lamps from the MIDI
// worker's reports.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/startup.h"
#include "app/window_app.h"
#include "midi/backends/memory_midi.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "ui/button_icon.h"
#include "ui/groven_relay_panel.h"
#include "ui/keyboard_gui.h"
#include "ui/midi_ports_panel.h"
#include "ui/pump_events.h"
#include "ui/theme.h"

namespace talm {
namespace {

QAction* menu_entry(KeyboardGUI& window, const char* menu, const std::string& value) {
  auto* cascade = window.menuBar()->findChild<QMenu*>(QString::fromLatin1(menu));
  for (QAction* action : cascade->findChildren<QAction*>()) {
    if (action->data().toString().toStdString() == value) return action;
  }
  return nullptr;
}

TEST(WindowMenus, GrovenLampsLightTheVariantsOfTheSoundingCMajorChord) {
  testing::TempDir dir;
  auto backend = std::make_shared<MemoryMidiBackend>();
  auto keys = backend->add_input("Keys");
  auto synth = backend->add_output("Synth");
  set_icon_folder(TALM_ICON_DIR);
  TalmStartup talm(dir.path(), backend);
  {
    WindowControls controls(talm);
    KeyboardGUI window(controls.ports, controls.tuning, controls.playing, controls.bindings,
                       dir.path());
    attach_window(talm, window);
    talm.restore_last_tuning();
    talm.start_threads();
    sync_window_with_engine(talm, window);

    window.midi_ports_panel().toggle_input("Keys");
    window.midi_ports_panel().toggle_output("Synth");
    ASSERT_TRUE(testing::wait_until(
        [&] {
          return talm.engine.ports.get_active_inputs().size() == 1 &&
                 talm.engine.ports.get_active_outputs().size() == 1;
        },
        std::chrono::seconds(20), testing::PumpEvents{}));

    QTest::keyClick(&window, Qt::Key_G);
    ASSERT_NE(window.groven_relay_panel(), nullptr);
    GrovenRelayPanel& panel = *window.groven_relay_panel();
    ASSERT_TRUE(panel.is_open());
    EXPECT_EQ(talm.engine.tuning.get_mode_name(), "Groven");
    // Tonic C from the menu puts the relay system on RF1.
    menu_entry(window, "transpose_tonic_menu", "C")->trigger();
    EXPECT_EQ(window.tonic_menu_var.get(), "C");

    for (const int note : {60, 64, 67}) keys->push(MidiMessage::note_on(1, note, 100));
    const QString gold = QUILL_PLAYING;
    auto lit = [&] {
      std::vector<std::pair<int, int>> gold_lamps;  // (variant, pitch class)
      for (int variant = 0; variant < 3; ++variant) {
        for (int pc = 0; pc < 12; ++pc) {
          if (panel.lamp_colour(variant, pc) == gold) gold_lamps.emplace_back(variant, pc);
        }
      }
      return gold_lamps;
    };
    // C and G on Z, E on Sm.
    const std::vector<std::pair<int, int>> chord{{0, 4}, {1, 0}, {1, 7}};
    EXPECT_TRUE(testing::wait_until([&] { return lit() == chord; }, std::chrono::seconds(20),
                                    testing::PumpEvents{}))
        << lit().size();
    EXPECT_EQ(panel.field_text().toStdString(), "RF1: C-dur/A-moll");
    EXPECT_FALSE(panel.notice_visible());
    // A picture of the lit board, for a look at the layout.
    EXPECT_TRUE(panel.window()->grab().save(QString::fromStdString(
        (std::filesystem::path(TALM_APP_SNAPSHOT_DIR) / "relay_panel_c_major.png").string())));

    // A temperament from the menu: the notice and no lamps lit.
    menu_entry(window, "temperaments_menu", "Werckmeister III")->trigger();
    EXPECT_TRUE(testing::wait_until([&] { return panel.notice_visible(); },
                                    std::chrono::seconds(20), testing::PumpEvents{}));
    EXPECT_TRUE(lit().empty());

    talm.shutdown();
    talm.set_window(nullptr);
  }
}

}  // namespace
}  // namespace talm
