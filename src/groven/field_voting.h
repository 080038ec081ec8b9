// Field voting: every key down votes for the fields its pitch class supports.
// Votes build energy that decays slowly, a released key leaves a lasting
// trace of historical support, and the current field gathers inertia. A field
// is recommended only when it beats the current one by a clear margin.
//
//   GrovenFieldVotingSystem voting;                      // steady clock
//   voting.note_on(60, 80, {PitchField::RF1, PitchField::RF9});
//   if (auto f = voting._evaluate_field_change(allowed, active)) ...
//
// Not thread-safe: the relay system serializes every call. A decided change
// leaves its three-line trace in take_traces() for the caller to print once
// it holds no lock.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "groven/harmony_analyzer.h"
#include "groven/seconds_clock.h"
#include "tuning/pitch_field.h"

namespace talm {

struct FieldVote {
  PitchField field;
  int note_midi = 0;
  double vote_strength = 0.0;
  double timestamp = 0.0;
  double duration_so_far = 0.0;
};

struct FieldEnergy {
  PitchField field;
  double total_energy = 0.0;
  double peak_energy = 0.0;
  double last_update = 0.0;
  std::vector<FieldVote> active_votes;
  double historical_support = 0.0;
};

// The field of the major key with this root (C -> RF1, G -> RF2 ...).
PitchField primary_field_for_root(int pitch_class);

class GrovenFieldVotingSystem {
 public:
  static constexpr double FIELD_CHANGE_THRESHOLD = 1.5;
  static constexpr double ENERGY_DECAY_RATE = 0.02;
  static constexpr double DURATION_WEIGHT_FACTOR = 1.5;
  static constexpr double MIN_FIELD_CHANGE_INTERVAL = 0.3;
  static constexpr double CONFIDENCE_MULTIPLIER_MAX = 2.0;
  static constexpr double INERTIA_BUILDUP_RATE = 0.05;
  static constexpr double INERTIA_DECAY_RATE = 0.02;
  static constexpr double MAX_INERTIA = 2.0;

  explicit GrovenFieldVotingSystem(SecondsClock clock = steady_seconds);

  void note_on(int note_midi, int velocity, std::span<const PitchField> supporting_fields);
  void note_off(int note_midi);
  void set_harmonic_context(const HarmonicContext& context) { current_harmonic_context_ = context; }

  // The field to change to, or none. `allowed_fields` limits the candidates
  // (none: all twelve); `current_active_field` becomes the current field
  // first. A recommendation moves the current field and stamps the change.
  // On equal scores the candidate listed first wins.
  std::optional<PitchField> _evaluate_field_change(
      std::optional<std::span<const PitchField>> allowed_fields = std::nullopt,
      std::optional<PitchField> current_active_field = std::nullopt);

  double _calculate_vote_strength(int note_midi, int velocity, PitchField field) const;
  double _get_total_field_score(std::optional<PitchField> field) const;
  void _update_field_energies();

  const FieldEnergy& energy(PitchField field) const { return field_energies_[slot(field)]; }
  double inertia(PitchField field) const { return field_inertia_[slot(field)]; }
  std::optional<PitchField> current_field() const { return current_field_; }
  double last_field_change_time() const { return last_field_change_time_; }
  const std::optional<HarmonicContext>& current_harmonic_context() const {
    return current_harmonic_context_;
  }

  // The traces of the changes decided since the last call, oldest first.
  std::vector<std::string> take_traces();

 private:
  static std::size_t slot(PitchField f) { return static_cast<std::size_t>(field_number(f) - 1); }
  std::string trace(std::optional<PitchField> old_field, PitchField new_field,
                    std::optional<std::span<const PitchField>> allowed,
                    std::span<const PitchField> candidates) const;
  void remove_listed_vote(const FieldVote& vote);

  SecondsClock clock_;
  std::array<FieldEnergy, 12> field_energies_;
  // Per MIDI note the votes of its last note-on (at most two).
  struct KeyVotes {
    std::array<FieldVote, 2> votes{};
    std::size_t count = 0;
  };
  std::array<KeyVotes, 128> active_votes_{};
  std::optional<PitchField> current_field_;
  double last_field_change_time_ = 0.0;
  std::array<double, 12> field_inertia_{};
  std::optional<HarmonicContext> current_harmonic_context_;
  std::vector<std::string> traces_;
};

}  // namespace talm
