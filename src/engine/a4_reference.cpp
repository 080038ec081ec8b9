#include "engine/a4_reference.h"

#include <cmath>

#include "base/log.h"
#include "base/numbers.h"
#include "base/pitch.h"
#include "base/setting_ranges.h"
#include "engine/engine.h"
#include "engine/reference_notes.h"
#include "prefs/preference_files.h"

namespace talm {
namespace {

// Step of a pitch class above the tonic (or above C without one).
int step_for(const Engine& engine, int midi_note) {
  const int pc = pitch_class(midi_note);
  const auto tonic = engine.state.get_current_tonic_index();
  return tonic ? pitch_class(pc - *tonic) : pc;
}

double fixed_deviation(const Engine& engine, int midi_note) {
  const int step = step_for(engine, midi_note);
  return engine.tuning.get_custom_target(step) - 100.0 * step;
}

}  // namespace

double get_global_offset_cents(const Engine& engine) {
  return engine.tuning.get_global_offset_cents();
}

std::optional<double> set_a4_and_shift(Engine& engine, double new_hz) {
  if (!A4_RANGE.contains(new_hz)) return std::nullopt;
  const double hz = new_hz;
  // While the worker runs, the change is its to make: between the new A4 and
  // the shift of the sounding notes no note may start, or it is shifted twice.
  if (engine.hand_to_worker(SetA4Command{hz})) return hz;
  const double old_offset = engine.tuning.get_prev_global_offset();
  engine.tuning.set_a4_hz(hz);
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    try {
      strategy->set_a4(hz);
    } catch (const std::exception& e) {
      log_warning("Tuning", "Strategy manager refused the new A4", &e);
    }
  }
  const double new_offset = engine.tuning.get_global_offset_cents();
  engine.tuning.set_prev_global_offset(new_offset);
  apply_global_offset_delta(engine, new_offset - old_offset);
  // Reference notes sound outside the note table; they follow the new A4 too.
  if (ReferenceNotes* refs = engine.reference_notes.load()) refs->update_reference_pitches();
  engine.post(Event::plain(EventKind::a4_changed));
  if (PreferenceFiles* prefs = engine.prefs.load()) prefs->save_last_tuning_with_a4(hz);
  return hz;
}

std::optional<double> set_a4_and_shift(Engine& engine, std::string_view text) {
  const auto value = parse_number(text);
  if (!value) return std::nullopt;
  return set_a4_and_shift(engine, *value);
}

void apply_global_offset_delta(Engine& engine, double delta_cents) {
  if (delta_cents == 0.0 || !std::isfinite(delta_cents)) return;
  FluxEngine* glide = engine.flux.load();
  for (const auto& [note, record] : engine.active_notes.snapshot()) {
    if (glide != nullptr && glide->glide_by(record.channel, delta_cents)) continue;
    engine.send_bend(record.channel, engine.last_bends.get(record.channel) + delta_cents);
  }
}

double ref_freq_for_midi(const Engine& engine, int midi_note) {
  const double a4 = engine.tuning.get_a4_hz();
  const double equal = a4 * std::exp2((midi_note - 69) / 12.0);
  if (engine.tuning.is_custom_mode()) {
    return equal * std::exp2(fixed_deviation(engine, midi_note) / 1200.0);
  }
  if (StrategyManagerLink* strategy = engine.strategy.load()) {
    // The grid and the reference notes fall back to equal temperament
    // rather than fail.
    try {
      const double hz = strategy->get_frequency_for_midi(midi_note);
      if (std::isfinite(hz) && hz > 0.0) return hz;
    } catch (const std::exception& e) {
      log_debug("Tuning", std::string("Strategy manager gave no frequency: ") + e.what());
    }
  }
  return equal;
}

double get_temperament_cents_for_midi(const Engine& engine, int midi_note) {
  if (!engine.tuning.is_custom_mode()) return 0.0;
  return fixed_deviation(engine, midi_note);
}

}  // namespace talm
