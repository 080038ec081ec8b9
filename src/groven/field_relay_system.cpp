/*
 * Chooses the active pitch field from the keys held down. Note events record keys, votes and times
 * and raise flags; update_locked reads them, lets the votes or the nearest supported field propose
 * a change, and initiate_change and complete_change carry it out. A tonic lock narrows the choice
 * to three fields. One mutex guards the shared state, and the helpers named _locked expect it to
 * be held. Log lines, the cache reset and the field-change callback are gathered in a Deferred and
 * run after the mutex is released, so they may call back into this object.
 */
#include "groven/field_relay_system.h"

#include <algorithm>
#include <utility>

#include "base/log.h"
#include "base/pitch.h"
#include "tuning/note_names.h"
#include "tuning/pitch_fields.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "FieldRelay";
constexpr const char* VOTING_COMPONENT = "FieldVoting";

// Each row holds the two fields that a key of that pitch class votes for, and compensate_locked
// draws its candidates from the same rows. Note 64 is pitch class 4 (E) and gives RF5 and RF1. The
// row order must stay C to B, since the pitch class is the index.
constexpr std::array<std::array<PitchField, 2>, 12> R_GROUPS = {{
    {PitchField::RF1, PitchField::RF9},    // C
    {PitchField::RF7, PitchField::RF8},    // C#
    {PitchField::RF3, PitchField::RF12},   // D
    {PitchField::RF10, PitchField::RF7},   // D#
    {PitchField::RF5, PitchField::RF1},    // E
    {PitchField::RF12, PitchField::RF10},  // F
    {PitchField::RF7, PitchField::RF11},   // F#
    {PitchField::RF2, PitchField::RF12},   // G
    {PitchField::RF9, PitchField::RF5},    // G#
    {PitchField::RF4, PitchField::RF1},    // A
    {PitchField::RF11, PitchField::RF10},  // A#
    {PitchField::RF6, PitchField::RF2},    // B
}};

// Times are sums of doubles: a limit reached to within a nanosecond counts
// as reached, so that a change due 50 ms after its start is never a tick late.
constexpr double TIME_TOLERANCE = 1e-9;
bool reached(double elapsed, double limit) {
  return elapsed >= limit - TIME_TOLERANCE;
}

// Field numbers start at 1, so RF1 has slot 0 and RF12 slot 11.
std::size_t slot(PitchField f) {
  return static_cast<std::size_t>(field_number(f) - 1);
}

// Glide time of the relays between two fields: 8 ms a step plus 10, at most 50.
double glide_seconds(PitchField from, PitchField to) {
  // One step gives 8 + 10 = 18 ms; five steps reach 50 ms, and a longer way takes no more. The
  // division turns it into seconds, the unit of the other times here.
  return std::min(8.0 * ring_distance(from, to) + 10.0, 50.0) / 1000.0;
}

// Steps from `from` to `to` clockwise on the ring of fifths, 0 ... 11.
int clockwise_steps(PitchField from, PitchField to) {
  // In C++ the remainder keeps the sign, hence the added 12: from RF11 to RF2 the difference is
  // -9, which gives 3 steps.
  return ((field_number(to) - field_number(from)) % 12 + 12) % 12;
}

}  // namespace

std::array<PitchField, 2> r_group_fields(int note) {
  return R_GROUPS[static_cast<std::size_t>(pitch_class(note))];
}

// The two helpers are built from clock_ and not from the parameter, which has been moved from, so
// clock_ must be declared before them in the class.
FieldRelaySystem::FieldRelaySystem(SecondsClock clock)
    : clock_(std::move(clock)), harmony_analyzer_(clock_), field_voting_system_(clock_) {}

// Called with the mutex held, as the last step before release. It copies the callbacks, so that
// run needs no member state and a setter called meanwhile cannot pull a function away. Without a
// completed change neither the reset nor the callback is copied, and run leaves them out.
void FieldRelaySystem::collect(Deferred& deferred) {
  std::vector<std::string> traces = field_voting_system_.take_traces();
  if (!traces.empty()) {
    deferred.traces = std::move(traces);
    deferred.trace_output = trace_output_;
  }
  if (deferred.change) {
    deferred.callback = on_field_change_;
    deferred.reset_cache = reset_variant_cache_;
  }
}

