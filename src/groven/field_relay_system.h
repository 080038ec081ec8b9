// The field relay system: decides which of the twelve pitch fields is active
// from the keys being played, modelled on the relay selector of a retuning
// organ. Every pitch class is wired to two fields (its R-group); field voting
// and the harmony analysis pick a field, released keys may force the nearest
// supporting one, and a change passes through a 50 ms preselection before it
// takes effect. A tonic locks the choice to the tonic's three fields.
//
//   FieldRelaySystem relay;                       // steady clock
//   relay.set_on_field_change([](auto old_field, PitchField now) { ... });
//   relay.note_on(60, relay.now());
//   relay.update(relay.now());
//   const auto field = relay.get_active_field();
//
// Thread safety: every public operation is atomic (one lock for its whole
// duration). The field-change callback, the variant-cache reset and the
// voting trace run after that lock is released, on the thread whose call
// completed the change; they may call back into the relay system.
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "groven/field_voting.h"
#include "groven/harmony_analyzer.h"
#include "groven/seconds_clock.h"
#include "tuning/pitch_field.h"

namespace talm {

enum class PitchClass { C, CSHARP, D, DSHARP, E, F, FSHARP, G, GSHARP, A, ASHARP, B };

// The two fields a pitch class is wired to (primary first).
std::array<PitchField, 2> r_group_fields(int pitch_class);

struct RelayState {
  bool energized = false;
  bool hold_active = false;
  double activation_time = 0.0;
};

// The note names allowed each variant by the active field (Sm, Z, Sh).
struct VariantNoteSets {
  std::set<std::string> sm_notes;
  std::set<std::string> z_notes;
  std::set<std::string> sh_notes;
};

// Everything the model holds, copied at one moment (tests, diagnostics).
struct RelaySnapshot {
  std::optional<PitchField> active_field;
  std::optional<PitchField> preselected_field;
  std::optional<std::pair<PitchField, double>> pending_field_change;
  bool tonic_locked = false;
  std::optional<std::vector<PitchField>> allowed_fields;
  std::array<RelayState, 12> rf_relays{};  // by field number - 1
  RelayState th_relay, sm_relay, sh_relay, pi_relay, z_relay, py_relay;
  bool l_bus_active = false;
  bool o_bus_active = false;
  bool needs_field_evaluation = false;
  bool needs_compensation_check = false;
  bool analog_glide_active = false;
  double analog_glide_start_time = 0.0;
  double analog_glide_duration = 0.0;
  std::optional<PitchField> analog_glide_from_field;
  std::optional<PitchField> analog_glide_to_field;
};

class FieldRelaySystem {
 public:
  static constexpr double SH_DELAY = 0.05;
  static constexpr double SM_HOLD_TIME = 0.3;
  static constexpr double Z_LOCK_TIME = 0.12;
  static constexpr double GRACE_PERIOD = 0.3;
  static constexpr int MAX_KEYS_FOR_VOTED_CHANGE = 16;
  static constexpr double MIN_TIME_AFTER_NOTE_OFF = 0.1;
  static constexpr int VOTE_VELOCITY = 80;

  using FieldChangeCallback =
      std::function<void(std::optional<PitchField> old_field, PitchField new_field)>;

  // [window] Built by start-up; every public operation below takes the one lock.
  explicit FieldRelaySystem(SecondsClock clock = steady_seconds);
  FieldRelaySystem(const FieldRelaySystem&) = delete;
  FieldRelaySystem& operator=(const FieldRelaySystem&) = delete;

  // [any] The time on the relay system's clock; callers pass it to the operations.
  double now() const { return clock_(); }

  // [rt] A key of the Groven path went down; returns the active field.
  std::optional<PitchField> note_on(int midi_note, double current_time);
  // [rt] A key went up (any mode).
  void note_off(int midi_note, double current_time);
  // [rt] Advances the model: every 10 ms, and after every Groven note-on.
  void update(double current_time);

  // [any] The field in force, or none.
  std::optional<PitchField> get_active_field() const;
  // [any] Direct assignment (tonic handling): no delay, no callback, no cache
  // reset. Returns the field active before.
  std::optional<PitchField> set_active_field(PitchField field);
  static std::string_view get_field_name(PitchField field) { return field_display_name(field); }

  // [any] The note names each variant may take under the active field.
  VariantNoteSets get_allowed_variants_from_field() const;
  // [any] Note names of the keys down.
  std::set<std::string> get_active_pitch_classes() const;

