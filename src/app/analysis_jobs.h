// Making a measured temperament the running tuning, and the background
// analyses that measure it.
//
//   AnalysisJobs jobs(engine, run_on_window_thread);
//   jobs.analyze_file_async("organ.wav", [](const TemperamentProfile& p, const auto& path) {...});
//   ...
//   jobs.stop();  // at shutdown: cancels what still runs and joins it
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/temperament_analysis.h"

namespace talm {

class Engine;
class Gui;

// [window] On the window thread (or wherever the caller stands in for it): A4 from the
// profile (so that the tonic class sounds at its measured pitch), the
// analysed tuning active under "Eigendefinert" with its file name, targets
// rebuilt from the class offsets on the current tonic (C when there is none,
// which then becomes the tonic), consonance and glides off, "tonic" posted.
void apply_temper_profile_to_runtime(Engine& engine, const TemperamentProfile& profile, Gui* gui,
                                     const std::string& source_file);

class AnalysisJobs {
 public:
  using Done =
      std::function<void(const TemperamentProfile& profile, const std::filesystem::path& path)>;
  using Task = std::function<void()>;
  // Runs a task on the window thread; empty: the task runs on the analysis
  // thread itself.
  using RunOnWindowThread = std::function<void(Task)>;

  // [window] Owned by the window's run; stop() before the engine goes.
  explicit AnalysisJobs(Engine& engine, RunOnWindowThread run_on_window_thread = {});
  ~AnalysisJobs();
  AnalysisJobs(const AnalysisJobs&) = delete;
  AnalysisJobs& operator=(const AnalysisJobs&) = delete;

  // [window] Starts the analysis on a thread of its own and returns at once. On
  // success the profile is applied and `on_done` called (on the window
  // thread); on failure ("analysis_done", "Analyse feila: " + why) is posted
  // and the tuning stays as it was. Ignored once stopped.
  void analyze_file_async(const std::filesystem::path& path, Done on_done = {});

  // [window] Cancels the analyses still running and joins every thread.
  void stop();

  // [any] The base name of the last file analysed successfully.
  std::optional<std::string> last_analyzed_file() const;

 private:
  struct Job {
    std::thread thread;
    std::atomic<bool> finished{false};
  };
  void run(const std::filesystem::path& path, Done on_done, Job* job);
  void reap_finished();  // with lock_ held

  Engine& engine_;
  RunOnWindowThread run_on_window_thread_;
  std::atomic<bool> cancel_{false};
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::optional<std::string> last_file_;
  bool stopped_ = false;
};

}  // namespace talm
