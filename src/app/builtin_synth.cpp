/*
 * Keeps the synthesiser's settings in a JSON file and wraps the system MIDI backend in one that
 * adds the synth. At start-up the saved settings are loaded, the command line's choices laid over
 * them, and the result written back if it differs. The backend gets a callback rather than the
 * settings themselves, so the file is what carries them from here to each opening of the synth.
 */
#include "app/builtin_synth.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/json_file.h"
#include "base/log.h"

namespace talm {

namespace {
constexpr const char* COMPONENT = "synth";
}  // namespace

// Each key is checked on its own: a missing or wrongly typed value leaves that field at its
// default and the others still load. A program of 128, for instance, keeps the default program
// while a valid gain beside it is used.
SynthSettings load_synth_settings(const std::filesystem::path& folder) {
  SynthSettings settings;
  const auto json = read_json_file(folder / SYNTH_SETTINGS_FILE);
  if (!json || !json->is_object()) return settings;
  if (const auto it = json->find("sound_font"); it != json->end() && it->is_string()) {
    settings.sound_font = it->get<std::string>();
  }
  if (const auto it = json->find("program"); it != json->end() && it->is_number_integer()) {
    const int program = it->get<int>();
    if (program >= 0 && program <= 127) settings.program = program;
  }
  if (const auto it = json->find("gain"); it != json->end() && it->is_number()) {
    const double gain = it->get<double>();
    if (std::isfinite(gain) && gain >= 0.0 && gain <= MAX_SYNTH_GAIN) settings.gain = gain;
  }
  if (const auto it = json->find("reverb"); it != json->end() && it->is_boolean()) {
    settings.reverb = it->get<bool>();
  }
  return settings;
}

void save_synth_settings(const std::filesystem::path& folder, const SynthSettings& settings) {
  nlohmann::ordered_json json{{"sound_font", settings.sound_font.string()},
                              {"program", settings.program},
                              {"gain", settings.gain},
                              {"reverb", settings.reverb}};
  // A failed write is logged and goes no further, so the program carries on without the settings
  // being stored.
  try {
    write_json_file_atomically(folder / SYNTH_SETTINGS_FILE, json);
  } catch (const std::exception& e) {
    log_warning(COMPONENT, "The synthesiser's settings were not saved", &e);
  }
}

SynthSettings with_command_line(SynthSettings saved, const CommandLine& options) {
  if (options.sound_font) saved.sound_font = *options.sound_font;
  if (options.synth_program) saved.program = *options.synth_program;
  if (options.synth_gain) saved.gain = *options.synth_gain;
  if (options.synth_reverb) saved.reverb = *options.synth_reverb;
  return saved;
}

SynthAudio synth_audio_for(MidiApi api) {
  return api == MidiApi::jack ? SynthAudio::jack : SynthAudio::desktop;
}

std::shared_ptr<SynthBackend> with_builtin_synth(std::shared_ptr<MidiBackend> system, MidiApi api,
                                                 const std::filesystem::path& folder,
                                                 const CommandLine& options) {
  const SynthSettings saved = load_synth_settings(folder);
  const SynthSettings chosen = with_command_line(saved, options);
  // The save has to come before the synth is opened, because the callback below reads the file and
  // never sees `chosen`.
  if (chosen != saved) save_synth_settings(folder, chosen);
  const SynthAudio audio = synth_audio_for(api);
  // The callback outlives this call, so it holds its own copies of the folder and the sound
  // system.
  auto backend = std::make_shared<SynthBackend>(std::move(system), [folder, audio] {
    SynthOptions synth;
    synth.settings = load_synth_settings(folder);
    synth.audio = audio;
    return synth;
  });
  // A synth that cannot sound is only logged; the backend is returned all the same, with the
  // system's ports behind it.
  if (const auto problem = backend->check_available()) {
    log_info(COMPONENT, "The built-in synthesiser is unavailable", {{"reason", *problem}});
  }
  return backend;
}

bool opens_synth_on_first_start(bool ports_saved, bool synth_available,
                                const std::vector<std::string>& asked_outputs,
                                const std::vector<std::string>& listed_outputs) {
  if (ports_saved || !synth_available || !asked_outputs.empty()) return false;
  const bool synth_listed = std::find(listed_outputs.begin(), listed_outputs.end(),
                                      SYNTH_PORT_NAME) != listed_outputs.end();
  // With the synth alone in the list the answer is true; one more output beside it, such as a
  // hardware port, makes it false.
  return synth_listed && listed_outputs.size() == 1;
}

}  // namespace talm
