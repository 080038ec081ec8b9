/*
 * Changes the tonic in two ways. A plain change stores it and lets the pitch field follow; a new
 * field leads to a variant cache reset and, in Groven mode, a retune. A move of the tonal centre
 * instead rewrites the targets of a fixed mode together with A4, so that each pitch class keeps
 * its frequency. Both pass the tonic to the strategy manager, post to the window and save the last
 * tuning, and a null engine part is skipped.
 */
#include "engine/tonic_operations.h"

#include <cmath>

#include "base/log.h"
#include "base/numbers.h"
#include "base/pitch.h"
#include "engine/engine.h"
#include "engine/mode_label.h"
#include "engine/retune.h"
#include "groven/field_relay_system.h"
#include "prefs/preference_files.h"
#include "tuning/note_names.h"
#include "tuning/pitch_fields.h"

namespace talm {
namespace {

constexpr const char* TONIC_COMPONENT = "TonicManager";
constexpr const char* TUNING_COMPONENT = "TuningData";

// Whatever fn throws, also something not derived from std::exception, ends as a warning, so that
// the later steps of a tonic change still run.
template <typename Fn>
void ignoring_failure(std::string_view what, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log_warning(TONIC_COMPONENT, what, &e);
  } catch (...) {
    log_warning(TONIC_COMPONENT, what);
  }
}

// Groven mode has no flag of its own here: it is what remains when neither a fixed mode nor
// consonance is on.
bool groven_mode(const Engine& engine) {
  return !engine.tuning.is_custom_mode() && !engine.state.hyper_tuning_mode();
}

void retune_groven(Engine& engine, Gui* window) {
  if (groven_mode(engine)) retune_active_notes_groven(engine, window);
}

// The mode label, the step labels and the key tints follow the tonic.
void refresh_window(Engine& engine, Gui* window) {
  if (window == nullptr) return;
  ignoring_failure("Mode label not refreshed", [&] { refresh_mode_label(engine); });
  window->post(Event::plain(EventKind::tonic));
}

void tell_strategy(Engine& engine, const std::optional<std::string>& tonic) {
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    ignoring_failure("Strategy manager refused the tonic", [&] { strategy->set_tonic(tonic); });
  }
}

// Folds by whole octaves into 0 <= cents < 1200, so -702 becomes 498.
double wrapped(double cents) {
  while (cents >= 1200.0) cents -= 1200.0;
  while (cents < 0.0) cents += 1200.0;
  return cents;
}

}  // namespace

TonalCenterMove recalculate_tonic_without_transposing(const std::vector<double>& targets,
                                                      std::string_view old_tonic,
                                                      std::string_view new_tonic,
                                                      double old_a4_hz) {
  const auto old_pc = note_index(old_tonic);
  const auto new_pc = note_index(new_tonic);
  if (!old_pc || !new_pc) {
    throw InvalidTonalCenterMove("Not a tonic: old_tonic=" + std::string(old_tonic) +
                                 ", new_tonic=" + std::string(new_tonic));
  }
  if (targets.size() != 12) {
    throw InvalidTonalCenterMove("targets_cents must hold 12 values, not " +
                                 std::to_string(targets.size()));
  }
  // Absolute offset (cents above the old tonic) of every pitch class.
  std::array<double, 12> absolute{};
  // The targets are indexed by step above the old tonic, the array by pitch class, so the new
  // tonic can read it from its own place.
  for (int i = 0; i < 12; ++i) absolute[pitch_class(*old_pc + i)] = targets[i];

  // From C to G with G at 702 cents: t is 702, d is 7 and becomes -5, and p is 702 + 500 = 1202,
  // folded to 2. A4 rises by 2 cents, from 440 to about 440.51 Hz, and C, now step 5, gets 0 -
  // 702, wrapped to 498.
  const double t = absolute[*new_pc];
  int d = pitch_class(*new_pc - *old_pc);
  if (d > 6) d -= 12;
  double p = t - 100.0 * d;
  while (p > 600.0) p -= 1200.0;
  while (p < -600.0) p += 1200.0;

  TonalCenterMove move;
  move.a4_hz = old_a4_hz * std::pow(2.0, p / 1200.0);
  for (int i = 0; i < 12; ++i)
    move.targets.push_back(wrapped(absolute[pitch_class(*new_pc + i)] - t));
  log_debug(TUNING_COMPONENT, "Tonalt senter flytt",
            {{"d", d}, {"t", t}, {"d_cents", 100.0 * d}, {"p", p}, {"old_a4", old_a4_hz}});
  return move;
}

