/*
 * Answers pitch questions by building a context from the sounding classes, the tonic and the
 * field, and asking the current strategy for an offset in cents that shifts an equal-tempered
 * frequency. The activations build a strategy first and install it through switch_to, the one
 * place that replaces strategy_ after construction. Methods ending in _locked need mutex_ held by
 * the caller. That mutex is not recursive, so nothing running under it may call get_a4 or another
 * method that locks it.
 */
#include "tuning/tuning_strategy_manager.h"

#include <cmath>
#include <stdexcept>

#include "base/log.h"
#include "base/pitch.h"
#include "tuning/note_names.h"
#include "tuning/strategies/tuning_factory.h"

namespace talm {
namespace {

constexpr const char* COMPONENT = "TuningManager";

// One bit for each pitch class, whatever the octave: note 64 is class 4 and gives 16, as do 52 and
// 76.
std::uint16_t bit(int midi_note) {
  return static_cast<std::uint16_t>(1u << pitch_class(midi_note));
}

double equal_frequency(double a4_hz, int midi_note) {
  // Note 69 gives A4 itself, 81 twice and 57 half of it; dividing by 12.0 keeps the fraction for
  // the steps between.
  return a4_hz * std::exp2((midi_note - 69) / 12.0);
}

}  // namespace

TuningStrategyManager::TuningStrategyManager(double initial_a4, ActiveFieldSource active_field)
    : strategy_(TuningFactory::create_equal_temperament(initial_a4)),
      a4_hz_(initial_a4),
      active_field_(std::move(active_field)) {}

void TuningStrategyManager::set_on_strategy_changed(StrategyChanged callback) {
  std::lock_guard lock(callback_mutex_);
  on_changed_ = std::move(callback);
}

void TuningStrategyManager::switch_to(std::unique_ptr<TuningStrategy> strategy,
                                      const std::optional<std::string>& mode, bool notify) {
  std::string now;
  {
    std::lock_guard lock(mutex_);
    // The former strategy is destroyed here, under the lock that every call into it also takes, so
    // no query can still be using it.
    strategy_ = std::move(strategy);
    if (mode) mode_ = *mode;
    // Copied under the lock, so the callback gets the name that belongs to this switch even if
    // another thread switches again before it runs.
    now = mode_;
    log_debug(COMPONENT, "Strategy: " + strategy_->describe());
  }
  if (!notify) return;
  StrategyChanged callback;
  {
    // The callback is copied and then run with neither mutex held, so it may query the manager or
    // set another callback without a deadlock.
    std::lock_guard lock(callback_mutex_);
    callback = on_changed_;
  }
  if (!callback) return;
  // The switch is already complete at this point; a listener that throws is logged and does not
  // undo it or reach the caller.
  try {
    callback(now);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, std::string("Strategy changed callback failed: ") + e.what());
  }
}

void TuningStrategyManager::activate_groven(const std::string& pitch_field) {
  // The arguments are evaluated before switch_to is entered. That lets get_a4 take and release the
  // lock first, and a factory that throws does so before the current strategy is touched. The
  // other activations rely on the same order.
  switch_to(TuningFactory::create_groven(pitch_field, get_a4()), "Groven (" + pitch_field + ")",
            true);
}

void TuningStrategyManager::activate_consonance(const std::string& strictness) {
  switch_to(TuningFactory::create_consonance(strictness, get_a4()),
            "Konsonans (" + strictness + ")", true);
}

void TuningStrategyManager::activate_temperament(const std::string& name) {
  switch_to(TuningFactory::create_temperament(name, get_a4()), name, true);
}

void TuningStrategyManager::activate_equal_temperament() {
  switch_to(TuningFactory::create_equal_temperament(get_a4()), std::string("12-TET"), true);
}

void TuningStrategyManager::activate_just_intonation() {
  switch_to(TuningFactory::create_just_intonation(get_a4()), std::string("Ren Intonasjon"), true);
}

void TuningStrategyManager::activate_custom(const std::vector<double>& offsets) {
  if (offsets.size() != 12) {
    throw std::invalid_argument("Expected 12 offsets, got " + std::to_string(offsets.size()));
  }
  // The nullopt leaves mode_ as it was and the false skips the callback, so this switch passes
  // without notice to the listener.
  switch_to(TuningFactory::from_profile(TuningProfile("Eigendefinert", get_a4(), offsets)),
            std::nullopt, false);
}

void TuningStrategyManager::activate_custom_profile(const TuningProfile& profile) {
  switch_to(TuningFactory::from_profile(profile), "Custom: " + profile.name(), true);
}

void TuningStrategyManager::set_a4(double hz) {
  std::lock_guard lock(mutex_);
  // The strategy validates first, so a refused A4 changes neither.
  if (strategy_) strategy_->set_a4_reference(hz);
  a4_hz_ = hz;
}

