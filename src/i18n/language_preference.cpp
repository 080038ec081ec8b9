/*
 * Carries the chosen language code from one run to the next. Saving and loading share the default
 * path and the member name "language", so one finds what the other wrote. Failures while writing
 * end in a logged warning and false; failures while reading end in the default code.
 */
#include "i18n/language_preference.h"

#include <cstdlib>
#include <exception>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/json_file.h"
#include "base/log.h"

namespace talm {
namespace {

constexpr const char* kDefaultLanguage = "nn";

std::filesystem::path home_folder() {
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset, so the next one is tried.
    if (value != nullptr && *value != '\0') return std::filesystem::path(value);
  }
  return std::filesystem::path(".");
}

}  // namespace

std::filesystem::path default_language_preference_path() {
  return home_folder() / ".talm" / "language.json";
}

bool save_language_preference(std::string_view code,
                              const std::optional<std::filesystem::path>& config_path) {
  const auto path = config_path.value_or(default_language_preference_path());
  try {
    if (path.has_parent_path()) {
      std::error_code ec;
      // The error code overload keeps a failed folder creation from throwing here; the write is
      // tried regardless and decides the result.
      std::filesystem::create_directories(path.parent_path(), ec);
    }
    nlohmann::ordered_json preference = nlohmann::ordered_json::object();
    preference["language"] = std::string(code);
    write_json_file_atomically(path, preference);
    return true;
  } catch (const std::exception& e) {
    log_warning("Language", "Could not store the language choice", &e, {{"file", path.string()}});
    return false;
  }
}

std::string load_language_preference(const std::optional<std::filesystem::path>& config_path) {
  try {
    const auto path = config_path.value_or(default_language_preference_path());
    const auto preference = read_json_file(path);
    // A bare number or an array is valid JSON too, so the type is tested before the member is
    // looked up.
    if (!preference || !preference->is_object()) return kDefaultLanguage;
    const auto member = preference->find("language");
    if (member == preference->end() || !member->is_string()) return kDefaultLanguage;
    return member->get<std::string>();
  } catch (const std::exception&) {
    return kDefaultLanguage;
  }
}

}  // namespace talm
