/*
 * Picks one folder from the caller's path, the environment and the place of the running binary,
 * taking the first candidate that qualifies; it only names the folder and does not create it.
 */
#include "prefs/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace talm {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so the next candidate gets its turn.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> executable_folder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

std::filesystem::path resolve_program_folder(const std::optional<std::filesystem::path>& data_dir) {
  if (data_dir && !data_dir->empty()) return std::filesystem::absolute(*data_dir);
  if (auto home = env_path("TALM_HOME")) return std::filesystem::absolute(*home);
  // An executable in a folder the user cannot write to falls through to the data folders below.
  if (auto folder = executable_folder(); folder && ::access(folder->c_str(), W_OK) == 0) {
    return *folder;
  }
  if (auto data = env_path("XDG_DATA_HOME")) return *data / "talm";
  if (auto home = env_path("HOME")) return *home / ".local" / "share" / "talm";
  return std::filesystem::current_path() / "talm";
}

}  // namespace talm
