// The stored language choice: a small JSON file {"language": "<code>"} in the
// user's home folder (~/.talm/language.json), read once at start-up and
// written whenever the user switches language.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talm {

// ~/.talm/language.json, with the home folder taken from HOME (USERPROFILE on
// Windows); the current folder when neither is set.
std::filesystem::path default_language_preference_path();

// Writes {"language": code} (indented, UTF-8), creating the folder when
// missing. Best effort: returns false on any failure and never throws, so the
// language in force stays switched either way.
bool save_language_preference(
    std::string_view code, const std::optional<std::filesystem::path>& config_path = std::nullopt);

// The stored code, or "nn" when the file is missing, unreadable, not JSON or
// has no "language" text. The code is returned as stored: set_language decides
// whether it is usable.
std::string load_language_preference(
    const std::optional<std::filesystem::path>& config_path = std::nullopt);

}  // namespace talm
