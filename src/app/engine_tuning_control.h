// The window's tuning control over the running engine, with the undo history
// of the tuning. The analysis of a recording runs where analysis jobs were
// handed over (the window run); without them a request does nothing.
#pragma once

#include "tuning/tuning_history.h"
#include "ui/tuning_control.h"

namespace talm {

class AnalysisJobs;
class TalmStartup;

class EngineTuningControl : public TuningControl {
 public:
  explicit EngineTuningControl(TalmStartup& talm) : talm_(talm) {}

  // [window] The jobs outlive their use here, or are taken back with nullptr.
  void set_analysis_jobs(AnalysisJobs* jobs) { analyses_ = jobs; }

  double a4_hz() const override;
  std::optional<double> set_a4_and_shift(double hz) override;
  Targets current_targets() const override;
  double temperament_cents(int note) const override;
  double frequency_of(int note) const override;
  void apply_targets_realtime(const Targets& targets) override;
  std::optional<Targets> auto_mode_offsets() const override;
  void select_temperament(const std::string& name) override;
  void select_world_temperament(const std::string& name) override;
  void activate_groven_auto() override;
  void activate_harm_min() override;
  void activate_harm_min_total() override;
  void activate_custom_mode() override;
  void reset_custom_intervals() override;
  void temper_intervals_12tet() override;
  bool is_custom_mode() const override;
  std::string mode_name() const override;
  void set_mode_name(const std::string& name) override;
  void refresh_mode_label() override;
  std::optional<std::string> current_tonic() const override;
  void set_tonic(const std::optional<std::string>& tonic) override;
  void recalculate_tonal_center(const std::string& tonic) override;
  void record_tuning_step() override;
  bool undo_tuning() override;
  bool redo_tuning() override;
  bool can_undo_tuning() const override { return history_.can_undo(); }
  bool can_redo_tuning() const override { return history_.can_redo(); }
  LoadedTuning load_tuning_file(const std::filesystem::path& path) override;
  void analyze_file(const std::filesystem::path& path, AnalysisDone on_done) override;

 private:
  // Puts `target` back; false when there was none.
  bool go_to(const std::optional<TuningSnapshot>& target);

  TalmStartup& talm_;
  AnalysisJobs* analyses_ = nullptr;
  TuningHistory history_;
};

}  // namespace talm
