// The one loader of tuning files, shared by the window's File menu, bound
// actions ("temper_local") and `talm --tuning-file`: it reads and checks the
// whole file first, then applies everything or nothing.
//
//   const LoadedTuning loaded = load_tuning_file_into_engine(engine, path, gui);
//   status("Lasta: " + loaded.file_name);
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tuning/tuning_file.h"

namespace talm {

class Engine;
class Gui;

struct LoadedTuning {
  std::string file_name;        // with its extension
  std::string display_name;     // shown in the mode label
  std::optional<double> a4_hz;  // the A4 in force after the load, when the file set one
};

// A tuning file (JSON) or a 12-note Scala scale (".scl", with the ".kbm" of
// the same name beside it when there is one), read relative to `tonic`.
// Throws TuningFileError or ScalaFileError; the engine is not touched.
TuningFileContent read_tuning_source(const std::filesystem::path& path,
                                     const std::optional<std::string>& tonic);

// Installs checked content: the targets as user targets ("Eigendefinert"),
// the A4 when given, the display name in the mode label, then "tonic" posted.
std::optional<double> apply_tuning_file(Engine& engine, const TuningFileContent& content, Gui* gui);

// Both steps; a failure of the first changes nothing and propagates.
LoadedTuning load_tuning_file_into_engine(Engine& engine, const std::filesystem::path& path,
                                          Gui* gui);

}  // namespace talm