void on_tonic_changed_with_pitch_field_update(Engine& engine,
                                              const std::optional<std::string>& tonic,
                                              Gui* window) {
  FieldRelaySystem* relay = engine.state.get_field_relay_system();
  // Text that is not a note name takes the same path as no tonic, and is also saved as none.
  const bool has_tonic = tonic && note_index(*tonic);

  if (has_tonic) {
    engine.state.set_current_tonic(*tonic);
    tell_strategy(engine, tonic);
    // The lock comes before the new field because it may itself move the relay system's active
    // field into the tonic's three. The field set below then has the last word, and `previous` is
    // the field the lock left.
    if (relay != nullptr)
      ignoring_failure("Tonic lock not set", [&] { relay->set_tonic_lock(*tonic); });

    const auto old_field = engine.pitch_field.get();
    const std::string new_field = auto_select_pitch_field(tonic);
    if (old_field != new_field) {
      engine.pitch_field.set(new_field);
      log_info(TONIC_COMPONENT, "PITCH-FIELD AUTO-BYTTE: " + old_field.value_or("ingen") + " -> " +
                                    new_field + " (grunntone: " + *tonic + ")");
      if (relay != nullptr) {
        ignoring_failure("Relay field not set", [&] {
          const PitchField member = *field_from_pitch_field_name(new_field);
          // The relay system's lock is released before its callback runs.
          const auto previous = relay->set_active_field(member);
          if (previous != member) relay->notify_field_change(previous, member);
        });
      }
      // The reset has to precede the retune, which chooses variants only for sounding classes that
      // have none and would otherwise keep those of the old field.
      ignoring_failure("Variant cache not reset", [&] { engine.variants.reset(); });
      retune_groven(engine, window);
    }
  } else {
    engine.state.set_current_tonic(std::nullopt);
    if (relay != nullptr)
      ignoring_failure("Tonic lock not cleared", [&] { relay->clear_tonic_lock(); });
    // The strategy manager's copy of the tonic follows even when no field
    // was set, so its reference pitches never use a tonic that is gone.
    tell_strategy(engine, std::nullopt);
    if (engine.pitch_field.get()) {
      engine.pitch_field.set(std::nullopt);
      log_info(TONIC_COMPONENT,
               "Groven koyrer no fritt utan pitch-field restriksjonar (ingen grunntone)");
      ignoring_failure("Variant cache not reset", [&] { engine.variants.reset(); });
      retune_groven(engine, window);
    }
  }

  refresh_window(engine, window);
  if (PreferenceFiles* prefs = engine.prefs.load()) {
    prefs->save_last_tuning_with_tonic(has_tonic ? tonic : std::nullopt, engine.tuning.get_a4_hz());
  }
}

void recalculate_tonal_center(Engine& engine, std::string_view new_tonic, Gui* window) {
  if (!engine.tuning.is_custom_mode() || engine.state.hyper_tuning_mode()) return;
  // Without a tonic the targets are taken as counted from C.
  const std::string old_tonic = engine.state.get_current_tonic().value_or("C");
  const auto current = engine.tuning.get_custom_targets();
  // This throws for a bad tonic name before anything is stored, so a refused move leaves the
  // engine as it was.
  const TonalCenterMove move = recalculate_tonic_without_transposing(
      {current.begin(), current.end()}, old_tonic, new_tonic, engine.tuning.get_a4_hz());

  engine.tuning.set_custom_targets(move.targets);
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    ignoring_failure("Strategy manager refused the new A4", [&] { strategy->set_a4(move.a4_hz); });
  }
  engine.tuning.set_a4_hz(move.a4_hz);
  // Read once the new A4 is in place and stored as the previous offset too, so the two agree when
  // the retune below runs.
  const double offset = engine.tuning.get_global_offset_cents();
  engine.tuning.set_prev_global_offset(offset);

  const std::string tonic(new_tonic);
  engine.state.set_current_tonic(tonic);
  tell_strategy(engine, tonic);
  if (window != nullptr) {
    window->post(Event::plain(EventKind::tonic_display));
    window->post(Event::plain(EventKind::tonic));
  }

  // Every sounding key gets the bend its note-on would get now: the same pitch.
  retune_active_notes(engine, window);

  if (PreferenceFiles* prefs = engine.prefs.load()) {
    prefs->save_last_tuning_with_tonal_center(tonic, move.targets, move.a4_hz);
  }
}

}  // namespace talm
