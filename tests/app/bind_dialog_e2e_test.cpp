// The binding dialog as a new user meets it, off screen, with Talm's real
// MIDI ports on a private JACK server: choose strict consonance, press
// "Lytt & Bind", move a controller; the dialog shows the keys bound, and the
// same controller then switches the tuning.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "app/startup.h"
#include "app/window_app.h"
#include "i18n/messages.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "midi/backends/rtmidi_backend.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/pump_events.h"
#include "ui/window_companions.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using talm::testing::JackMidiClient;

constexpr auto PATIENCE = 30s;  // a loaded two-core machine can be slow; nothing here is timed

// Runs the window's events while waiting for `done`.
QAction* find_entry(QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->menu() != nullptr) {
      if (QAction* found = find_entry(action->menu(), text)) return found;
    } else if (action->text() == text) {
      return action;
    }
  }
  return nullptr;
}

class BindDialogThroughJack : public talm::testing::JackServerSuite {};

TEST_F(BindDialogThroughJack, AControllerLearnedInTheDialogSwitchesToStrictConsonance) {
  set_language("nn");
  set_icon_folder(TALM_ICON_DIR);
  talm::testing::TempDir data;
  JackMidiClient keys("bind-keys", {"keyboard"}, {"synth"});
  auto backend = std::make_shared<RtMidiBackend>(
      RtMidiBackend::Options{.api = MidiApi::jack, .client_name = "talm-under-test"});
  TalmStartup talm(data.path(), backend);
  {
    WindowControls controls(talm);
    KeyboardGUI window(controls.ports, controls.tuning, controls.playing, controls.bindings,
                       data.path());
    attach_window(talm, window);
    talm.restore_last_tuning();
    talm.start_threads();
    talm.queue_saved_ports({keys.output_name(0)}, {keys.input_name(0)});
    sync_window_with_engine(talm, window);
    window.show();
    ASSERT_TRUE(
        testing::wait_until([&] { return keys.output_connected(0) && keys.input_connected(0); },
                            PATIENCE, testing::PumpEvents{}))
        << "Talm did not open the test ports";
    Engine& engine = talm.engine;
    ASSERT_NE(engine.tuning.get_mode_name(), "Streng Konsonans");

    window.open_bind_dialog();
    BindDialog& dialog = window.companions().bind_dialog;
    ASSERT_TRUE(dialog.is_open());
    QAction* strict = find_entry(dialog.tuning_menu, QStringLiteral("Streng Konsonans"));
    ASSERT_NE(strict, nullptr);
    strict->trigger();
    EXPECT_EQ(dialog.chosen_label->text().toStdString(), "Streng Konsonans");
    dialog.listen_button->click();
    EXPECT_EQ(dialog.status_label->text().toStdString(), _("learn_waiting"));

    // The worker flushes what came before learn on its next pass; the
    // controller is sent once learn is armed, and again until it is taken.
    const std::string wanted = tr(
        "learn_bound",
        {{"gesture",
          tr("learn_gesture", {{"control", "CC 20"}, {"channel", "1"}, {"device", "bind-keys"}})}});
    auto next_send = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::wait_until(
        [&] {
          if (dialog.status_label->text().toStdString() == wanted) return true;
          if (std::chrono::steady_clock::now() >= next_send) {
            keys.send(0, MidiMessage::control_change(1, 20, 127));
            next_send = std::chrono::steady_clock::now() + 1s;
          }
          return false;
        },
        PATIENCE, testing::PumpEvents{}))
        << dialog.status_label->text().toStdString();

    keys.send(0, MidiMessage::control_change(1, 20, 127));
    ASSERT_TRUE(
        testing::wait_until([&] { return engine.tuning.get_mode_name() == "Streng Konsonans"; },
                            PATIENCE, testing::PumpEvents{}))
        << engine.tuning.get_mode_name();
    EXPECT_TRUE(engine.state.hyper_tuning_total());
    EXPECT_TRUE(
        testing::wait_until([&] { return window.flux_var.get(); }, PATIENCE, testing::PumpEvents{}))
        << "glides on with consonance";

    dialog.close();
    talm.shutdown();
    talm.set_window(nullptr);
    talm.engine.action_window = nullptr;
  }
}

}  // namespace
}  // namespace talm
