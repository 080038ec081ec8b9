// The built-in synthesiser by ear through a private JACK server: Talm starts
// on a fresh program folder with only a keyboard, opens "Talm Synth" by
// itself, and a JACK client records the synth's audio ports while the
// keyboard plays an octave in Werckmeister III on D at A4 = 415. Each note is
// measured against the same key rendered unbent by a synth of the test's own
// (equal temperament at 440), so the font's sample tuning cancels.
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "audio/pitch_estimator.h"
#include "child_process.h"
#include "jack_midi_client.h"
#include "jack_server_suite.h"
#include "support/temp_dir.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "synth/synth_output_port.h"
#include "tuning/tuning_catalogue.h"
#include "tuning/tuning_state.h"

namespace talm {
namespace {

using namespace std::chrono_literals;
using talm::testing::ChildProcess;
using talm::testing::JackMidiClient;
using talm::testing::wait_until;

constexpr auto PATIENCE = 60s;  // a loaded two-core machine can be slow; nothing here is timed
constexpr int FRAME = 4096;
constexpr int PROGRAM = 16;  // an organ: steady enough to measure to a tenth of a cent
constexpr double TOLERANCE_CENTS = 0.7;

// Records one audio port of another client into a buffer made at the start.
class JackRecorder {
 public:
  static constexpr float SOUND_LEVEL = 1e-3f;

