/*
 * Reads a tuning file into one common form and installs it. A Scala scale is reshaped into the
 * same content as a JSON file, so both go through the same install: targets, A4, name, reference
 * targets, then the save.
 */
#include "engine/tuning_file_loader.h"

#include <algorithm>
#include <cctype>

#include "engine/a4_reference.h"
#include "engine/engine.h"
#include "engine/mode_label.h"
#include "engine/retune.h"
#include "tuning/scala_tuning.h"

namespace talm {
namespace {

std::string lower(std::string text) {
  // std::tolower is undefined for negative values, so each char goes in as unsigned; a path may
  // hold bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

TuningFileContent read_tuning_source(const std::filesystem::path& path,
                                     const std::optional<std::string>& tonic) {
  // The extension includes its dot and is compared in lower case, so "x.SCL" is read as Scala and
  // everything else as a tuning file.
  if (lower(path.extension().string()) != ".scl") return read_tuning_file(path);
  const ScalaTuning scale = scala_tuning_from_files(path, mapping_beside(path), tonic);
  TuningFileContent content;
  content.targets = scale.targets;
  content.a4_hz = scale.a4_hz;
  content.display_name = path.stem().string();
  return content;
}

std::optional<double> apply_tuning_file(Engine& engine, const TuningFileContent& content,
                                        Gui* gui) {
  apply_custom_intervals(engine, content.targets, gui);
  std::optional<double> a4;
  if (content.a4_hz) a4 = set_a4_and_shift(engine, *content.a4_hz);
  engine.tuning.set_loaded_preset_name(content.display_name);
  // The file's own targets, against which later edits show.
  engine.tuning.set_reference_targets(engine.tuning.get_custom_targets());
  // apply_custom_intervals has already saved once, but before the A4, the name and the reference
  // targets were set; this save records them.
  save_fixed_tuning(engine);
  if (gui != nullptr) refresh_mode_label(engine);
  if (gui != nullptr) gui->post(Event::plain(EventKind::tonic));
  return a4;
}

LoadedTuning load_tuning_file_into_engine(Engine& engine, const std::filesystem::path& path,
                                          Gui* gui) {
  const TuningFileContent content = read_tuning_source(path, engine.state.get_current_tonic());
  LoadedTuning loaded;
  loaded.file_name = path.filename().string();
  loaded.display_name = content.display_name;
  loaded.a4_hz = apply_tuning_file(engine, content, gui);
  return loaded;
}

}  // namespace talm
