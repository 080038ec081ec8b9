/*
 * Reads JSON files, giving nullopt for one that is missing or does not parse, and replaces them by
 * filling a temporary file beside the target and renaming it into place. A temporary file that
 * cannot be filled leaves the target untouched. Content that does not parse is kept under a
 * .corrupt name: the keeping reader copies it, the writer moves it aside just before the
 * replacement.
 */
#include "prefs/json_file.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

#include "prefs/log.h"

namespace talm {
namespace {

// An empty file gives an empty string, not nullopt, so it counts as unparseable further on.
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
  // Replaces an earlier .corrupt file. A failure is only logged, and the save goes on.
  std::filesystem::rename(path, kept, ec);
  if (ec) {
    log_warning("Prefs", "Could not keep an unreadable preference file", nullptr,
                {{"file", path.string()}, {"error", ec.message()}});
  } else {
    log_warning("Prefs", "Unreadable preference file kept before it was replaced", nullptr,
                {{"file", path.string()}, {"kept_as", kept.string()}});
  }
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
  // Invalid UTF-8 in a string becomes the replacement character; the default handler would throw
  // and the save would be lost.
  const std::string text =
      value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  static std::atomic<unsigned> counter{0};
  auto temp = path;
  // Process id and counter keep two saves of one path, from two processes or threads, off the same
  // temporary file.
  temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + temp.string());
    out << text;
    out.flush();
    // Checked after the flush because buffered output may fail only then, as on a full disk;
    // without it the rename could put a cut-off file in place.
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      throw std::runtime_error("cannot write " + temp.string());
    }
  }
  keep_if_unparseable(path);
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw std::filesystem::filesystem_error("cannot replace file", path, ec);
  }
}

}  // namespace talm
