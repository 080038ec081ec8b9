// The tuner window end to end, off screen, inside a private JACK server: a
// JACK client plays a tone into PortAudio's JACK input that the window
// listens to, and a JACK MIDI client plays a key into Talm and stands in for
// the synthesiser that hears the bend when a grid line is dragged.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "app/startup.h"
#include "app/window_app.h"
#include "audio/audio_devices.h"
#include "base/numbers.h"
#include "engine/a4_reference.h"
#include "engine/mode_activation.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "jack_tone_client.h"
#include "midi/backends/rtmidi_backend.h"
#include "support/test_support.h"
#include "ui/button_icon.h"
#include "ui/keyboard_gui.h"
#include "ui/tuner_canvases.h"
#include "ui/tuner_window.h"

namespace talm {
namespace {

using testing::JackMidiClient;
using testing::JackToneClient;

// Each wait returns as soon as its condition holds, so this long limit costs time only when the
// test fails.
constexpr int PATIENCE_MS = 60000;

class TunerWindowThroughJack : public testing::JackServerSuite {};

TEST_F(TunerWindowThroughJack, AToneShowsOnTheDialAndADraggedLineMovesASoundingNote) {
  // The tone must be registered before the devices are listed, because the loop below finds it by
  // name. 441 Hz is 1200 * log2(441/440) = 3.93 cents above A4 at 440.
  JackToneClient tone("tuner_tone", 441.0);
  JackMidiClient player("tuner_player", {"keys"}, {"synth"});
  std::optional<std::string> label;
  for (const auto& d : audio_input_devices()) {
    if (d.name == "tuner_tone" && d.host.find("JACK") != std::string::npos) {
      label = audio_device_label(d);
    }
  }
  ASSERT_TRUE(label.has_value()) << "PortAudio lists no JACK input named tuner_tone";

  testing::TempDir data;
  set_icon_folder(TALM_ICON_DIR);
  auto backend = std::make_shared<RtMidiBackend>(
      RtMidiBackend::Options{.api = MidiApi::jack, .client_name = "TalmTunerTest"});
  TalmStartup talm(data.path(), backend);
  KeyboardGUI window(make_window_callbacks(talm), data.path());
  attach_window(talm, window);
  talm.restore_last_tuning();
  // Equal temperament at 440 replaces whatever was restored, so A4 starts at 900 cents and needs
  // no bend.
  apply_tuning_options(talm.engine, "12-TET", std::nullopt, 440.0);
  talm.start_threads();
  talm.connect_in(player.output_name(0));
  talm.connect_out(player.input_name(0));
  sync_window_with_engine(talm, window);
  // This must be set before the window is opened, so that it listens to the tone's device. The
  // label is captured by reference and is declared before the window, so it outlives it.
  window.tuner_options = [&label] {
    TunerWindowOptions options;
    options.device_label = label;
    return options;
  };
  window.show();
  // Both connections must stand before a key is played, since a port with no connection carries
  // the note nowhere.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return player.input_connected(0) && player.output_connected(0); }, PATIENCE_MS));

  // The tone on the dial: the pointer within a cent of A4 + 3.93 (each
  // measurement moves it), the readout within 0.2 cent.
  TunerWindow* tuner = window.open_tuner_window();
  ASSERT_NE(tuner, nullptr);
  tuner->resize(TUNER_WINDOW_WIDTH, TUNER_WINDOW_HEIGHT);
  ASSERT_TRUE(tuner->service() && tuner->service()->running())
      << tuner->info_lbl->text().toStdString();
  // Reads the number in front of the first space of the readout. The result is empty while the
  // text holds no number, and the wait below then goes on.
  const auto shown_cents = [&]() -> std::optional<double> {
    const std::string text = tuner->deviation_value->text().toStdString();
    return parse_number(text.substr(0, text.find(' ')));
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // The dial counts in note numbers with 100 cents to each, so 3.93 cents above A4 is
        // 69.0393 and a tolerance of 0.01 is one cent.
        const auto cents = shown_cents();
        return tuner->note_lbl->text() == "A4" && tuner->view().trace().size() >= 60 &&
               std::abs(tuner->dial->painted_position() - 69.0393) < 0.01 && cents &&
               std::abs(*cents - 3.93) <= 0.2;
      },
      PATIENCE_MS))
      << tuner->note_lbl->text().toStdString() << " " << tuner->dial->painted_position() << " "
      << tuner->deviation_value->text().toStdString();
  // The label is read afresh here and may have changed since the wait ended, so it is tested again
  // before it is dereferenced.
  ASSERT_TRUE(shown_cents().has_value()) << tuner->deviation_value->text().toStdString();
  EXPECT_NEAR(*shown_cents(), 1200.0 * std::log2(441.0 / 440.0), 0.2);
  EXPECT_EQ(tuner->ref_hz_value->text().toStdString(), "440.0");
  QTest::qWait(400);
  ASSERT_TRUE(tuner->grab().save(QStringLiteral(TALM_APP_SNAPSHOT_DIR "/tuner_jack.png")));