void TuningStrategyManager::set_tonic(const std::optional<std::string>& tonic) {
  std::optional<int> index;
  if (tonic) {
    // The name is resolved before the lock and before any change, so an unknown one leaves both
    // the manager and the strategy alone. No tonic leaves the index empty, which clears the stored
    // one.
    index = note_index(*tonic);
    if (!index) throw std::invalid_argument("Invalid tonic: " + *tonic);
  }
  std::lock_guard lock(mutex_);
  tonic_ = index;
  if (strategy_) strategy_->set_tonic(tonic);
}

void TuningStrategyManager::note_on(int midi_note) {
  // Relaxed order is enough: the bit set stands alone and no other data is published through it.
  // Setting a class that already sounds changes nothing.
  active_classes_.fetch_or(bit(midi_note), std::memory_order_relaxed);
}

void TuningStrategyManager::note_off(int midi_note) {
  // The complement is computed as an int, so it is cut back to 16 bits before it masks. Releasing
  // 64 clears bit 4 and keeps the other classes.
  active_classes_.fetch_and(static_cast<std::uint16_t>(~bit(midi_note)), std::memory_order_relaxed);
}

void TuningStrategyManager::clear_active_notes() {
  active_classes_.store(0, std::memory_order_relaxed);
}

std::optional<std::string> TuningStrategyManager::read_active_field() const {
  // A missing source and one that throws both end as no field, and context_locked then falls back
  // on the tonic.
  if (!active_field_) return std::nullopt;
  try {
    return active_field_();
  } catch (const std::exception& e) {
    log_debug(COMPONENT, std::string("Active pitch field not read: ") + e.what());
    return std::nullopt;
  }
}

// Needs mutex_ for tonic_; the class bits are loaded once, so the whole context describes one
// moment. A given field is used as it is. Otherwise a tonic of D gives "D-major", and no tonic
// gives "C-major".
TuningContext TuningStrategyManager::context_locked(std::optional<std::string> field) const {
  TuningContext context;
  const std::uint16_t classes = active_classes_.load(std::memory_order_relaxed);
  // Classes are visited in ascending order, so the end is the right place for each new one. Bits
  // 0, 4 and 7 (value 145) give 0, 4, 7.
  for (int c = 0; c < 12; ++c)
    if ((classes >> c) & 1u) context.active_notes.insert(context.active_notes.end(), c);
  if (tonic_) context.tonic = std::string(note_names[static_cast<std::size_t>(*tonic_)]);
  // A name outside the field table: the allowed variants then follow the tonic.
  context.pitch_field =
      field ? std::move(field) : (context.tonic ? *context.tonic + "-major" : "C-major");
  return context;
}

TuningContext TuningStrategyManager::current_context() const {
  std::optional<std::string> field = read_active_field();
  std::lock_guard lock(mutex_);
  return context_locked(std::move(field));
}

// Needs mutex_ held, since it calls into strategy_. No strategy, an exception and a non-finite
// result all become 0 cents, which leaves the note at equal temperament.
double TuningStrategyManager::offset_locked(int midi_note, const TuningContext& context) {
  if (!strategy_) return 0.0;
  try {
    const double offset = strategy_->calculate_offset(pitch_class(midi_note), context);
    return std::isfinite(offset) ? offset : 0.0;
  } catch (const std::exception& e) {
    log_debug(COMPONENT, std::string("Strategy gave no offset: ") + e.what());
    return 0.0;
  }
}

double TuningStrategyManager::get_frequency_for_midi(int midi_note) {
  std::optional<std::string> field = read_active_field();
  std::lock_guard lock(mutex_);
  // Cents become a factor of 2^(cents / 1200): with A4 at 440, note 69 and an offset of 100 give
  // about 466.16 Hz, one semitone up.
  return equal_frequency(a4_hz_, midi_note) *
         std::exp2(offset_locked(midi_note, context_locked(std::move(field))) / 1200.0);
}

double TuningStrategyManager::get_offset_cents(int midi_note) {
  std::optional<std::string> field = read_active_field();
  std::lock_guard lock(mutex_);
  return offset_locked(midi_note, context_locked(std::move(field)));
}

std::string TuningStrategyManager::get_current_mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

double TuningStrategyManager::get_a4() const {
  std::lock_guard lock(mutex_);
  return a4_hz_;
}

std::optional<std::string> TuningStrategyManager::get_current_tonic() const {
  std::lock_guard lock(mutex_);
  if (!tonic_) return std::nullopt;
  // The tonic comes back in the spelling of note_names, which need not be the text given to
  // set_tonic.
  return std::string(note_names[static_cast<std::size_t>(*tonic_)]);
}

std::optional<TuningProfile> TuningStrategyManager::get_current_profile() const {
  std::lock_guard lock(mutex_);
  if (!strategy_) return std::nullopt;
  return strategy_->get_profile();
}

}  // namespace talm
