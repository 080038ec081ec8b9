#include "base/json_file.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "base/log.h"

namespace talm {
namespace {

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// Before a damaged file is replaced, keep it as "<name>.corrupt".
void keep_if_unparseable(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  const auto text = read_text(path);
  if (!text || nlohmann::ordered_json::accept(*text)) return;
  auto kept = path;
  kept += ".corrupt";
  std::filesystem::rename(path, kept, ec);
  if (ec) {
    log_warning("Prefs", "Could not keep an unreadable preference file", nullptr,
                {{"file", path.string()}, {"error", ec.message()}});
  } else {
    log_warning("Prefs", "Unreadable preference file kept before it was replaced", nullptr,
                {{"file", path.string()}, {"kept_as", kept.string()}});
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

}  // namespace

std::optional<nlohmann::ordered_json> read_json_file(const std::filesystem::path& path) {
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  try {
    return nlohmann::ordered_json::parse(*text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::ordered_json> read_json_file_keeping_corrupt(
    const std::filesystem::path& path) {
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  try {
    return nlohmann::ordered_json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    auto kept = path;
    kept += ".corrupt";
    std::error_code ec;
    std::filesystem::copy_file(path, kept, std::filesystem::copy_options::overwrite_existing, ec);
    log_warning(
        "Prefs", "Unreadable preference file; starting from defaults", &e,
        {{"file", path.string()}, {"kept_as", ec ? std::string("(copy failed)") : kept.string()}});
    return std::nullopt;
  }
}

void write_json_file_atomically(const std::filesystem::path& path,
                                const nlohmann::ordered_json& value) {
  const std::string text =
      value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  static std::atomic<unsigned> counter{0};
  auto temp = path;
  temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  write_durably(temp, text);
  sync_folder(path.parent_path());
  keep_if_unparseable(path);
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw std::filesystem::filesystem_error("cannot replace file", path, ec);
  }
  sync_folder(path.parent_path());
}

}  // namespace talm
