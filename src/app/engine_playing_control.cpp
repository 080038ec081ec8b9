/*
 * Hands the window's playing switches and reference notes to TalmStartup and keeps no state beyond
 * the reference to it. Retuning the sounding notes goes to the engine's own function instead.
 */
#include "app/engine_playing_control.h"

#include "app/startup.h"
#include "engine/retune.h"

namespace talm {

void EnginePlayingControl::set_flux(bool on) {
  talm_.toggle_flux(on);
}

void EnginePlayingControl::set_flux_time(double ms) {
  talm_.update_flux_time(ms);
}

void EnginePlayingControl::set_snap_back(bool on) {
  talm_.set_snap_back(on);
}

void EnginePlayingControl::set_lock_bass(bool on) {
  talm_.toggle_lock_bass(on);
}

void EnginePlayingControl::play_reference_note(int note, int duration_ms) {
  talm_.reference_notes.play_reference_note(note, duration_ms);
}

void EnginePlayingControl::stop_reference_note(int note) {
  talm_.reference_notes.stop_reference_note(note);
}

void EnginePlayingControl::update_reference_pitches() {
  talm_.reference_notes.update_reference_pitches();
}

void EnginePlayingControl::retune_active_notes(bool show_in_window) {
  Engine& engine = talm_.engine;
  // With false the retune gets a null window, while engine.gui itself stays set for other calls.
  talm::retune_active_notes(engine, show_in_window ? engine.gui.load() : nullptr);
}

}  // namespace talm
