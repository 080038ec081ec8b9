// Temporary files a save left behind when Talm was killed between writing
// one and renaming it over the file it replaces. Removed at start, once this
// Talm holds the program folder's lock: no other Talm can be writing them.
#pragma once

#include <filesystem>

namespace talm {

// Removes the atomic writer's temporary files from `folder` and the folders
// directly in it; returns how many. Failures are logged and skipped.
int remove_leftover_temporary_files(const std::filesystem::path& folder);

}  // namespace talm
