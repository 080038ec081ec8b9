/*
 * Keeps an flock for as long as the object lives: acquire() opens and locks the file, a move hands
 * the descriptor on, and the destructor closes it. A descriptor of -1 means that there is nothing
 * to close.
 */
#include "prefs/program_folder_lock.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/log.h"

namespace talm {

std::optional<ProgramFolderLock> ProgramFolderLock::acquire(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto path = folder / PROGRAM_LOCK_FILE;
  // Without O_CLOEXEC a program started from this one would inherit the descriptor and could keep
  // the lock after this process ends.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    log_warning("Prefs", "No lock file in the program folder; a second Talm is not kept out",
                nullptr, {{"file", path.string()}, {"error", std::strerror(errno)}});
    return ProgramFolderLock(-1);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  // The holder's process number, for a person who looks.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied only once the lock is won, so a refused process leaves the holder's number alone, and
  // a shorter number leaves no old digits behind.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const auto written = ::write(fd, pid.data(), pid.size());
  }
  return ProgramFolderLock(fd);
}

ProgramFolderLock::ProgramFolderLock(ProgramFolderLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

ProgramFolderLock& ProgramFolderLock::operator=(ProgramFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ProgramFolderLock::~ProgramFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace talm
