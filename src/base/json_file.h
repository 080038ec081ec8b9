// Reading and writing the small JSON files Talm keeps. Files are written
// whole to a temporary file that then replaces the old one, so a crash never
// leaves half a file. A file that is about to be replaced but cannot be parsed
// is kept beside it as "<name>.corrupt" first, so a user's damaged settings
// are never lost silently.
#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace talm {

// The parsed file, or none when it is missing, unreadable or not JSON.
std::optional<nlohmann::ordered_json> read_json_file(const std::filesystem::path& path);

// As read_json_file; a file that exists but cannot be parsed is also copied
// to "<name>.corrupt" with a warning in the log, so that the defaults the
// caller falls back to can be saved over it without losing it.
std::optional<nlohmann::ordered_json> read_json_file_keeping_corrupt(
    const std::filesystem::path& path);

// Writes `value` with an indentation of 2 spaces and non-ASCII characters as
// they are. Throws std::runtime_error (or a filesystem error) on failure.
void write_json_file_atomically(const std::filesystem::path& path,
                                const nlohmann::ordered_json& value);

}  // namespace talm