  // A4 sounding on the synthesiser.
  player.send(0, MidiMessage::note_on(1, 69, 100));
  // Zero means that the note-on has not been seen yet; MIDI channels count from 1 here.
  int channel = 0;
  // Goes through all received messages from the start on each call and returns the last bend on
  // the note's channel. It also sets the channel when it finds the note-on for A4, so from the
  // next call on, bends that came before that note-on count as well.
  const auto last_bend = [&]() -> std::optional<double> {
    std::optional<double> bend;
    for (const auto& r : player.received(0)) {
      if (r.message.kind() == MidiKind::note_on && r.message.note() == 69) {
        channel = r.message.channel();
      }
      if (channel != 0 && r.message.kind() == MidiKind::pitchwheel &&
          r.message.channel() == channel) {
        bend = testing::bend_cents_of(r.message);
      }
    }
    return bend;
  };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Called only to set the channel; the bend it returns is not needed yet.
        last_bend();
        return channel != 0;
      },
      PATIENCE_MS))
      << player.received(0).size() << " messages reached the synthesiser";
  // The bend sent before the note-on counts too.
  std::optional<double> before;
  for (const auto& r : player.received(0)) {
    if (r.message.kind() == MidiKind::pitchwheel && r.message.channel() == channel)
      before = testing::bend_cents_of(r.message);
  }
  ASSERT_TRUE(before.has_value());
  // A4 at 440 in equal temperament lies on the wheel's centre, give or take one wheel step.
  EXPECT_NEAR(*before, 0.0, testing::WHEEL_STEP_CENTS);

  // Two octaves over 480 pixels: one pixel is 5 cents.
  tuner->set_range(57, 81);
  tuner->trace_canvas->setFixedHeight(480);
  tuner->piano_roll->setFixedHeight(480);
  QTest::qWait(200);
  // The drag below relies on this height: 24 semitones are 2400 cents, and 2400 / 480 gives 5
  // cents a pixel.
  ASSERT_EQ(tuner->trace_canvas->height(), 480);
  TraceCanvas& canvas = *tuner->trace_canvas;
  // The press has to land on the grid line of A4, so its height is computed from the view and
  // rounded to a whole pixel.
  const int y = static_cast<int>(std::lround(tuner->view().y_of_note(69, 480)));
  QTest::mousePress(&canvas, Qt::LeftButton, {}, QPoint(300, y));
  ASSERT_EQ(canvas.dragged_note, 69);
  // Pixel rows count downwards, so one pixel less raises the note by 5 cents.
  QTest::mouseMove(&canvas, QPoint(300, y - 1));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, QPoint(300, y - 1));
  // Step 9 is A: 900 cents and the 5 of the drag.
  EXPECT_NEAR(window.cb.get_current_targets()[9], 905.0, 1e-9);
  // The new bend is compared with the one before the drag, so only the change counts.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto bend = last_bend();
        return bend && std::abs(*bend - *before - 5.0) <= testing::WHEEL_STEP_CENTS;
      },
      PATIENCE_MS))
      << last_bend().value_or(-999.0);
  QTest::qWait(200);
  ASSERT_TRUE(tuner->grab().save(QStringLiteral(TALM_APP_SNAPSHOT_DIR "/tuner_jack_dragged.png")));

  player.send(0, MidiMessage::note_off(1, 69, 0));
  tuner->close();
  QTest::qWait(100);
  // The engine is stopped first and then loses its pointer to the window, which is destroyed
  // before it at the end of the scope.
  talm.shutdown();
  talm.set_window(nullptr);
}

}  // namespace
}  // namespace talm