// Must be called without the mutex. The cache is reset before the field-change callback, so that
// variants chosen during the callback are not wiped again.
void FieldRelaySystem::run(Deferred& deferred) {
  for (const auto& warning : deferred.warnings) log_warning(COMPONENT, warning);
  for (const auto& trace : deferred.traces) {
    log_info(VOTING_COMPONENT, trace);
    if (deferred.trace_output) {
      // A failing trace output costs only its own copy of the line, which the log has already
      // received.
      try {
        deferred.trace_output(trace);
      } catch (...) {
      }
    }
  }
  if (!deferred.change) return;
  if (deferred.reset_cache) {
    try {
      deferred.reset_cache();
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Variant cache not reset", &e);
    }
  }
  const auto [old_field, new_field] = *deferred.change;
  // A first field, with no old one, counts as a change too.
  if (deferred.callback && old_field != new_field) {
    try {
      deferred.callback(old_field, new_field);
    } catch (const std::exception& e) {
      log_warning(COMPONENT, "Field-change callback failed", &e);
    }
  }
}

std::optional<PitchField> FieldRelaySystem::note_on(int midi_note, double current_time) {
  // A note outside 0 to 127 would fall outside the key bits, so it changes nothing and just gets
  // the current field.
  if (midi_note < 0 || midi_note > 127) return get_active_field();
  Deferred deferred;
  std::optional<PitchField> active;
  std::function<void()> activity;
  {
    std::lock_guard lock(mutex_);
    activity = activity_hook_;
    th_relay_ = {true, th_relay_.hold_active, current_time};
    // A second note-on for a key already down is not counted again. The totals stay equal to the
    // bits set, and the single note-off brings them back to zero.
    if (!keys_down_.test(static_cast<std::size_t>(midi_note))) {
      keys_down_.set(static_cast<std::size_t>(midi_note));
      ++keys_down_by_class_[static_cast<std::size_t>(pitch_class(midi_note))];
      ++keys_down_count_;
    }
    std::array<PitchField, 2> supporting{};
    std::size_t count = 0;
    // Under a tonic lock only the allowed fields get a vote. A key with neither of its fields
    // allowed casts none, though it still counts as held.
    for (PitchField f : r_group_fields(pitch_class(midi_note))) {
      if (field_allowed(f)) supporting[count++] = f;
    }
    if (count > 0) {
      // The velocity is a constant, so how hard the key was struck does not affect its vote.
      field_voting_system_.note_on(midi_note, VOTE_VELOCITY,
                                   std::span<const PitchField>(supporting.data(), count));
    }
    // Each new key restarts the hold time, so the evaluation waits until the chord has settled. It
    // also drops a compensation check left by an earlier release.
    last_note_time_ = current_time;
    needs_field_evaluation_ = true;
    needs_compensation_check_ = false;
    active = active_field_;
    collect(deferred);
  }
  if (activity) activity();
  run(deferred);
  return active;
}

void FieldRelaySystem::note_off(int midi_note, double current_time) {
  if (midi_note < 0 || midi_note > 127) return;
  Deferred deferred;
  {
    std::lock_guard lock(mutex_);
    // Only a key known to be down is counted off, so a stray or repeated note-off cannot drive the
    // counts below zero.
    if (keys_down_.test(static_cast<std::size_t>(midi_note))) {
      keys_down_.reset(static_cast<std::size_t>(midi_note));
      --keys_down_by_class_[static_cast<std::size_t>(pitch_class(midi_note))];
      --keys_down_count_;
    }
    field_voting_system_.note_off(midi_note);
    last_note_time_ = current_time;
    last_note_off_time_ = current_time;
    // Any release drops this relay, while the one below stays until the last key is up.
    th_relay_.energized = false;
    if (keys_down_count_ == 0) sm_relay_.energized = false;
    needs_compensation_check_ = true;
    collect(deferred);
  }
  run(deferred);
}

