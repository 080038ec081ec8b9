/*
 * Checks that a temperament measured from a recording ends up in the engine, first by applying a
 * profile directly and then through the background jobs. Recordings are rendered by the test
 * helpers, so the true pitch of each key is known. In the second test the job's result is handed
 * over as a task that the test runs itself, which separates what happens in the background from
 * what happens on the window thread.
 */
#include "app/analysis_jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "audio/test_recordings.h"
#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/mode_label.h"
#include "i18n/messages.h"
#include "support/test_support.h"
#include "support/wait.h"
#include "tuning/tuning_state.h"

namespace talm {
namespace {

using testing::Recording;
using testing::recording_hz;
using testing::render;
using testing::werckmeister_at_435;
using testing::write_sound_file;

// Applying makes the recording playable: every key then sounds at the pitch
// it had in the recording, whatever the tonic in force.
TEST(ApplyTemperProfile, EveryKeyThenSoundsAsRecorded) {
  const Recording r = werckmeister_at_435();
  const auto p = AudioTemperAnalyzer().analyze_samples(render(r), r.sample_rate);
  // Run without a tonic and with E, since the tonic must not shift the sounding pitches. Without
  // one, the engine is expected to report C afterwards.
  for (const std::optional<std::string>& tonic : {std::optional<std::string>{}, {"E"}}) {
    SCOPED_TRACE(tonic.value_or("no tonic"));
    testing::EngineRig rig;
    rig.engine->state.set_current_tonic(tonic);
    // Glides and hyper tuning are switched on first so that finding them off below shows that
    // applying the profile did it. The events are taken so that the single tonic event counted
    // later comes from applying.
    rig.engine->FLUX_ENABLED = true;
    rig.engine->state.set_hyper_tuning_mode(true);
    rig.gui.take_events();
    apply_temper_profile_to_runtime(*rig.engine, p, &rig.gui, "organ.wav");

    Engine& engine = *rig.engine;
    EXPECT_EQ(engine.state.get_current_tonic(), tonic.value_or("C"));
    EXPECT_TRUE(engine.tuning.is_custom_mode());
    EXPECT_TRUE(engine.tuning.is_analyzed_active());
    EXPECT_EQ(engine.tuning.get_analyzed_filename(), "organ.wav");
    EXPECT_EQ(engine.tuning.get_mode_name(), CUSTOM_MODE_NAME);
    EXPECT_FALSE(engine.FLUX_ENABLED.load());
    EXPECT_FALSE(engine.state.hyper_tuning_mode());
    EXPECT_EQ(rig.gui.events_of(EventKind::tonic).size(), 1u);
    for (int note = r.first_note; note <= r.last_note; ++note) {
      // The frequency ratio is turned into cents, 1200 to the octave. Half a cent is about 0.13 Hz
      // at 440 Hz.
      EXPECT_NEAR(1200.0 * std::log2(ref_freq_for_midi(engine, note) / recording_hz(r, note)), 0.0,
                  0.5)
          << note;
    }
  }
}

TEST(AnalysisJobs, AppliesOnSuccessPostsAFailureAndCancelsAtStop) {
  testing::TempDir folder;
  const Recording r = werckmeister_at_435();
  const auto good = folder.path() / "good.wav";
  write_sound_file(good, render(r), 1, r.sample_rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

  testing::EngineRig rig;
  // The tasks are pushed from a job's thread while the test polls the list, so both sides take the
  // lock. The list is declared outside the inner block because it is read after the jobs object is
  // gone.
  std::mutex lock;
  std::vector<AnalysisJobs::Task>
      window_tasks;  // run by the test, standing in for the window thread
  int done = 0;
  {
    AnalysisJobs jobs(*rig.engine, [&](AnalysisJobs::Task task) {
      std::lock_guard guard(lock);
      window_tasks.push_back(std::move(task));
    });
    jobs.analyze_file_async(good, [&](const TemperamentProfile&, const auto&) { ++done; });
    jobs.analyze_file_async(folder.path() / "missing.wav");
    // The two jobs report differently: success posts a task, failure posts an analysis_done event.
    // Waiting for both makes the order in which they finish irrelevant.
    ASSERT_TRUE(testing::wait_until([&] {
      std::lock_guard guard(lock);
      return window_tasks.size() == 1 && !rig.gui.events_of(EventKind::analysis_done).empty();
    }));
    EXPECT_EQ(rig.engine->tuning.get_a4_hz(), 440.0);  // nothing applied off the window thread
    window_tasks.front()();
    EXPECT_EQ(done, 1);
    EXPECT_NEAR(rig.engine->tuning.get_a4_hz(), 435.0, 0.1);
    EXPECT_EQ(jobs.last_analyzed_file(), "good.wav");
    const auto failed = rig.gui.events_of(EventKind::analysis_done);
    // rfind with position 0 tests for a prefix. The empty error leaves just the wording expected
    // before the detail.
    EXPECT_EQ(failed.front().text.rfind(tr("analysis_failed", {{"error", ""}}), 0), 0u)
        << failed.front().text;

    // A long analysis at shutdown: cancelled, joined, nothing applied.
    Recording longer = r;
    // Two seconds per note give the analysis enough work to be under way when stop() arrives.
    longer.seconds_per_note = 2.0;
    write_sound_file(folder.path() / "long.wav", render(longer), 1, r.sample_rate,
                     SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    jobs.analyze_file_async(folder.path() / "long.wav");
    jobs.stop();
  }
  // The one task is the first job's, which was run but not removed. The cancelled analysis has
  // added none, even after the jobs object was destroyed.
  EXPECT_EQ(window_tasks.size(), 1u);
}

}  // namespace
}  // namespace talm