  explicit JackRecorder(const std::string& name, double seconds) {
    client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
    if (client_ == nullptr) throw std::runtime_error("no JACK server for the recorder");
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    samples_.assign(static_cast<std::size_t>(seconds * jack_get_sample_rate(client_)), 0.0f);
    jack_set_process_callback(client_, &JackRecorder::process, this);
    jack_activate(client_);
  }
  ~JackRecorder() {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
  double sample_rate() const { return jack_get_sample_rate(client_); }
  std::size_t frames() const { return written_.load(); }
  // Connects the first output port of `client` whose name ends so.
  bool listen_to(const std::string& client) {
    const char** ports =
        jack_get_ports(client_, (client + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    if (ports == nullptr) return false;
    const bool connected = jack_connect(client_, ports[0], jack_port_name(port_)) == 0;
    jack_free(ports);
    return connected;
  }
  // The first frame from `from` on that sounds, once recorded.
  std::optional<std::size_t> first_sound(std::size_t from) const {
    const std::size_t end = frames();
    for (std::size_t i = from; i < end; ++i) {
      if (std::abs(samples_[i]) > SOUND_LEVEL) return i;
    }
    return std::nullopt;
  }
  bool silent(std::size_t from, std::size_t to) const {
    return std::all_of(samples_.begin() + static_cast<long>(from),
                       samples_.begin() + static_cast<long>(to),
                       [](float x) { return std::abs(x) <= SOUND_LEVEL; });
  }
  std::vector<float> take(std::size_t from, std::size_t to) const {
    return {samples_.begin() + static_cast<long>(from), samples_.begin() + static_cast<long>(to)};
  }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* r = static_cast<JackRecorder*>(self);
    const auto* in = static_cast<const float*>(jack_port_get_buffer(r->port_, frames));
    std::size_t at = r->written_.load(std::memory_order_relaxed);
    const std::size_t n = std::min<std::size_t>(frames, r->samples_.size() - at);
    std::copy(in, in + n, r->samples_.begin() + static_cast<long>(at));
    r->written_.store(at + n, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<float> samples_;
  std::atomic<std::size_t> written_{0};
};

// The median pitch of the frames that fit in `sound`.
double median_pitch(PitchEstimator& estimator, const std::vector<float>& sound) {
  std::vector<double> found;
  for (std::size_t at = 0; at + FRAME <= sound.size(); at += FRAME) {
    const double hz = estimator._yin_pitch(std::span(sound).subspan(at, FRAME));
    if (hz > 0.0) found.push_back(hz);
  }
  if (found.empty()) return 0.0;
  std::nth_element(found.begin(), found.begin() + static_cast<long>(found.size() / 2), found.end());
  return found[found.size() / 2];
}

// The key rendered unbent, as long as the recorded note, by a synth of the test's own.
double equal_tempered_hz(int key, double rate, std::size_t settle, std::size_t length) {
  SynthOptions options;
  options.settings.program = PROGRAM;
  options.sample_rate = rate;
  auto synth = SynthOutputPort::open(options);
  synth->send(MidiMessage::note_on(1, key, 100));
  std::vector<float> left(settle + length), right(settle + length);
  synth->render(left, right);
  PitchEstimator estimator({.sample_rate = rate, .frame = FRAME, .fmin = 55.0, .fmax = 1760.0});
  return median_pitch(estimator, {left.begin() + static_cast<long>(settle), left.end()});
}

class SynthOverJack : public testing::JackServerSuite {};

TEST_F(SynthOverJack, AFreshStartWithOnlyAKeyboardSoundsEachKeyAtItsTunedPitch) {
  JackMidiClient keyboard("synth-e2e", {"keyboard"}, {});
  testing::TempDir data;
  const auto output = folder_->path() / "talm-synth.out";
  ChildProcess talm(
      TALM_BINARY,
      {"--headless", "--midi-api", "jack", "--data-dir", data.path().string(), "--in",
       keyboard.output_name(0), "--tuning", "Werckmeister III", "--tonic", "D", "--a4", "415",
       "--synth-program", std::to_string(PROGRAM), "--synth-reverb", "off"},
      output);
  const std::vector<int> keys = {60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71};
  JackRecorder recorder("synth-e2e-ear", 3.0 * static_cast<double>(keys.size()) + 60.0);
  // The keyboard first: the synth's check of the sound system at start is a
  // JACK client of the same name that is gone by then.
  ASSERT_TRUE(wait_until([&] { return keyboard.output_connected(0); }, PATIENCE))
      << testing::read_text_file(output);
  ASSERT_TRUE(wait_until([&] { return recorder.listen_to("Talm Synth"); }, PATIENCE))
      << testing::read_text_file(output);
  // The set-up reaches the synth with the first block after the output opens.
  const double rate = recorder.sample_rate();
  const std::size_t start = recorder.frames();
  ASSERT_TRUE(wait_until([&] { return recorder.frames() > start + static_cast<std::size_t>(rate); },
                         PATIENCE));

  const auto& table = TEMPERAMENTS()["Werckmeister III"];
  const double offset = global_offset_cents_for(415.0);
  const auto settle = static_cast<std::size_t>(0.3 * rate);
  const auto length = static_cast<std::size_t>(4 * FRAME);
  PitchEstimator estimator({.sample_rate = rate, .frame = FRAME, .fmin = 55.0, .fmax = 1760.0});
  for (int key : keys) {
    const std::size_t on = recorder.frames();
    keyboard.send(0, MidiMessage::note_on(1, key, 100));
    // Measured from where the note starts in the recording, however long
    // it took to get there.
    std::optional<std::size_t> onset;
    ASSERT_TRUE(wait_until(
        [&] {
          if (!onset) onset = recorder.first_sound(on);
          return onset && recorder.frames() > *onset + settle + length;
        },
        PATIENCE))
        << "key " << key << " was not heard\n"
        << testing::read_text_file(output);
    keyboard.send(0, MidiMessage::note_off(1, key, 0));
    const double hz =
        median_pitch(estimator, recorder.take(*onset + settle, *onset + settle + length));
    ASSERT_GT(hz, 0.0) << "key " << key << " has no pitch";
    const int step = ((key - 2) % 12 + 12) % 12;
    const double expected = table[static_cast<std::size_t>(step)] - 100.0 * step + offset;
    EXPECT_NEAR(cents_between(hz, equal_tempered_hz(key, rate, settle, length)), expected,
                TOLERANCE_CENTS)
        << "key " << key;
    // Silence again before the next key.
    ASSERT_TRUE(wait_until(
        [&] {
          const std::size_t now = recorder.frames();
          return now > *onset + settle + length + FRAME && recorder.silent(now - FRAME, now);
        },
        PATIENCE));
  }
  talm.signal(SIGTERM);
  EXPECT_EQ(talm.wait(PATIENCE), std::optional<int>(0)) << testing::read_text_file(output);
  const std::string ports = testing::read_text_file(data.path() / "midi_ports.json");
  EXPECT_NE(ports.find("Talm Synth"), std::string::npos) << ports;
}

}  // namespace
}  // namespace talm
