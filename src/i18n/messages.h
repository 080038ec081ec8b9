// The message catalogue: every text the user sees, by key, in Nynorsk ("nn",
// the default) or English ("en"). Lookups are safe from any thread.
//
//   _("midi_input_short")                       -> "INN"
//   tr("midi_disconnected", {{"name", port}})   -> "Keys fråkobla"
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talm {

using Placeholders = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The text of `key` in the current language, or the key itself when missing.
std::string _(std::string_view key);

// Replaces every {name} in `text` by its value; unknown placeholders stay as they are.
std::string fill_placeholders(std::string_view text, Placeholders values);

// _(key) with its placeholders filled.
std::string tr(std::string_view key, Placeholders values);

// The display name of a temperament, world scale or mode name in the current
// language: the text of "temp_" + name, or the name itself when there is none.
std::string translate_temperament_name(std::string_view name);

// True, and the language changes, for "nn" or "en"; false otherwise.
bool set_language(std::string_view code);
std::string get_language();
// Codes and display names, in menu order: nn -> Nynorsk, en -> English.
std::vector<std::pair<std::string, std::string>> get_available_languages();

// Whether the catalogue of `code` has `key` (for checks of the data files).
bool catalogue_has_key(std::string_view code, std::string_view key);
std::vector<std::string> catalogue_keys(std::string_view code);

}  // namespace talm
