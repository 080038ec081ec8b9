// The interval sliders end to end: the window (off screen) over the real
// engine and RtMidi's JACK backend, a test client as keyboard and synth on a
// private JACK server. A fast drag of one slider must leave the sounding
// note, and the saved tuning, at the drag's last position.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>
#include <thread>

#include <QApplication>
#include <QSlider>
#include <nlohmann/json.hpp>

#include "app/startup.h"
#include "app/window_app.h"
#include "engine/a4_reference.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "midi/backends/rtmidi_backend.h"
#include "mpe_setup_wait.h"
#include "support/test_support.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/pump_events.h"
#include "ui/slider_panel.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using testing::JackMidiClient;

constexpr int KEYBOARD = 0;
constexpr int SYNTH = 0;
constexpr int E4 = 64;

constexpr auto PATIENCE = 20s;  // a loaded machine; only the drag itself is timed

// Runs the window thread's events for `time`: the drag's pace, and the quiet
// after it in which nothing may move the note again.
void pump_for(std::chrono::milliseconds time) {
  testing::wait_until([] { return false; }, time, testing::PumpEvents{});
}

std::optional<MidiMessage> last_bend_on(const std::vector<testing::ReceivedMidi>& received,
                                        int channel) {
  std::optional<MidiMessage> last;
  for (const auto& r : received) {
    if (r.message.kind() == MidiKind::pitchwheel && r.message.channel() == channel)
      last = r.message;
  }
  return last;
}

class SliderDragThroughJack : public testing::JackServerSuite {};

TEST_F(SliderDragThroughJack, AFastDragOfTheEStepEndsAtItsLastPositionAndIsSaved) {
  testing::TempDir program;
  set_icon_folder(TALM_ICON_DIR);
  JackMidiClient client("slider-drag-e2e", {"keyboard"}, {"synth"});
  auto backend = std::make_shared<RtMidiBackend>(
      RtMidiBackend::Options{.api = MidiApi::jack, .client_name = "TalmSliders"});
  TalmStartup talm(program.path(), backend);
  {
    WindowControls controls(talm);
    KeyboardGUI window(controls.ports, controls.tuning, controls.playing, controls.bindings,
                       program.path());
    attach_window(talm, window);
    talm.restore_last_tuning();  // a first start: equal temperament
    apply_tuning_options(talm.engine, std::nullopt, "C", std::nullopt);
    controls.tuning.activate_custom_mode();  // "Eigendefinert" with the equal steps
    talm.start_threads();
    talm.queue_saved_ports({client.output_name(KEYBOARD)}, {client.input_name(SYNTH)});
    sync_window_with_engine(talm, window);
    window.show();
    ASSERT_TRUE(
        testing::wait_for_mpe_setup(client, SYNTH, KEYBOARD, PATIENCE, testing::PumpEvents{}));
    client.clear_received();

    client.send(KEYBOARD, MidiMessage::note_on(1, E4, 100));
    int channel = 0;
    ASSERT_TRUE(testing::wait_until(
        [&] {
          for (const auto& r : client.received(SYNTH)) {
            if (r.message.kind() == MidiKind::note_on && r.message.note() == E4) {
              channel = r.message.channel();
            }
          }
          return channel != 0 && window.active_info.count(E4) != 0;
        },
        PATIENCE, testing::PumpEvents{}));

    // Slider 4 (E above the tonic C) from 0 down to -13.7 in small moves a
    // few milliseconds apart, faster than the 30 ms between applies.
    QSlider* slider = window.slider_panel->slider(4);
    // The last move is a few milliseconds after the one before and more than
    // a wheel step away from it.
    for (int ticks = 0; ticks >= -130; ticks -= 10) {
      slider->setValue(ticks);
      pump_for(4ms);
    }
    slider->setValue(-137);
    const auto last_move = std::chrono::steady_clock::now();

    const double expected = -13.7 + get_global_offset_cents(talm.engine);
    auto at_last_position = [&] {
      const auto bend = last_bend_on(client.received(SYNTH), channel);
      return bend &&
             std::abs(testing::bend_cents_of(*bend) - expected) <= testing::WHEEL_STEP_CENTS / 2;
    };
    ASSERT_TRUE(testing::wait_until(at_last_position, PATIENCE, testing::PumpEvents{}));
    const auto latency =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last_move);
    std::cout << "E4 at the last slider position " << latency.count()
              << " ms after the last move\n";
    RecordProperty("bend_after_last_move_ms", std::to_string(latency.count()));
    // Nothing later takes it elsewhere.
    pump_for(200ms);
    EXPECT_TRUE(at_last_position());
    EXPECT_EQ(window.slider_panel->entry_text(4), "386.3");

    talm.shutdown();
    talm.set_window(nullptr);
  }
  const auto saved =
      nlohmann::json::parse(testing::read_text_file(program.path() / "last_tuning.json"));
  EXPECT_EQ(saved["mode"], "Eigendefinert");
  EXPECT_NEAR(saved["custom_intervals"][4].get<double>() - 400.0, -13.7, 1e-9);
}

}  // namespace
}  // namespace talm