  // [any] Locks the choice to the tonic's three fields; the tonic's own field
  // becomes active at once when the active one is outside them. False (and
  // nothing changes) for a name that is not one of the twelve.
  bool set_tonic_lock(std::string_view tonic_name);
  void clear_tonic_lock();
  bool is_tonic_locked() const;
  std::optional<std::vector<PitchField>> get_allowed_fields() const;

  // [any] Called after a completed change to another field.
  void set_on_field_change(FieldChangeCallback callback);
  // [any] Runs the field-change callback, if any, with this lock not held (for
  // the tonic handling's direct assignment).
  void notify_field_change(std::optional<PitchField> old_field, PitchField new_field) const;
  // [any] Resets the Groven variant cache; run after every completed change.
  void set_variant_cache_reset(std::function<void()> reset);
  // [any] The program's current tonic (pitch class), which narrows compensation
  // when no tonic lock is set. Must not call into the relay system.
  void set_program_tonic(std::function<std::optional<int>()> tonic);
  // [any] Receives each voting trace (three lines) besides the log; set when Talm
  // has a console.
  void set_trace_output(std::function<void(const std::string&)> output);

  // [rt] Whether `update` has anything to do as time passes: keys down, a change
  // pending, a field glide or the Z relay running. Without, updates are
  // no-ops until the next note-on.
  bool has_timed_work() const;
  // [any] Called after every note-on, with the lock released (wakes the idle
  // timing thread).
  void set_activity_hook(std::function<void()> hook);

  // [any] Every value of the model, copied under its lock.
  RelaySnapshot snapshot() const;
  // [any] The voting scores of the twelve fields (diagnostics, tests).
  std::array<double, 12> field_scores() const;

 private:
  // What an operation leaves to be done once the lock is released.
  struct Deferred {
    std::optional<std::pair<std::optional<PitchField>, PitchField>> change;
    std::vector<std::string> warnings;
    std::vector<std::string> traces;
    FieldChangeCallback callback;
    std::function<void()> reset_cache;
    std::function<void(const std::string&)> trace_output;
  };
  void collect(Deferred& deferred);
  static void run(Deferred& deferred);

  void update_locked(double t, Deferred& deferred);
  void evaluate_locked(double t, bool z_locked, Deferred& deferred, bool& stop);
  void compensate_locked(double t, Deferred& deferred);
  void initiate_change(PitchField field, double t, Deferred& deferred);
  void complete_change(PitchField field, double t, Deferred& deferred);
  // Drops a change still waiting for its preselection when the tonic lock no
  // longer allows its field: relays and all, as if it had never begun.
  void cancel_disallowed_pending_change_locked();
  PitchClassMask active_classes() const;
  bool field_allowed(PitchField field) const;

  SecondsClock clock_;
  mutable std::mutex mutex_;

  std::array<RelayState, 12> rf_relays_{};
  std::optional<PitchField> active_field_;
  std::optional<PitchField> preselected_field_;
  bool tonic_locked_ = false;
  std::optional<std::array<PitchField, 3>> allowed_fields_;
  RelayState th_relay_, sm_relay_, sh_relay_, pi_relay_, z_relay_, py_relay_;
  bool l_bus_active_ = false;
  bool o_bus_active_ = false;
  GrovenHarmonyAnalyzer harmony_analyzer_;
  GrovenFieldVotingSystem field_voting_system_;
  std::bitset<128> keys_down_;
  std::array<int, 12> keys_down_by_class_{};
  int keys_down_count_ = 0;
  double last_note_time_ = 0.0;
  std::optional<double> last_note_off_time_;
  bool needs_field_evaluation_ = false;
  bool needs_compensation_check_ = false;
  std::optional<std::pair<PitchField, double>> pending_field_change_;
  bool analog_glide_active_ = false;
  double analog_glide_start_time_ = 0.0;
  double analog_glide_duration_ = 0.0;
  std::optional<PitchField> analog_glide_from_field_;
  std::optional<PitchField> analog_glide_to_field_;

  FieldChangeCallback on_field_change_;
  std::function<void()> reset_variant_cache_;
  std::function<std::optional<int>()> program_tonic_;
  std::function<void(const std::string&)> trace_output_;
  std::function<void()> activity_hook_;
};

}  // namespace talm
