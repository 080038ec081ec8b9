// Where the program folder is: the folder that holds midi_ports.json,
// last_tuning.json and the folders of tuning and binding files.
#pragma once

#include <filesystem>
#include <optional>

namespace talm {

// --data-dir if given, else the environment variable TALM_HOME, else the
// folder of the executable when it is writable, else ~/.local/share/talm
// (or $XDG_DATA_HOME/talm).
std::filesystem::path resolve_program_folder(const std::optional<std::filesystem::path>& data_dir);

// The folder of the running executable, or none when it cannot be found.
std::optional<std::filesystem::path> executable_folder();

}  // namespace talm
