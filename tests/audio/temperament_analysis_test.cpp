/*
 * Analyses rendered recordings whose tuning is known and compares the reported A4, class offsets
 * and targets with that truth, through sound files as well as straight from samples. The render
 * helper makes the sound, and truth_offset gives the deviation each class should show;
 * expect_recovers joins these checks for the file formats. Further tests move the whole pitch, ask
 * for a tonic, and feed input that must fail. The last one checks the note boundary and the
 * weighted median with no recording at all.
 */
#include "audio/temperament_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "audio/audio_file.h"
#include "i18n/messages.h"
#include "support/temp_dir.h"
#include "test_recordings.h"
#include "tuning/note_names.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

using testing::Recording;
using testing::recording_hz;
using testing::render;
using testing::werckmeister_at_435;
using testing::write_sound_file;

// The deviation of each class from equal temperament at the recording's A4.
double truth_offset(const Recording& r, int pc) {
  return r.targets[pc] - 100.0 * pc;
}

// Expects every class to be played, since at() throws for a name the profile lacks, and r.a4_hz to
// be the equal-tempered reference: the A key itself sounds moved by its own target.
void expect_recovers(const TemperamentProfile& p, const Recording& r) {
  EXPECT_NEAR(p.a4_hz_est, r.a4_hz, 0.1);
  for (int pc = 0; pc < 12; ++pc) {
    const std::string name(note_names[static_cast<std::size_t>(pc)]);
    EXPECT_NEAR(p.offsets_by_class.at(name), truth_offset(r, pc), 0.5) << name;
    EXPECT_GT(p.counts_by_class.at(name), 0) << name;
  }
  ASSERT_TRUE(p.custom_targets.has_value());
  // Without a tonic the targets stand on the most used class.
  const int tonic = *note_index(p.most_used_tone);
  for (int i = 0; i < 12; ++i) {
    // Degree i over the tonic is class (tonic + i) % 12; with tonic D (2), i = 10 wraps to C (0).
    // Subtracting the tonic's own offset makes degree 0 exactly 0.
    const double expected = 100.0 * i + truth_offset(r, (tonic + i) % 12) - truth_offset(r, tonic);
    EXPECT_NEAR((*p.custom_targets)[i], expected, 0.5) << i;
  }
  EXPECT_GT(p.coverage, 0.8);
}

class TemperamentAnalysis : public ::testing::Test {
 protected:
  std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }
  testing::TempDir folder_;
};