void FieldRelaySystem::update(double current_time) {
  Deferred deferred;
  {
    std::lock_guard lock(mutex_);
    update_locked(current_time, deferred);
    collect(deferred);
  }
  run(deferred);
}

// Bit n stands for pitch class n, however many keys of that class are down: C, E and G give 1 + 16
// + 128 = 145.
PitchClassMask FieldRelaySystem::active_classes() const {
  PitchClassMask mask = 0;
  for (std::size_t pc = 0; pc < 12; ++pc) {
    if (keys_down_by_class_[pc] > 0) mask = static_cast<PitchClassMask>(mask | (1u << pc));
  }
  return mask;
}

// Without a lock each field is allowed. Reads members without locking, so the caller must hold the
// mutex.
bool FieldRelaySystem::field_allowed(PitchField field) const {
  if (!tonic_locked_ || !allowed_fields_) return true;
  return std::find(allowed_fields_->begin(), allowed_fields_->end(), field) !=
         allowed_fields_->end();
}

void FieldRelaySystem::update_locked(double t, Deferred& deferred) {
  // The timer has the last word only when no key is down; with keys held, the analyser's flag
  // overwrites it a few lines below.
  if (z_relay_.energized && reached(t - z_relay_.activation_time, Z_LOCK_TIME)) {
    z_relay_.energized = false;
  }
  const bool keys_down = keys_down_count_ > 0;
  if (keys_down) {
    const HarmonicContext context = harmony_analyzer_.analyze_pitch_classes(active_classes());
    z_relay_.energized = harmony_analyzer_.z_relay_energized;
    py_relay_.energized = harmony_analyzer_.py_relay_energized;
    field_voting_system_.set_harmonic_context(context);
  }
  // With no key held, nothing more happens until the grace period after the last release has
  // passed, so a short gap between chords does not move the field.
  if (!keys_down && last_note_off_time_ && t - *last_note_off_time_ < GRACE_PERIOD) return;
  const bool z_locked = z_relay_.energized;
  if (!needs_field_evaluation_) return;

  // last_note_time_ is set by releases as well as strikes, so either one restarts this wait.
  if (keys_down && reached(t - last_note_time_, SM_HOLD_TIME)) {
    bool stop = false;
    evaluate_locked(t, z_locked, deferred, stop);
    if (stop) return;
  }
  if (needs_compensation_check_ && active_field_ && keys_down) compensate_locked(t, deferred);
  cancel_disallowed_pending_change_locked();
  if (pending_field_change_ && reached(t - pending_field_change_->second, SH_DELAY)) {
    const PitchField field = pending_field_change_->first;
    pending_field_change_.reset();
    complete_change(field, t, deferred);
  }
  if (analog_glide_active_ && reached(t - analog_glide_start_time_, analog_glide_duration_)) {
    if (analog_glide_from_field_) rf_relays_[slot(*analog_glide_from_field_)] = {};
    analog_glide_active_ = false;
  }
}

