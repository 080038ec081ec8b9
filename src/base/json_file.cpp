#include "base/json_file.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "base/log.h"

namespace talm {
namespace {

constexpr std::string_view TEMP_MARK = ".tmp";

// Before a damaged file is replaced, keep it as "<name>.corrupt".
void keep_if_unusable(const std::filesystem::path& path) {
  const JsonRead existing = read_json_checked(path);
  if (existing.missing || !existing.fault) return;
  if (const auto kept = keep_as_corrupt(path)) {
    log_warning("Prefs", "Unreadable file kept before it was replaced", nullptr,
                {{"file", path.string()},
                 {"reason", std::string(file_fault_name(*existing.fault))},
                 {"kept_as", kept->string()}});
  }
}

// Writes `text` to a new file and flushes it to the disk; a rename that
// follows then never exposes an empty or half-written file after a crash.
void write_durably(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const auto n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw std::runtime_error("cannot write " + path.string());
  }
}

// Makes a rename or a new name in `folder` durable; a failure only costs
// durability, never the file.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The file to replace: the target of a link when that is a file (or not
// there yet); a link to anything else is replaced itself.
std::filesystem::path replaced_file(const std::filesystem::path& path) {
  auto target = write_target(path);
  std::error_code ec;
  const auto status = std::filesystem::status(target, ec);
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return path;
  return target;
}

}  // namespace

JsonRead parse_json_text(std::string_view text, int max_depth) {
  JsonRead read;
  if (json_nesting_depth(text, max_depth) > max_depth) {
    read.fault = FileFault::too_deep;
    return read;
  }
  try {
    read.value = nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception&) {
    read.fault = FileFault::not_json;
  }
  return read;
}

JsonRead read_json_checked(const std::filesystem::path& path) {
  const FileText file = read_bounded_file(path);
  if (!file.usable()) return {.missing = file.missing, .fault = file.fault};
  return parse_json_text(file.text);
}

std::optional<nlohmann::ordered_json> read_json_file(const std::filesystem::path& path) {
  return read_json_checked(path).value;
}

JsonRead read_json_file_keeping_corrupt(const std::filesystem::path& path) {
  JsonRead read = read_json_checked(path);
  if (!read.fault) return read;
  read.kept_as = keep_as_corrupt(path);
  log_warning("Prefs", "Unusable preference file; starting from defaults", nullptr,
              {{"file", path.string()},
               {"reason", std::string(file_fault_name(*read.fault))},
               {"kept_as", read.kept_as ? read.kept_as->string() : std::string("(move failed)")}});
  return read;
}

std::filesystem::path corrupt_name(const std::filesystem::path& path) {
  auto kept = path;
  kept += ".corrupt";
  return kept;
}

std::optional<std::filesystem::path> keep_as_corrupt(const std::filesystem::path& path) {
  const auto kept = corrupt_name(path);
  std::error_code ec;
  // A folder is no damaged file: it is left where it is (and a folder by
  // the kept name would refuse the rename).
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)) ||
      std::filesystem::is_directory(std::filesystem::symlink_status(kept, ec))) {
    return std::nullopt;
  }
  std::filesystem::rename(path, kept, ec);
  if (ec) return std::nullopt;
  return kept;
}

bool is_temporary_file_name(std::string_view name) {
  const auto mark = name.rfind(TEMP_MARK);
  if (mark == std::string_view::npos || mark == 0) return false;
  // "<name>.tmp<pid>-<count>", or "<name>.<ext>.tmp" from older saves.
  const std::string_view rest = name.substr(mark + TEMP_MARK.size());
  if (rest.empty()) return name.substr(0, mark).find('.') != std::string_view::npos;
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  return true;
}

namespace {

void replace_file(const std::filesystem::path& path, const std::string& text, bool keep_bad_json) {
  const auto target = replaced_file(path);
  static std::atomic<unsigned> counter{0};
  auto temp = target;
  temp += std::string(TEMP_MARK) + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  write_durably(temp, text);
  sync_folder(target.parent_path());
  if (keep_bad_json) keep_if_unusable(target);
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw std::filesystem::filesystem_error("cannot replace file", target, ec);
  }
  sync_folder(target.parent_path());
}

}  // namespace

void write_text_file_atomically(const std::filesystem::path& path, const std::string& text) {
  replace_file(path, text, /*keep_bad_json=*/false);
}

void write_json_file_atomically(const std::filesystem::path& path,
                                const nlohmann::ordered_json& value) {
  replace_file(path,
               value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
               /*keep_bad_json=*/true);
}

}  // namespace talm