TEST_F(TemperamentAnalysis, RecoversWerckmeisterAt435FromEveryFileFormat) {
  const Recording mono44 = werckmeister_at_435();
  Recording mono48 = mono44;
  mono48.sample_rate = 48000.0;
  const auto x44 = render(mono44);
  const auto x48 = render(mono48);
  // Stereo: the same tone with a different noise on each side, interleaved.
  const auto other = render(mono44, 2);
  std::vector<float> stereo;
  for (std::size_t i = 0; i < x44.size(); ++i) {
    stereo.push_back(x44[i]);
    stereo.push_back(other[i]);
  }
  struct Case {
    const char* name;
    const std::vector<float>* frames;
    int channels;
    const Recording* recording;
    int format;
  };
  const Case cases[] = {
      {"pcm16.wav", &x44, 1, &mono44, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"pcm24.wav", &x44, 1, &mono44, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"float.wav", &x44, 1, &mono44, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"stereo.wav", &stereo, 2, &mono44, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"rate48k.wav", &x48, 1, &mono48, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"lossless.flac", &x44, 1, &mono44, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_sound_file(file(c.name), *c.frames, c.channels, c.recording->sample_rate, c.format);
    expect_recovers(analyze_file(file(c.name)), *c.recording);
  }
}

TEST_F(TemperamentAnalysis, ReadsTheDeviationsOfWholeRecordingsAgainstTheirNotes) {
  struct Case {
    const char* what;
    double a4_hz;
    double expected_a4;
    int class_shift;  // how many classes lower every frame is counted
  };
  // A shift of 30 cents stays within each key's own class and shows up in A4, while 100 cents
  // makes C sound as B at 440 Hz and leaves A4 unmoved.
  const Case cases[] = {
      {"equal temperament at 440", 440.0, 440.0, 0},
      {"30 cents low", 440.0 * std::exp2(-30.0 / 1200.0), 440.0 * std::exp2(-30.0 / 1200.0), 0},
      {"a semitone low: every key one class lower", 440.0 * std::exp2(-100.0 / 1200.0), 440.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r;
    r.a4_hz = c.a4_hz;
    r.first_note = 60;
    r.last_note = 71;
    r.seconds_per_note = 0.2;  // one octave, each class once
    // The tonic: a longer C, so that C has the most frames.
    auto x = render(r);
    Recording c_only = r;
    // Note 48 is class 0 like 60, so C sounds for 0.4 s against 0.2 s for the others.
    c_only.first_note = c_only.last_note = 48;
    const auto tonic = render(c_only);
    x.insert(x.end(), tonic.begin(), tonic.end());
    const auto p = AudioTemperAnalyzer().analyze_samples(x, r.sample_rate, std::nullopt, nullptr);
    EXPECT_NEAR(p.a4_hz_est, c.expected_a4, 0.05);
    EXPECT_NEAR(p.global_offset_cents, 1200.0 * std::log2(c.expected_a4 / 440.0), 0.1);
    for (const auto& [name, offset] : p.offsets_by_class) EXPECT_NEAR(offset, 0.0, 0.1) << name;
    EXPECT_EQ(p.most_used_tone, c.class_shift == 0 ? "C" : "B");
  }
}

TEST_F(TemperamentAnalysis, TargetsStandOnTheTonicAskedFor) {
  const Recording r = werckmeister_at_435();
  const auto p = AudioTemperAnalyzer().analyze_samples(render(r), r.sample_rate, "D", nullptr);
  ASSERT_TRUE(p.custom_targets.has_value());
  for (int i = 0; i < 12; ++i) {
    const int pc = (2 + i) % 12;
    const double expected = 100.0 * i + truth_offset(r, pc) - truth_offset(r, 2);
    EXPECT_NEAR((*p.custom_targets)[i], expected, 0.5) << i;
  }
  EXPECT_EQ(p.reference_tone, "D");
  // The tonic is the zero point of the offsets, hence the far tighter tolerance.
  EXPECT_NEAR(p.offsets_by_class.at("D"), 0.0, 1e-9);
  // A4 is then where D sounds at its equal-tempered pitch.
  EXPECT_NEAR(p.a4_hz_est, 435.0 * std::exp2(truth_offset(r, 2) / 1200.0), 0.1);
}

TEST_F(TemperamentAnalysis, FailsClearlyOnWhatItCannotUse) {
  // Looked up by key, so the check follows whatever text the message has.
  const std::string no_pitch = _("analysis_no_pitch_found");
  Recording r;
  r.seconds_per_note = 4000.0 / 44100.0;  // shorter than one frame
  r.first_note = r.last_note = 69;
  write_sound_file(file("short.wav"), render(r), 1, 44100.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  write_sound_file(file("silent.wav"), std::vector<float>(44100, 0.0f), 1, 44100.0,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Starts with the four letters of a WAV header, so it is the rest that has to be refused. The
  // temporary stream closes at the end of the statement, before the file is read.
  std::ofstream(file("text.wav")) << "RIFF, but not really a wave file";
  std::ofstream(file("empty.wav"));

  struct Case {
    std::string name;
    std::string message_part;
  };
  // Readable sound without a usable tone must say that no pitch was found; a file that cannot be
  // read must be named. Nothing writes missing.wav.
  const Case cases[] = {
      {"short.wav", no_pitch},    {"silent.wav", no_pitch},       {"text.wav", "text.wav"},
      {"empty.wav", "empty.wav"}, {"missing.wav", "missing.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      analyze_file(file(c.name));
      // Records the failure without throwing, so the handler below does not swallow it.
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(AnalysisNotes, APitchUpTo60CentsSharpKeepsItsLowerNote) {
  const auto hz = [](int note, double cents) {
    return 440.0 * std::exp2((note - 69) / 12.0 + cents / 1200.0);
  };
  EXPECT_EQ(analysis_note_of(440.0), 69);
  // 30 cents flat is 70 above G#, past the 60-cent limit, so the note stays A.
  EXPECT_EQ(analysis_note_of(hz(69, -30)), 69);
  EXPECT_EQ(analysis_note_of(hz(69, -45)), 68);  // G#4 at +55
  EXPECT_EQ(analysis_note_of(hz(69, 59.9)), 69);
  EXPECT_EQ(analysis_note_of(hz(69, 61)), 70);
  const std::vector<double> values = {1.0, 2.0, 10.0};
  // The first weight, 1.0, already passes half of 1.4; with equal weights the running sum passes
  // half of 0.6 at the second value.
  EXPECT_DOUBLE_EQ(weighted_median(values, std::vector<double>{1.0, 0.2, 0.2}), 1.0);
  EXPECT_DOUBLE_EQ(weighted_median(values, std::vector<double>{0.2, 0.2, 0.2}), 2.0);
}

}  // namespace
}  // namespace talm
