/*
 * Deletes regular files named like the atomic writer's temporaries in a folder and its direct
 * subfolders, and counts the deletions. The helper scans one folder and hands back the subfolders
 * it met, so its caller sets the depth.
 */
#include "prefs/leftover_files.h"

#include <system_error>
#include <vector>

#include "base/json_file.h"
#include "base/log.h"

namespace talm {
namespace {

int remove_in(const std::filesystem::path& folder, std::vector<std::filesystem::path>& subfolders) {
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    // Does not follow links: a link to a folder is not entered and a link to a file is not
    // removed.
    const auto status = it->symlink_status(ec);
    if (ec) continue;
    if (std::filesystem::is_directory(status)) {
      subfolders.push_back(it->path());
      continue;
    }
    if (!std::filesystem::is_regular_file(status) ||
        !is_temporary_file_name(it->path().filename().string())) {
      continue;
    }
    std::error_code failed;
    // False without an error means the file was already gone: not counted, not logged.
    if (std::filesystem::remove(it->path(), failed)) {
      ++removed;
      log_info("Prefs", "Removed a temporary file left by an interrupted save",
               {{"file", it->path().string()}});
    } else if (failed) {
      log_warning("Prefs", "Could not remove a temporary file left by an interrupted save", nullptr,
                  {{"file", it->path().string()}, {"error", failed.message()}});
    }
  }
  return removed;
}

}  // namespace

int remove_leftover_temporary_files(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> subfolders;
  int removed = remove_in(folder, subfolders);
  std::vector<std::filesystem::path> deeper;  // not searched further
  for (const auto& subfolder : subfolders) removed += remove_in(subfolder, deeper);
  return removed;
}

}  // namespace talm