// Asks the votes for a better field and starts the change when the gates allow it. The flag is
// cleared first, so each request is evaluated once. Setting `stop` makes update_locked skip its
// remaining steps, which happens with fewer than two keys down or when the relay lock is on.
void FieldRelaySystem::evaluate_locked(double t, bool z_locked, Deferred& deferred, bool& stop) {
  needs_field_evaluation_ = false;
  if (keys_down_count_ < 2) {
    stop = true;
    return;
  }
  // A change already under way is not replaced by a new vote.
  if (pending_field_change_) return;
  std::optional<std::span<const PitchField>> allowed;
  if (allowed_fields_) allowed = std::span<const PitchField>(*allowed_fields_);
  const auto recommended = field_voting_system_._evaluate_field_change(allowed, active_field_);
  // No recommendation means staying where we are, and the next line then returns.
  const auto best = recommended ? recommended : active_field_;
  if (!best || best == active_field_) return;

  preselected_field_ = best;
  // The lock lets the field be preselected but not started.
  if (z_locked) {
    stop = true;
    return;
  }
  const HarmonicContext context = harmony_analyzer_.analyze_pitch_classes(active_classes());
  const bool harmonic_ok = harmony_analyzer_.should_allow_field_change(context);
  const bool few_keys = keys_down_count_ <= MAX_KEYS_FOR_VOTED_CHANGE;
  // If no key has been released yet, there is no release to wait for.
  const bool after_grace =
      !last_note_off_time_ || t - *last_note_off_time_ > MIN_TIME_AFTER_NOTE_OFF;
  if (harmonic_ok && few_keys && after_grace) {
    initiate_change(*best, t, deferred);
    return;
  }
  std::string reasons;
  if (!few_keys) reasons = "for_mange_notar";
  if (!after_grace) reasons += std::string(reasons.empty() ? "" : ", ") + "grace_period";
  deferred.warnings.push_back("RELAY-GATING BLOKKERT (" + reasons + ")");
  deferred.warnings.push_back("FELTBYTTE BLOKKERT: Harmonisk utrygt - RF" +
                              std::to_string(field_number(*best)));
}

// After a release, moves to the nearest field that the held keys still support, if they no longer
// support the active one. The caller makes sure there is an active field and at least one key
// down. The request is used up even when the relay lock makes it return.
void FieldRelaySystem::compensate_locked(double t, Deferred& deferred) {
  needs_compensation_check_ = false;
  if (z_relay_.energized) return;
  std::optional<std::array<PitchField, 3>> within = allowed_fields_;
  // Without a lock the program's tonic, if there is one, narrows the candidates to its three
  // fields. The function runs with the mutex held, so it should not call back into this object.
  if (!tonic_locked_ && program_tonic_) {
    if (const auto tonic = program_tonic_()) within = tonic_to_fields(*tonic);
  }
  auto admitted = [&](PitchField f) {
    return !within || std::find(within->begin(), within->end(), f) != within->end();
  };
  std::array<bool, 12> candidate{};
  bool any = false;
  for (int pc = 0; pc < 12; ++pc) {
    if (keys_down_by_class_[static_cast<std::size_t>(pc)] == 0) continue;
    for (PitchField f : r_group_fields(pc)) {
      if (admitted(f)) candidate[slot(f)] = any = true;
    }
  }
  // As long as one held class supports the active field, the field stays.
  if (!any || candidate[slot(*active_field_)]) return;
  // Nearest on the ring; on a tie the field a fifth up (clockwise) wins.
  std::optional<PitchField> nearest;
  for (PitchField f : ALL_PITCH_FIELDS) {
    if (!candidate[slot(f)]) continue;
    if (!nearest) {
      nearest = f;
      continue;
    }
    // With RF4 active, only B held and no tonic to narrow the choice, RF2 and RF6 are both two
    // steps away. RF6 lies 2 steps clockwise and RF2 10, so RF6 wins whichever is met first.
    const int d = ring_distance(*active_field_, f);
    const int best = ring_distance(*active_field_, *nearest);
    if (d < best || (d == best && clockwise_steps(*active_field_, f) <= 6 &&
                     clockwise_steps(*active_field_, *nearest) > 6)) {
      nearest = f;
    }
  }
  initiate_change(*nearest, t, deferred);
}

// The first field is taken at once, as there is nothing to move from. Otherwise the field is only
// booked: its relay is energized, the lock and delay times start at t, and active_field_ stays as
// it is until complete_change.
void FieldRelaySystem::initiate_change(PitchField field, double t, Deferred& deferred) {
  if (!active_field_) {
    complete_change(field, t, deferred);
    return;
  }
  preselected_field_ = field;
  rf_relays_[slot(field)].energized = true;
  rf_relays_[slot(field)].activation_time = t;
  z_relay_ = {true, z_relay_.hold_active, t};
  sh_relay_ = {true, sh_relay_.hold_active, t};
  pending_field_change_ = {field, t};
}

