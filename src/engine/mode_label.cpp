/*
 * Turns the engine's tuning state into the text of the mode label in two steps: what the text
 * depends on is first copied into a ModeLabelState, and a message key is then chosen from that
 * copy alone. refresh_mode_label drives the whole path: it gathers the pitch-field names, has the
 * text composed and handed over, then gives the window the field number. Optional texts are tested
 * through one helper, so an empty string falls through to the next choice just as a missing one
 * does.
 */
#include "engine/mode_label.h"

#include <utility>

#include "engine/engine.h"
#include "groven/field_relay_system.h"
#include "i18n/messages.h"

namespace talm {
namespace {

// Empty both without a relay system and when the relay system has no active field; callers then
// fall back to the current pitch field.
std::optional<PitchField> relay_field(const Engine& engine) {
  if (const FieldRelaySystem* relay = engine.state.get_field_relay_system()) {
    return relay->get_active_field();
  }
  return std::nullopt;
}

// The fields as the engine has them: the active field of the registered
// relay system, and the current pitch field.
ModeLabelFields mode_label_fields(const Engine& engine) {
  ModeLabelFields fields;
  if (const auto field = relay_field(engine)) {
    fields.relay_field_display_name = std::string(field_display_name(*field));
  }
  fields.current_pitch_field = engine.pitch_field.get();
  return fields;
}

// An empty text counts as none: the label never shows "()" or "field: ".
const std::string* present(const std::optional<std::string>& text) {
  // The pointer leads into the caller's optional, so it must not outlive it; a temporary argument
  // would leave it dangling.
  return text && !text->empty() ? &*text : nullptr;
}

std::string with_tonic(const std::string& base, const std::optional<std::string>& tonic) {
  if (const auto* t = present(tonic))
    return tr("mode_custom_with_tonic", {{"mode", base}, {"tonic", *t}});
  return base;
}

std::string fixed_tuning_label(const ModeLabelState& s,
                               const TemperamentNameTranslator& translate_name) {
  // An empty std::function would throw when called, hence the test before use.
  const std::string base =
      translate_name ? translate_name(s.mode_name) : translate_temperament_name(s.mode_name);
  const bool edited = s.targets_edited;
  if (s.mode_name == CUSTOM_MODE_NAME) {
    // A remembered file name is not enough: when the analysis is no longer active, the loaded name
    // gets its turn. Neither of these labels shows the tonic.
    if (const auto* file = present(s.last_analyzed_file); file && s.analyzed_active) {
      return tr(edited ? "mode_analyzed_edited" : "mode_analyzed", {{"filename", *file}});
    }
    if (const auto* name = present(s.last_loaded_tuning_name)) {
      return tr(edited ? "mode_custom_with_name_edited" : "mode_custom_with_name",
                {{"name", *name}});
    }
  }
  // With tonic "D", an unedited tuning uses mode_custom_with_tonic and an edited one
  // mode_edited_with_tonic; without a tonic they become the bare name and mode_edited.
  if (!edited) return with_tonic(base, s.tonic);
  if (const auto* t = present(s.tonic))
    return tr("mode_edited_with_tonic", {{"mode", base}, {"tonic", *t}});
  return tr("mode_edited", {{"mode", base}});
}

std::string groven_label(const ModeLabelState& s) {
  std::string field;
  if (const auto* relay = present(s.fields.relay_field_display_name)) {
    field = *relay;
  } else if (const auto* current = present(s.fields.current_pitch_field)) {
    field = *current;
  } else {
    field = _("no_field_active");  // free choice of field
  }
  if (const auto* t = present(s.tonic))
    return tr("mode_groven_with_tonic", {{"tonic", *t}, {"field", field}});
  return tr("mode_groven_auto", {{"field", field}});
}

}  // namespace

ModeLabelState read_mode_label_state(const Engine& engine, ModeLabelFields fields) {
  ModeLabelState s;
  s.consonance_active = engine.state.hyper_tuning_mode();
  s.strict_consonance = engine.state.hyper_tuning_total();
  s.custom_intervals_enabled = engine.tuning.is_custom_mode();
  s.mode_name = engine.tuning.get_mode_name();
  s.analyzed_active = engine.tuning.is_analyzed_active();
  s.last_analyzed_file = engine.tuning.get_analyzed_filename();
  s.last_loaded_tuning_name = engine.tuning.get_loaded_preset_name();
  s.targets_edited = engine.tuning.targets_edited();
  s.tonic = engine.state.get_current_tonic();
  s.fields = std::move(fields);
  return s;
}

std::string compose_mode_label(const ModeLabelState& state,
                               const TemperamentNameTranslator& translate_name) {
  if (state.consonance_active) {
    // strict_consonance counts only inside this branch; it defaults to true, so on its own it says
    // nothing about the mode.
    return _(state.strict_consonance ? "mode_strict_consonance" : "mode_mild_consonance");
  }
  if (state.custom_intervals_enabled) return fixed_tuning_label(state, translate_name);
  return groven_label(state);
}

void set_mode_label(Gui* window, const Engine& engine, ModeLabelFields fields,
                    const TemperamentNameTranslator& translate_name) {
  if (window == nullptr) return;
  window->set_mode_label(
      compose_mode_label(read_mode_label_state(engine, std::move(fields)), translate_name));
}

std::optional<PitchField> shown_groven_field(const Engine& engine) {
  if (const auto field = relay_field(engine)) return field;
  if (const auto current = engine.pitch_field.get()) return field_from_pitch_field_name(*current);
  return std::nullopt;
}

void refresh_mode_label(const Engine& engine) {
  // Loaded once, so the null test and both window calls use the same pointer even if engine.gui
  // changes meanwhile.
  Gui* window = engine.gui.load();
  if (window == nullptr) return;
  set_mode_label(window, engine, mode_label_fields(engine));
  const auto field = shown_groven_field(engine);
  // No field is passed on as an empty value rather than skipped, so the window also hears of a
  // change to free choice.
  window->show_groven_field(field ? std::optional<int>(field_number(*field)) : std::nullopt);
}

}  // namespace talm
