/*
 * Turns pressed and released keys into a score per pitch field and recommends another field when
 * it leads clearly. A press adds a weighted vote to the energy of each supporting field; the
 * release takes that vote out and leaves a share of it as history. Both then refresh decay,
 * durations and inertia and run an evaluation over all twelve fields, which can itself move the
 * current field and start the minimum interval. Scores use the durations stored at the last
 * refresh, so energies must be refreshed before an evaluation that should see the time passed.
 */
#include "groven/field_voting.h"

#include <algorithm>

#include "base/numbers.h"
#include "base/pitch.h"

namespace talm {
namespace {

constexpr double ROOT_BOOST = 1.8;
constexpr double DOMINANT_BOOST = 1.8;
constexpr double SUBDOMINANT_BOOST = 1.6;
constexpr double MAX_DURATION_BONUS = 2.0;
// Of the value released with a key, a tenth enters the history and a fifth of that enters the
// score: a value of 1.0 adds 0.02, which does not decay.
constexpr double HISTORY_SHARE = 0.1;
constexpr double HISTORY_WEIGHT = 0.2;
constexpr double MAX_SCORED_DURATION = 5.0;
constexpr double DURATION_SCORE_WEIGHT = 0.1;
constexpr double SHOWN_INERTIA = 0.1;

// The bounds are exclusive: note 47 gets 1.2, note 48 gets 1.1 and note 60 gets 1.0.
double bass_factor(int note) {
  if (note < 48) return 1.2;
  if (note < 60) return 1.1;
  return 1.0;
}

// Field numbers run from 1 to 12, so the remainder is taken before adding one: 3 gives 4, and 12
// wraps to 1.
PitchField next_on_circle(PitchField field) {
  return static_cast<PitchField>(field_number(field) % 12 + 1);
}

std::string field_label(PitchField f) {
  return "RF" + std::to_string(field_number(f));
}

}  // namespace

PitchField primary_field_for_root(int root) {
  // The field of the key on `root`: seven semitones up is one field on.
  const int pc = pitch_class(root);
  // Pitch class 2 gives 14 % 12 + 1 = 3, and pitch class 5 gives 35 % 12 + 1 = 12.
  return static_cast<PitchField>((7 * pc) % 12 + 1);
}

GrovenFieldVotingSystem::GrovenFieldVotingSystem(SecondsClock clock) : clock_(std::move(clock)) {
  const double now = clock_();
  for (PitchField f : ALL_PITCH_FIELDS) {
    FieldEnergy& e = field_energies_[slot(f)];
    // Refreshing finds a field's inertia through this value, so it must agree with the slot.
    e.field = f;
    e.last_update = now;
    e.active_votes.reserve(16);
  }
}

// The factors multiply. Without harmonic context, note 60 at velocity 80 votes 0.5 * 80 / 127 =
// 0.31, and note 40 votes 0.38. A context with confidence 0.5 scales the vote for every field by
// 1.5, while the root and chord boosts favour single fields.
double GrovenFieldVotingSystem::_calculate_vote_strength(int note_midi, int velocity,
                                                         PitchField field) const {
  double harmonic = 1.0;
  double confidence = 1.0;
  double root = 1.0;
  if (const auto& context = current_harmonic_context_) {
    if (context->root_note && field == primary_field_for_root(*context->root_note)) {
      root = ROOT_BOOST;
    }
    confidence = 1.0 + context->confidence * (CONFIDENCE_MULTIPLIER_MAX - 1.0);
    // This boost goes to the field one step on from the current one, so without a current field a
    // dominant chord gives no chord boost.
    if (context->chord_quality == ChordQuality::DOMINANT && current_field_ &&
        field == next_on_circle(*current_field_)) {
      harmonic = DOMINANT_BOOST;
    } else if (context->chord_quality == ChordQuality::SUBDOMINANT && field == PitchField::RF1) {
      harmonic = SUBDOMINANT_BOOST;
    }
  }
  return 0.5 * (velocity / 127.0) * bass_factor(note_midi) * harmonic * confidence * root;
}

void GrovenFieldVotingSystem::note_on(int note_midi, int velocity,
                                      std::span<const PitchField> supporting_fields) {
  if (note_midi < 0 || note_midi > 127) return;
  const double now = clock_();
  KeyVotes& key = active_votes_[static_cast<std::size_t>(note_midi)];
  // A key struck again without a release (held by the pedal, or a stream
  // with a lost note-off): its earlier votes leave the lists. Their energy
  // stays and decays; kept in the lists, they would pile up for good and
  // their duration would count for ever.
  for (std::size_t i = 0; i < key.count; ++i) remove_listed_vote(key.votes[i]);
  key.count = 0;
  for (PitchField f : supporting_fields) {
    if (key.count == key.votes.size()) break;  // a class supports two fields
    const FieldVote vote{f, note_midi, _calculate_vote_strength(note_midi, velocity, f), now, 0.0};
    FieldEnergy& e = field_energies_[slot(f)];
    e.active_votes.push_back(vote);
    e.total_energy += vote.vote_strength;
    e.peak_energy = std::max(e.peak_energy, e.total_energy);
    e.last_update = now;
    key.votes[key.count++] = vote;
  }
  _update_field_energies();
  _evaluate_field_change();
}

void GrovenFieldVotingSystem::note_off(int note_midi) {
  if (note_midi < 0 || note_midi > 127) return;
  KeyVotes& key = active_votes_[static_cast<std::size_t>(note_midi)];
  // A release with no recorded press leaves energies, history and the current field untouched.
  if (key.count == 0) return;
  const double now = clock_();
  for (std::size_t i = 0; i < key.count; ++i) {
    const FieldVote& vote = key.votes[i];
    FieldEnergy& e = field_energies_[slot(vote.field)];
    remove_listed_vote(vote);
    // A key held for 1 s earns a bonus of 1.5, so a vote of 0.4 takes out 1.0 and adds 0.1 to the
    // history. The cap is reached after about 1.33 s. More can be taken out than the press put in,
    // hence the floor at zero.
    const double bonus =
        std::min((now - vote.timestamp) * DURATION_WEIGHT_FACTOR, MAX_DURATION_BONUS);
    const double value = vote.vote_strength * (1.0 + bonus);
    e.total_energy = std::max(0.0, e.total_energy - value);
    e.last_update = now;
    e.historical_support += value * HISTORY_SHARE;
  }
  key.count = 0;
  _update_field_energies();
  _evaluate_field_change();
}

void GrovenFieldVotingSystem::remove_listed_vote(const FieldVote& vote) {
  auto& votes = field_energies_[slot(vote.field)].active_votes;
  // Comparing the times exactly works because the key's copy and the listed copy come from the
  // same vote.
  const auto it = std::find_if(votes.begin(), votes.end(), [&](const auto& v) {
    return v.note_midi == vote.note_midi && v.timestamp == vote.timestamp;
  });
  if (it != votes.end()) votes.erase(it);
}

void GrovenFieldVotingSystem::_update_field_energies() {
  const double now = clock_();
  for (FieldEnergy& e : field_energies_) {
    const double dt = now - e.last_update;
    // Decay is linear and per field, not per vote: 0.02 a second however much energy there is.
    e.total_energy = std::max(0.0, e.total_energy - ENERGY_DECAY_RATE * dt);
    for (FieldVote& vote : e.active_votes) vote.duration_so_far = now - vote.timestamp;
    e.last_update = now;
    double& inertia = field_inertia_[slot(e.field)];
    // Only the current field gains inertia. The full 2.0 takes 40 s to build and 100 s to fade
    // once the field is left.
    if (current_field_ == e.field) {
      inertia = std::min(MAX_INERTIA, inertia + INERTIA_BUILDUP_RATE * dt);
    } else {
      inertia = std::max(0.0, inertia - INERTIA_DECAY_RATE * dt);
    }
  }
}

double GrovenFieldVotingSystem::_get_total_field_score(std::optional<PitchField> field) const {
  if (!field) return 0.0;
  const FieldEnergy& e = field_energies_[slot(*field)];
  double held = 0.0;
  for (const FieldVote& vote : e.active_votes) {
    // Holding adds at most half the vote's strength: 0.4 held for 10 s counts as 0.4 * 5 * 0.1 =
    // 0.2.
    held += vote.vote_strength * std::min(vote.duration_so_far, MAX_SCORED_DURATION) *
            DURATION_SCORE_WEIGHT;
  }
  return e.total_energy + HISTORY_WEIGHT * e.historical_support + held +
         field_inertia_[slot(*field)];
}

std::optional<PitchField> GrovenFieldVotingSystem::_evaluate_field_change(
    std::optional<std::span<const PitchField>> allowed_fields,
    std::optional<PitchField> current_active_field) {
  // Omitting the active field keeps the current one from earlier calls; it does not clear it.
  if (current_active_field) current_field_ = current_active_field;
  const std::span<const PitchField> candidates =
      allowed_fields ? *allowed_fields : std::span<const PitchField>(ALL_PITCH_FIELDS);
  if (candidates.empty()) return std::nullopt;

  PitchField strongest = candidates.front();
  double strongest_score = _get_total_field_score(strongest);
  for (PitchField f : candidates.subspan(1)) {
    const double score = _get_total_field_score(f);
    if (score > strongest_score) {
      strongest = f;
      strongest_score = score;
    }
  }
  // The current field sets the bar even when it is not a candidate. If it scores 2.0, a rival at
  // exactly 3.5 changes nothing. With no current field the bar is the bare threshold.
  if (strongest_score <= _get_total_field_score(current_field_) + FIELD_CHANGE_THRESHOLD) {
    return std::nullopt;
  }
  const double now = clock_();
  if (now - last_field_change_time_ < MIN_FIELD_CHANGE_INTERVAL) return std::nullopt;
  // Traced before the current field moves, because the trace needs the old field for its threshold
  // and inertia.
  traces_.push_back(trace(current_field_, strongest, allowed_fields, candidates));
  current_field_ = strongest;
  last_field_change_time_ = now;
  return strongest;
}

std::string GrovenFieldVotingSystem::trace(std::optional<PitchField> old_field,
                                           PitchField new_field,
                                           std::optional<std::span<const PitchField>> allowed,
                                           std::span<const PitchField> candidates) const {
  std::string text = "FELTRØYSTING: " + (old_field ? field_label(*old_field) : std::string("-")) +
                     " -> " + field_label(new_field) + "\n";
  text += "  Felt: ";
  if (allowed) {
    for (std::size_t i = 0; i < allowed->size(); ++i) {
      text += (i ? ", " : "") + field_label((*allowed)[i]);
    }
  } else {
    text += "(Full automatikk - 12 felt)";
  }
  text += " | styrke " + format_fixed(_get_total_field_score(new_field), 2) + " > terskel " +
          format_fixed(_get_total_field_score(old_field) + FIELD_CHANGE_THRESHOLD, 2);
  if (old_field && field_inertia_[slot(*old_field)] > SHOWN_INERTIA) {
    text += " | treghet " + field_label(*old_field) + " " +
            format_fixed(field_inertia_[slot(*old_field)], 2);
  }
  text += "\n  Beste:";
  std::vector<std::pair<double, PitchField>> ranked;
  for (PitchField f : candidates) ranked.emplace_back(_get_total_field_score(f), f);
  // A stable sort keeps tied fields in candidate order, matching the evaluation's choice of the
  // first one listed.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
    text +=
        (i ? ", " : " ") + field_label(ranked[i].second) + " " + format_fixed(ranked[i].first, 1);
  }
  return text;
}

std::vector<std::string> GrovenFieldVotingSystem::take_traces() {
  std::vector<std::string> out;
  // The swap empties the pending list, so each trace is handed out once.
  out.swap(traces_);
  return out;
}

}  // namespace talm
