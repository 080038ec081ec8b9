/*
 * Analyses recordings on one thread per request and puts the resulting temperament into the
 * engine. A finished profile is wrapped in a task that goes to the window thread if a runner was
 * given, and otherwise runs on the job thread. The job list, the stop flag and the last file name
 * share one lock, while a single cancel flag reaches every running analysis.
 */
#include "app/analysis_jobs.h"

#include <cmath>
#include <vector>

#include "base/log.h"
#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/mode_activation.h"
#include "engine/mode_label.h"
#include "i18n/messages.h"
#include "tuning/tuning_catalogue.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "AnalysisProfile";

}  // namespace

void apply_temper_profile_to_runtime(Engine& engine, const TemperamentProfile& profile, Gui* gui,
                                     const std::string& source_file) {
  const std::string tonic = engine.state.get_current_tonic().value_or("C");
  // The targets make the tonic sound at its equal-tempered pitch from A4, so
  // A4 moves by the tonic's own measured offset.
  const auto tonic_offset = profile.offsets_by_class.find(tonic);
  // With an estimate of 440 Hz and a tonic offset of 10 cents, this gives 440 * 2^(10/1200), about
  // 442.55 Hz. A tonic without a measured offset counts as 0 and leaves the estimate unchanged.
  const double a4 =
      profile.a4_hz_est *
      std::exp2((tonic_offset == profile.offsets_by_class.end() ? 0.0 : tonic_offset->second) /
                1200.0);
  set_a4_and_shift(engine, a4);

  const TuningTargets targets = build_custom_targets_from_offsets(profile.offsets_by_class, tonic);
  engine.tuning.set_analyzed_tuning(profile.offsets_by_class, source_file);
  engine.tuning.set_loaded_preset_name(std::nullopt);
  engine.tuning.set_custom_targets(std::vector<double>(targets.begin(), targets.end()));
  engine.tuning.set_reference_targets(targets);
  engine.tuning.set_custom_mode(true);
  engine.state.set_current_tonic(tonic);
  engine.state.set_hyper_tuning_mode(false);
  engine.state.set_hyper_tuning_total(false);
  engine.FLUX_ENABLED = false;
  engine.window_flux_switch = false;
  set_mode_name(engine, CUSTOM_MODE_NAME, gui);

  if (gui != nullptr) gui->post(Event::of(EventKind::tonic));

  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    try {
      strategy->set_a4(engine.tuning.get_a4_hz());
      strategy->set_tonic(tonic);
      std::vector<double> offsets;
      // Targets are cents by index, so a target of 702 at index 7 becomes an offset of 2.
      for (std::size_t i = 0; i < targets.size(); ++i)
        offsets.push_back(targets[i] - 100.0 * static_cast<double>(i));
      strategy->activate_custom(offsets);
    } catch (const std::exception& e) {
      // The engine already holds the new tuning here, so a failure in the strategy is only logged.
      log_warning(
          COMPONENT,
          std::string("Kunne ikkje synkronisere analysert profil med tuning_manager: ") + e.what());
    }
  }
  log_info(COMPONENT, "Analysed temperament applied",
           {{"file", source_file}, {"a4_hz", engine.tuning.get_a4_hz()}, {"tonic", tonic}});
}

AnalysisJobs::AnalysisJobs(Engine& engine, RunOnWindowThread run_on_window_thread)
    : engine_(engine), run_on_window_thread_(std::move(run_on_window_thread)) {}

AnalysisJobs::~AnalysisJobs() {
  stop();
}

void AnalysisJobs::analyze_file_async(const std::filesystem::path& path, Done on_done) {
  // Held until the job is in the list, so stop() either finds the job to join or has already made
  // this call return.
  std::lock_guard lock(lock_);
  if (stopped_) return;
  reap_finished();
  auto job = std::make_unique<Job>();
  Job* raw = job.get();
  job->thread = std::thread([this, path, on_done = std::move(on_done), raw]() mutable {
    run(path, std::move(on_done), raw);
  });
  jobs_.push_back(std::move(job));
}

void AnalysisJobs::run(const std::filesystem::path& path, Done on_done, Job* job) {
  try {
    TemperamentProfile profile = AudioTemperAnalyzer().analyze_file(path, std::nullopt, &cancel_);
    const std::string base = path.filename().string();
    {
      std::lock_guard lock(lock_);
      last_file_ = base;
    }
    // Captures the engine but not this object, so a queued task may outlive the jobs object but
    // not the engine.
    Task apply = [&engine = engine_, profile = std::move(profile), base, path,
                  on_done = std::move(on_done)] {
      apply_temper_profile_to_runtime(engine, profile, engine.gui.load(), base);
      if (on_done) on_done(profile, path);
    };
    if (run_on_window_thread_) {
      run_on_window_thread_(std::move(apply));
    } else {
      // An exception from a task run here reaches the handlers below and is reported as a failed
      // analysis.
      apply();
    }
  } catch (const AnalysisCancelled&) {
    log_info(COMPONENT, "Analysis cancelled", {{"file", path.string()}});
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "Analysis failed", &e);
    engine_.post(
        Event::with_text(EventKind::analysis_done, tr("analysis_failed", {{"error", e.what()}})));
  }
  job->finished = true;
}

// The caller must hold lock_. A finished job has only its return left, so the join is brief, and
// it must precede the erase because destroying a joinable thread terminates the program.
void AnalysisJobs::reap_finished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

void AnalysisJobs::stop() {
  std::vector<std::unique_ptr<Job>> jobs;
  {
    std::lock_guard lock(lock_);
    stopped_ = true;
    // The jobs are taken out so that joining happens without the lock; run() needs it to store the
    // file name, and would deadlock otherwise. A second call finds an empty list.
    jobs.swap(jobs_);
  }
  cancel_ = true;
  for (auto& job : jobs) {
    if (job->thread.joinable()) job->thread.join();
  }
}

std::optional<std::string> AnalysisJobs::last_analyzed_file() const {
  std::lock_guard lock(lock_);
  return last_file_;
}

}  // namespace talm