// A tonic lock can arrive between the booking and the completion of a change. The booking is then
// undone, relay and preselection included, so the field cannot leave the locked three.
void FieldRelaySystem::cancel_disallowed_pending_change_locked() {
  if (!pending_field_change_ || field_allowed(pending_field_change_->first)) return;
  rf_relays_[slot(pending_field_change_->first)] = {};
  sh_relay_.energized = false;
  preselected_field_ = active_field_;
  pending_field_change_.reset();
}

void FieldRelaySystem::complete_change(PitchField field, double t, Deferred& deferred) {
  const auto old = active_field_;
  pi_relay_ = {true, pi_relay_.hold_active, t};
  z_relay_.activation_time = t;
  l_bus_active_ = o_bus_active_ = true;
  // A first field has nothing to glide from. Otherwise the old field is remembered so that its
  // relay can be cleared when the glide ends.
  if (old && old != field) {
    analog_glide_active_ = true;
    analog_glide_start_time_ = t;
    analog_glide_duration_ = glide_seconds(*old, field);
    analog_glide_from_field_ = old;
    analog_glide_to_field_ = field;
  }
  active_field_ = field;
  rf_relays_[slot(field)].hold_active = true;
  sh_relay_.energized = false;
  // Setting this makes collect copy the callbacks, which run then calls outside the mutex.
  deferred.change = {old, field};
}

std::optional<PitchField> FieldRelaySystem::get_active_field() const {
  std::lock_guard lock(mutex_);
  return active_field_;
}

// Swaps the field silently, with no glide, cache reset or callback. The returned old field is what
// the caller passes to notify_field_change.
std::optional<PitchField> FieldRelaySystem::set_active_field(PitchField field) {
  std::lock_guard lock(mutex_);
  return std::exchange(active_field_, field);
}

VariantNoteSets FieldRelaySystem::get_allowed_variants_from_field() const {
  VariantNoteSets sets;
  // get_active_field takes the mutex itself, so it must not be held here. The rest works on that
  // copy; without a field all three sets stay empty.
  const auto field = get_active_field();
  if (!field) return sets;
  const PitchFieldInfo* info = find_pitch_field(pitch_field_name(*field));
  if (info == nullptr) return sets;
  for (std::size_t pc = 0; pc < 12; ++pc) {
    const std::string name(note_names[pc]);
    for (int v : info->allowed_variants[pc]) {
      if (v == 0) sets.sm_notes.insert(name);
      if (v == 1) sets.z_notes.insert(name);
      if (v == 2) sets.sh_notes.insert(name);
    }
  }
  return sets;
}

// The set sorts by text, so the names come alphabetically and not in pitch order.
std::set<std::string> FieldRelaySystem::get_active_pitch_classes() const {
  std::set<std::string> names;
  std::lock_guard lock(mutex_);
  for (std::size_t pc = 0; pc < 12; ++pc) {
    if (keys_down_by_class_[pc] > 0) names.emplace(note_names[pc]);
  }
  return names;
}

bool FieldRelaySystem::set_tonic_lock(std::string_view tonic_name) {
  const auto pc = note_index(tonic_name);
  // An unknown name leaves an earlier lock in force.
  if (!pc) {
    log_warning(COMPONENT, "TONIC-LOCK: Ugyldig tonic '" + std::string(tonic_name) + "'");
    return false;
  }
  std::lock_guard lock(mutex_);
  tonic_locked_ = true;
  allowed_fields_ = tonic_to_fields(*pc);
  // An active field among the tonic's three is kept. Otherwise, or when there is none, the first
  // of the three takes over at once, without the callback; a booked change outside the three is
  // then dropped.
  if (!active_field_ || !field_allowed(*active_field_)) active_field_ = (*allowed_fields_)[0];
  cancel_disallowed_pending_change_locked();
  return true;
}

