#include "base/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talm {
namespace {

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileText with_fault(FileFault fault) {
  FileText file;
  file.fault = fault;
  return file;
}

// How many links a chain may have before it counts as a loop (as the kernel's
// own limit).
constexpr int MAX_LINKS = 40;

}  // namespace

FileText read_bounded_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer, or a device, returns at once.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      FileText missing;
      missing.missing = true;
      return missing;
    }
    // A FIFO or socket refused for its kind (ENXIO) is still not a file.
    return with_fault(errno == ENXIO || errno == EISDIR ? FileFault::not_regular
                                                        : FileFault::unreadable);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return with_fault(FileFault::unreadable);
  if (!S_ISREG(info.st_mode)) return with_fault(FileFault::not_regular);
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    return with_fault(FileFault::too_large);
  }
  // The file may grow while it is read: read one byte past its size, and on
  // up to one byte past the limit, to see it. The buffer starts at the size
  // the file has: a buffer of the limit's size would be cleared and freed
  // on every read, and its unmapping interrupts every core this process
  // plays on.
  FileText file;
  const std::size_t limit = max_bytes + 1;
  file.text.resize(std::min(limit, static_cast<std::size_t>(info.st_size) + 1));
  std::size_t done = 0;
  while (done < limit) {
    if (done == file.text.size()) file.text.resize(std::min(limit, 2 * done));
    const auto n = ::read(fd.get(), file.text.data() + done, file.text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return with_fault(FileFault::unreadable);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > max_bytes) return with_fault(FileFault::too_large);
  file.text.resize(done);
  return file;
}

int json_nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return limit + 1;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

std::filesystem::path write_target(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  for (int i = 0; i < MAX_LINKS; ++i) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) return target;
    const auto next = std::filesystem::read_symlink(target, ec);
    if (ec) return target;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return path;  // a loop: the write fails or replaces the link, never hangs
}

std::string_view file_fault_name(FileFault fault) {
  switch (fault) {
    case FileFault::not_regular:
      return "not a regular file";
    case FileFault::too_large:
      return "too large";
    case FileFault::unreadable:
      return "unreadable";
    case FileFault::too_deep:
      return "nested too deeply";
    case FileFault::not_json:
      return "not valid JSON";
  }
  return "unusable";
}

}  // namespace talm
