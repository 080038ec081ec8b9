// One Talm per program folder: a second one would save its stale copies of
// the preferences over the first one's changes. The lock is an flock on
// "talm.lock" in the folder; the system releases it when the process ends,
// however it ends, so a crash never leaves the folder locked.
//
//   auto lock = ProgramFolderLock::acquire(folder);
//   if (!lock) refuse();        // another Talm holds it
#pragma once

#include <filesystem>
#include <optional>

namespace talm {

inline constexpr const char* PROGRAM_LOCK_FILE = "talm.lock";

class ProgramFolderLock {
 public:
  // The lock, or none when another process holds it. A folder where no lock
  // file can be made (read-only) is not locked, and the lock is granted:
  // such a folder gets no saves to lose.
  static std::optional<ProgramFolderLock> acquire(const std::filesystem::path& folder);

  ProgramFolderLock(ProgramFolderLock&& other) noexcept;
  ProgramFolderLock& operator=(ProgramFolderLock&& other) noexcept;
  ProgramFolderLock(const ProgramFolderLock&) = delete;
  ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;
  ~ProgramFolderLock();

 private:
  explicit ProgramFolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace talm
