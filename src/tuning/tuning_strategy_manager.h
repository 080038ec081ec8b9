// Holds the one current tuning strategy and keeps it in step with the
// program: the mode activations switch it, the tonic and A4 operations pass
// their values on, and the MIDI worker reports every note that starts and
// ends. In return it answers what pitch the current strategy gives a note;
// the automatic modes use that for the tuner's grid and the reference notes.
// The notes the engine plays never come from here.
//
//   TuningStrategyManager manager(440.0, [&] { return relay_field_name(); });
//   manager.activate_groven("C-major");
//   double hz = manager.get_frequency_for_midi(64);
//
// Threads: note_on/note_off come from the MIDI worker and take no lock (the
// sounding classes are one atomic bit set). Everything else may come from
// any thread; each call holds the manager's lock for its whole question or
// switch, so an answer uses one strategy throughout and no strategy is ever
// used by two threads at once. The change callback and the field source
// run with that lock released.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tuning/strategies/tuning_context.h"
#include "tuning/strategies/tuning_profile.h"
#include "tuning/strategies/tuning_strategy.h"
#include "tuning/strategy_manager_link.h"

namespace talm {

class TuningStrategyManager : public StrategyManagerLink {
 public:
  using StrategyChanged = std::function<void(const std::string& mode)>;
  // The pitch-field name ("C-dur" ...) of the relay system's active field,
  // or none when there is no relay system or no active field.
  using ActiveFieldSource = std::function<std::optional<std::string>()>;

  // [window] Built by start-up; every call below is [any] but note_on/note_off.
  explicit TuningStrategyManager(double initial_a4 = 440.0, ActiveFieldSource active_field = {});
  TuningStrategyManager(const TuningStrategyManager&) = delete;
  TuningStrategyManager& operator=(const TuningStrategyManager&) = delete;

  // [any] Called with the new mode name after most switches (not activate_custom).
  void set_on_strategy_changed(StrategyChanged callback);

  // [any] Strategy switches, each made with the manager's A4. Those that throw
  // leave the previous strategy in place.
  void activate_groven(const std::string& pitch_field = "C-major") override;
  void activate_consonance(const std::string& strictness = "mild") override;
  void activate_temperament(const std::string& name) override;
  void activate_equal_temperament() override;
  void activate_just_intonation();
  // [any] Offsets from equal temperament by pitch class; the mode name stays and no
  // callback is made. Throws std::invalid_argument for other than twelve.
  void activate_custom(const std::vector<double>& offsets) override;
  void activate_custom_profile(const TuningProfile& profile);

  // [any] Stored and passed to the current strategy.
  void set_a4(double hz) override;
  // [any] None clears it; a name outside the twelve throws std::invalid_argument
  // and changes nothing.
  void set_tonic(const std::optional<std::string>& tonic) override;

  // [rt] Sounding pitch classes. A release removes the class even when another
  // key of it still sounds.
  void note_on(int midi_note) override;
  void note_off(int midi_note) override;
  // [any] Forgets every sounding class.
  void clear_active_notes();

  // [any] A4 x 2^((m - 69) / 12) shifted by the strategy's offset for m. A strategy
  // that fails answers equal temperament.
  double get_frequency_for_midi(int midi_note) override;
  double get_offset_cents(int midi_note);

  // [any] Copies under the manager's lock.
  std::string get_current_mode() const;
  double get_a4() const;
  std::optional<std::string> get_current_tonic() const;
  std::optional<TuningProfile> get_current_profile() const;
  // [any] The question a strategy is asked now (active classes, tonic, field).
  TuningContext current_context() const;

 private:
  // Installs `strategy` (and `mode` when given); callback outside the lock.
  void switch_to(std::unique_ptr<TuningStrategy> strategy, const std::optional<std::string>& mode,
                 bool notify);
  double offset_locked(int midi_note, const TuningContext& context);
  // The relay's field is read before the lock is taken (it has a lock of its own).
  std::optional<std::string> read_active_field() const;
  TuningContext context_locked(std::optional<std::string> relay_field) const;

  mutable std::mutex mutex_;  // strategy_, mode_, a4_hz_, tonic_, and every call into strategy_
  std::unique_ptr<TuningStrategy> strategy_;
  std::string mode_ = "12-TET";
  double a4_hz_;
  std::optional<int> tonic_;

  std::atomic<std::uint16_t> active_classes_{0};  // bit c: pitch class c sounds

  const ActiveFieldSource active_field_;
  std::mutex callback_mutex_;
  StrategyChanged on_changed_;
};

}  // namespace talm
