// A new user's first session, through a private JACK server: the window (off
// screen) over the real engine with JACK MIDI ports. The tuning and tonic are
// chosen from the menus, the ports in the ports panel, and the test plays on
// its own JACK keyboard and reads what its JACK synthesiser receives.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>

#include "app/startup.h"
#include "app/window_app.h"
#include "engine/mpe.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "midi/backends/rtmidi_backend.h"
#include "mpe_setup_wait.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "tuning/tuning_catalogue.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/midi_ports_panel.h"
#include "ui/mode_label_widget.h"
#include "ui/pump_events.h"

namespace talm {
namespace {

using talm::testing::JackMidiClient;

constexpr auto PATIENCE = std::chrono::seconds(30);  // a loaded machine; nothing here is timed

QAction* menu_entry(KeyboardGUI& window, const char* menu, const std::string& value) {
  auto* cascade = window.menuBar()->findChild<QMenu*>(QString::fromLatin1(menu));
  for (QAction* action : cascade->findChildren<QAction*>()) {
    if (action->data().toString().toStdString() == value) return action;
  }
  return nullptr;
}

QListWidgetItem* row_named(QListWidget* list, const std::string& name) {
  for (int i = 0; list != nullptr && i < list->count(); ++i) {
    if (list->item(i)->text().toStdString() == name) return list->item(i);
  }
  return nullptr;
}

std::optional<double> bend_before_note_on(const std::vector<testing::ReceivedMidi>& received,
                                          int note) {
  for (std::size_t i = 0; i < received.size(); ++i) {
    const MidiMessage& m = received[i].message;
    if (m.kind() != MidiKind::note_on || m.note() != note || m.velocity() == 0) continue;
    for (std::size_t j = i; j-- > 0;) {
      const MidiMessage& bend = received[j].message;
      if (bend.kind() == MidiKind::pitchwheel && bend.channel() == m.channel())
        return testing::bend_cents_of(bend);
    }
  }
  return std::nullopt;
}

std::vector<MidiMessage> messages_of(const std::vector<testing::ReceivedMidi>& received) {
  std::vector<MidiMessage> messages;
  messages.reserve(received.size());
  for (const auto& r : received) messages.push_back(r.message);
  return messages;
}

class WindowOverJack : public testing::JackServerSuite {};

TEST_F(WindowOverJack, MenusAndPortsPanelPlayWerckmeisterIIIOnD) {
  JackMidiClient client("first-session", {"keyboard"}, {"synth"});
  const std::string keyboard = client.output_name(0);
  const std::string synth = client.input_name(0);

  testing::TempDir data;
  set_icon_folder(TALM_ICON_DIR);
  auto backend = std::make_shared<RtMidiBackend>(
      RtMidiBackend::Options{.api = MidiApi::jack, .client_name = "TalmWindowTest"});
  TalmStartup talm(data.path(), backend);
  {
    WindowControls controls(talm);
    KeyboardGUI window(controls.ports, controls.tuning, controls.playing, controls.bindings,
                       data.path());
    attach_window(talm, window);
    talm.restore_last_tuning();
    talm.start_threads();
    talm.queue_saved_ports();
    sync_window_with_engine(talm, window);
    window.show();

    QAction* werckmeister = menu_entry(window, "temperaments_menu", "Werckmeister III");
    ASSERT_NE(werckmeister, nullptr);
    werckmeister->trigger();
    menu_entry(window, "transpose_tonic_menu", "D")->trigger();
    EXPECT_EQ(talm.engine.tuning.get_mode_name(), "Werckmeister III");
    EXPECT_EQ(talm.engine.state.get_current_tonic(), "D");

    // The ports panel lists the JACK ports; a click on each row opens it.
    window.menu_actions.toggle_midi_ports_window();
    MidiPortsPanel& panel = window.midi_ports_panel();
    ASSERT_TRUE(testing::wait_until(
        [&] {
          return row_named(panel.output_list(), synth) != nullptr &&
                 row_named(panel.input_list(), keyboard) != nullptr;
        },
        PATIENCE, testing::PumpEvents{}));
    row_named(panel.output_list(), synth)->setSelected(true);
    row_named(panel.input_list(), keyboard)->setSelected(true);
    ASSERT_TRUE(testing::wait_until(
        [&] {
          return testing::set_up_and_connected(client) &&
                 window.midi_status_lbl->text() == QStringLiteral("MIDI: 1 UT / 1 INN");
        },
        PATIENCE, testing::PumpEvents{}));
    client.clear_received();

    // With tonic D, D is step 0, E step 2 and A step 7 of the table.
    const auto& table = TEMPERAMENTS()["Werckmeister III"];
    for (const auto& [note, step] : {std::pair{62, 0}, std::pair{64, 2}, std::pair{69, 7}}) {
      client.send(0, MidiMessage::note_on(1, note, 100));
      ASSERT_TRUE(testing::wait_until(
          [&] { return bend_before_note_on(client.received(0), note).has_value(); }, PATIENCE,
          testing::PumpEvents{}))
          << note;
      EXPECT_NEAR(*bend_before_note_on(client.received(0), note), table[step] - 100.0 * step, 0.3)
          << note;  // 0.59 cents a bend step
    }

    // An output that cannot be opened: its message shows and it is not counted.
    panel.toggle_output("first-session:no-such-synth");
    EXPECT_TRUE(testing::wait_until(
        [&] {
          return window.sustain_lbl->full_text().startsWith(QStringLiteral("FEIL: UT: ")) &&
                 window.midi_status_lbl->text() == QStringLiteral("MIDI: 1 UT / 1 INN");
        },
        PATIENCE, testing::PumpEvents{}))
        << window.sustain_lbl->full_text().toStdString();

    // A port that appears is listed, and dropped when it goes.
    auto late = std::make_unique<JackMidiClient>("late-synth", std::vector<std::string>{},
                                                 std::vector<std::string>{"in"});
    const std::string late_port = late->input_name(0);
    EXPECT_TRUE(
        testing::wait_until([&] { return row_named(panel.output_list(), late_port) != nullptr; },
                            PATIENCE, testing::PumpEvents{}));
    late.reset();
    EXPECT_TRUE(
        testing::wait_until([&] { return row_named(panel.output_list(), late_port) == nullptr; },
                            PATIENCE, testing::PumpEvents{}));

    // Closing the output in the panel with keys held and the pedal down
    // leaves the synthesiser with nothing sounding and its pedal up.
    client.send(0, MidiMessage::control_change(1, 64, 127));
    ASSERT_TRUE(testing::wait_until(
        [&] { return testing::pedal_down_after(messages_of(client.received(0))) == std::set{1}; },
        PATIENCE, testing::PumpEvents{}));
    panel.toggle_output(synth);
    EXPECT_TRUE(testing::wait_until(
        [&] {
          const auto messages = messages_of(client.received(0));
          return testing::sounding_after(messages).empty() &&
                 testing::pedal_down_after(messages).empty();
        },
        PATIENCE, testing::PumpEvents{}));
    EXPECT_TRUE(talm.engine.ports.get_active_outputs().empty());

    talm.shutdown();
    talm.set_window(nullptr);
  }
}

}  // namespace
}  // namespace talm
