#include "engine/automatic_note_paths.h"

#include <string>
#include <vector>

#include "base/pitch.h"
#include "engine/engine.h"
#include "engine/flux_routing.h"
#include "engine/mode_label.h"
#include "engine/retune.h"
#include "groven/field_relay_system.h"
#include "groven/variant_selection.h"
#include "tuning/groven_tuning.h"
#include "tuning/note_names.h"

namespace talm {
namespace {

// (name, variant) of every sounding note with a variant, in the order struck;
// `except` (an input note) is left out.
std::vector<NoteVariant> sounding_variants(const Engine& engine, int except = -1) {
  std::vector<NoteVariant> pairs;
  for (const auto& [note, record] : engine.active_notes.snapshot()) {
    if (note == except || !record.variant) continue;
    pairs.emplace_back(std::string(record.name), *record.variant);
  }
  return pairs;
}

int select_variant(Engine& engine, int note) {
  const int pc = pitch_class(note);
  const int variant = simple_variant_selector(note_names[pc], sounding_variants(engine, note),
                                              engine.pitch_field.get());
  engine.variants.set_variant(pc, variant);
  return variant;
}

}  // namespace

void consonance_note_on(Engine& engine, int note, int velocity, int input) {
  TALM_ASSERT_THREAD(engine.worker_thread);
  const auto channel = engine.state.channels().take_free_voice(engine.ports.plays_extra_voices());
  if (!channel) return;
  engine.wheels.note_started(*channel, input);

  const double base = engine.tuning.get_global_offset_cents();
  flux_start_note(engine, *channel, base, note, velocity);

  const int pc = pitch_class(note);
  engine.active_notes.set(note, ActiveNote{note_names[pc], 0, *channel, note, false, 0.0, input});
  engine.variants.increment(pc);
  engine.post(Event::on(note, base, 0, velocity, note));
  _retune_consonance_mode(engine, engine.gui.load());
}

void choose_variant(Engine& engine, int note) {
  if (engine.variants.variant(pitch_class(note))) return;
  select_variant(engine, note);
}

namespace {

// The relay system hears the key and updates; when its active field differs
// from the current pitch field, the field changes, every class forgets its
// variant and the sounding notes move to the new field's variants.
void follow_relay_field(Engine& engine, int note) {
  FieldRelaySystem* relay = engine.state.get_field_relay_system();
  if (relay == nullptr) return;
  const double t = relay->now();
  relay->note_on(note, t);
  relay->update(t);
  const auto field = relay->get_active_field();
  if (!field) return;
  const std::string name(pitch_field_name(*field));
  if (engine.pitch_field.get() == name) return;
  engine.pitch_field.set(name);
  engine.variants.clear_variants();
  refresh_mode_label(engine);
  retune_active_notes_groven(engine, engine.gui.load());
}

}  // namespace

double groven_bend_cents(Engine& engine, int note) {
  follow_relay_field(engine, note);
  const int pc = pitch_class(note);
  const auto cached = engine.variants.variant(pc);
  const int variant = cached ? *cached : select_variant(engine, note);
  const auto& row = groven_row(note_names[pc]);
  return row.at(static_cast<std::size_t>(variant)) + engine.tuning.get_global_offset_cents();
}

}  // namespace talm