// The active field stays as it is; only the restriction goes. The message is logged after release,
// and only if there was a lock.
void FieldRelaySystem::clear_tonic_lock() {
  bool was_locked = false;
  {
    std::lock_guard lock(mutex_);
    was_locked = tonic_locked_;
    tonic_locked_ = false;
    allowed_fields_.reset();
  }
  if (was_locked) {
    log_info(COMPONENT, "TONIC-LOCK DEAKTIVERT - Full automatisk feltval (alle 12 felt)");
  }
}

bool FieldRelaySystem::is_tonic_locked() const {
  std::lock_guard lock(mutex_);
  return tonic_locked_;
}

std::optional<std::vector<PitchField>> FieldRelaySystem::get_allowed_fields() const {
  std::lock_guard lock(mutex_);
  if (!allowed_fields_) return std::nullopt;
  return std::vector<PitchField>(allowed_fields_->begin(), allowed_fields_->end());
}

void FieldRelaySystem::set_on_field_change(FieldChangeCallback callback) {
  std::lock_guard lock(mutex_);
  on_field_change_ = std::move(callback);
}

void FieldRelaySystem::notify_field_change(std::optional<PitchField> old_field,
                                           PitchField new_field) const {
  // The callback is copied under the mutex and called outside it. Unlike in run, an exception from
  // it reaches the caller.
  FieldChangeCallback callback;
  {
    std::lock_guard lock(mutex_);
    callback = on_field_change_;
  }
  if (callback) callback(old_field, new_field);
}

void FieldRelaySystem::set_variant_cache_reset(std::function<void()> reset) {
  std::lock_guard lock(mutex_);
  reset_variant_cache_ = std::move(reset);
}

void FieldRelaySystem::set_program_tonic(std::function<std::optional<int>()> tonic) {
  std::lock_guard lock(mutex_);
  program_tonic_ = std::move(tonic);
}

void FieldRelaySystem::set_trace_output(std::function<void(const std::string&)> output) {
  std::lock_guard lock(mutex_);
  trace_output_ = std::move(output);
}

bool FieldRelaySystem::has_timed_work() const {
  std::lock_guard lock(mutex_);
  return keys_down_count_ > 0 || pending_field_change_ || analog_glide_active_ ||
         z_relay_.energized;
}

void FieldRelaySystem::set_activity_hook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  activity_hook_ = std::move(hook);
}

RelaySnapshot FieldRelaySystem::snapshot() const {
  // One lock covers the whole copy, so the values belong to the same moment.
  std::lock_guard lock(mutex_);
  RelaySnapshot s;
  s.active_field = active_field_;
  s.preselected_field = preselected_field_;
  s.pending_field_change = pending_field_change_;
  s.tonic_locked = tonic_locked_;
  if (allowed_fields_) s.allowed_fields.emplace(allowed_fields_->begin(), allowed_fields_->end());
  s.rf_relays = rf_relays_;
  s.th_relay = th_relay_;
  s.sm_relay = sm_relay_;
  s.sh_relay = sh_relay_;
  s.pi_relay = pi_relay_;
  s.z_relay = z_relay_;
  s.py_relay = py_relay_;
  s.l_bus_active = l_bus_active_;
  s.o_bus_active = o_bus_active_;
  s.needs_field_evaluation = needs_field_evaluation_;
  s.needs_compensation_check = needs_compensation_check_;
  s.analog_glide_active = analog_glide_active_;
  s.analog_glide_start_time = analog_glide_start_time_;
  s.analog_glide_duration = analog_glide_duration_;
  s.analog_glide_from_field = analog_glide_from_field_;
  s.analog_glide_to_field = analog_glide_to_field_;
  return s;
}

std::array<double, 12> FieldRelaySystem::field_scores() const {
  std::lock_guard lock(mutex_);
  std::array<double, 12> scores{};
  // Scores are placed by slot, RF1 at index 0, whatever order the fields are visited in.
  for (PitchField f : ALL_PITCH_FIELDS)
    scores[slot(f)] = field_voting_system_._get_total_field_score(f);
  return scores;
}

}  // namespace talm
