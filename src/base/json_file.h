// Reading and writing the small JSON files Talm keeps. Reads go through the
// bounded reader (a regular file of at most 1 MiB, nested at most 64 levels),
// so a FIFO, a device or a hostile file can neither hang nor crash a start.
// Files are written whole to a temporary file that then replaces the old one,
// so a crash never leaves half a file; a write through a symbolic link
// replaces the file the link points to and keeps the link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/bounded_file.h"

namespace talm {

// What a read found: the value, or why there is none.
struct JsonRead {
  std::optional<nlohmann::ordered_json> value{};
  bool missing = false;
  std::optional<FileFault> fault{};
  // Where read_json_file_keeping_corrupt put a file it could not use.
  std::optional<std::filesystem::path> kept_as{};
};

// The text parsed after the depth check (fault too_deep or not_json).
JsonRead parse_json_text(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// The file read and parsed with the limits above.
JsonRead read_json_checked(const std::filesystem::path& path);

// The parsed file, or none when it is missing or cannot be used.
std::optional<nlohmann::ordered_json> read_json_file(const std::filesystem::path& path);

// As read_json_checked; a file that is there but cannot be used is moved
// aside to "<name>.corrupt" (with a warning in the log), so that the defaults
// the caller falls back to can be saved without losing it, and a FIFO or
// device link in its place no longer stands in the way.
JsonRead read_json_file_keeping_corrupt(const std::filesystem::path& path);

// "<name>.corrupt" beside `path`.
std::filesystem::path corrupt_name(const std::filesystem::path& path);

// Moves `path` (the link itself, for a symbolic link) to corrupt_name(path),
// replacing an older one. Returns the new name, or none when it failed or
// `path` is a folder (which stays).
std::optional<std::filesystem::path> keep_as_corrupt(const std::filesystem::path& path);

// Whether a file name is one the atomic writer gives its temporary files.
bool is_temporary_file_name(std::string_view name);

// Writes `value` with an indentation of 2 spaces and non-ASCII characters as
// they are. Throws std::runtime_error (or a filesystem error) on failure.
void write_json_file_atomically(const std::filesystem::path& path,
                                const nlohmann::ordered_json& value);

// The same for any text.
void write_text_file_atomically(const std::filesystem::path& path, const std::string& text);

}  // namespace talm
