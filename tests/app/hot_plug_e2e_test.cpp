// A keyboard and a synthesiser unplugged and plugged in again, through a
// private JACK server: Talm's engine in this process with its real threads
// drops their ports when their client goes, reopens them when a client of
// the same name returns, says so in the status row, and plays on.
#include <gtest/gtest.h>

#include <memory>

#include "app/startup.h"
#include "i18n/messages.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "midi/backends/rtmidi_backend.h"
#include "mpe_setup_wait.h"
#include "support/test_support.h"
#include "support/wait.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using talm::testing::JackMidiClient;
using talm::testing::wait_until;

constexpr auto PATIENCE = 60s;  // a loaded two-core machine can be slow; nothing here is timed

bool shown(const testing::RecordingGui& gui, const std::string& text) {
  for (const auto& event : gui.events_of(EventKind::status)) {
    if (event.text == text) return true;
  }
  return false;
}

class HotPlugOverJack : public testing::JackServerSuite {};

TEST_F(HotPlugOverJack, PortsOfAClientThatLeavesAndReturnsAreReopenedAndPlay) {
  auto client = std::make_unique<JackMidiClient>("plug", std::vector<std::string>{"keyboard"},
                                                 std::vector<std::string>{"synth"});
  const std::string keyboard = client->output_name(0);
  const std::string synth = client->input_name(0);
  testing::TempDir data;
  testing::RecordingGui gui;
  auto backend = std::make_shared<RtMidiBackend>(
      RtMidiBackend::Options{.api = MidiApi::jack, .client_name = "TalmHotPlugTest"});
  TalmStartup talm(data.path(), backend);
  talm.set_window(&gui);
  talm.restore_last_tuning();
  talm.start_threads();
  talm.queue_saved_ports({keyboard}, {synth});
  ASSERT_TRUE(testing::wait_for_mpe_setup(*client, 0, 0, PATIENCE));

  client.reset();  // unplugged
  ASSERT_TRUE(wait_until(
      [&] {
        return talm.engine.ports.get_active_inputs().empty() &&
               talm.engine.ports.get_active_outputs().empty();
      },
      PATIENCE));
  // The loss is told once the port has left the lists, so it may come a moment later.
  EXPECT_TRUE(wait_until(
      [&] {
        return shown(gui, _("midi_error") + " " + tr("midi_disconnected", {{"name", keyboard}}));
      },
      PATIENCE));

  client = std::make_unique<JackMidiClient>("plug", std::vector<std::string>{"keyboard"},
                                            std::vector<std::string>{"synth"});
  ASSERT_EQ(client->output_name(0), keyboard) << "the same name returns";
  ASSERT_TRUE(testing::wait_for_mpe_setup(*client, 0, 0, PATIENCE));
  EXPECT_EQ(talm.engine.ports.get_active_inputs(), std::vector<std::string>{keyboard});
  EXPECT_EQ(talm.engine.ports.get_active_outputs(), std::vector<std::string>{synth});
  EXPECT_TRUE(wait_until(
      [&] {
        return shown(gui, tr("midi_input_reopened", {{"name", keyboard}}));
      },
      PATIENCE));
  EXPECT_TRUE(wait_until(
      [&] {
        return shown(gui, tr("midi_output_reopened", {{"name", synth}}));
      },
      PATIENCE));

  client->clear_received();
  client->send(0, MidiMessage::note_on(1, 60, 100));
  ASSERT_TRUE(wait_until(
      [&] {
        for (const auto& r : client->received(0)) {
          if (r.message.kind() == MidiKind::note_on && r.message.note() == 60) return true;
        }
        return false;
      },
      PATIENCE));
  talm.shutdown();
  talm.set_window(nullptr);
}

}  // namespace
}  // namespace talm
