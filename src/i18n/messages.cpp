/*
 * Serves the texts from two maps, one per language, with a single atomic flag that selects the map
 * at each lookup. A language switch therefore shows in the next lookup, while strings already
 * handed out stay as they were. Lookups return copies, and a missing key comes back as its own
 * text, which translate_temperament_name uses to detect a miss.
 */
#include "i18n/messages.h"

#include <atomic>
#include <map>

#include <nlohmann/json.hpp>

std::string_view talm_catalogue_nn_json();
std::string_view talm_catalogue_en_json();

namespace talm {
namespace {

using Catalogue = std::map<std::string, std::string, std::less<>>;

Catalogue parse_catalogue(std::string_view json_text) {
  Catalogue out;
  const auto json = nlohmann::json::parse(json_text);
  // A value that is not a string throws, as does malformed JSON; the exception reaches whoever
  // made the first lookup.
  for (const auto& [key, value] : json.items()) out.emplace(key, value.get<std::string>());
  return out;
}

// Parsed once, never changed afterwards: readers need no lock.
const Catalogue& catalogue(bool english) {
  // The first call parses both languages, whichever is asked for. The language guarantees that
  // concurrent first calls initialise each static once.
  static const Catalogue nn = parse_catalogue(talm_catalogue_nn_json());
  static const Catalogue en = parse_catalogue(talm_catalogue_en_json());
  return english ? en : nn;
}

std::atomic<bool> english_current{false};

// Null for an unknown code, which the callers turn into false or an empty list.
const Catalogue* catalogue_for(std::string_view code) {
  if (code == "nn") return &catalogue(false);
  if (code == "en") return &catalogue(true);
  return nullptr;
}

}  // namespace

std::string _(std::string_view key) {
  const Catalogue& texts = catalogue(english_current.load());
  const auto it = texts.find(key);
  if (it == texts.end()) return std::string(key);
  return it->second;
}

std::string fill_placeholders(std::string_view text, Placeholders values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      const auto close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        const auto name = text.substr(i + 1, close - i - 1);
        bool replaced = false;
        for (const auto& [key, value] : values) {
          if (key == name) {
            // The value is appended without being scanned again, so braces inside it stay literal.
            // If a name is given twice, the first value counts.
            out += value;
            replaced = true;
            break;
          }
        }
        if (replaced) {
          i = close + 1;
          continue;
        }
      }
    }
    // Copies just one character, even at a brace that matched nothing, so a placeholder may still
    // begin right after it: "{{name}}" with name = X becomes "{X}".
    out += text[i++];
  }
  return out;
}

std::string tr(std::string_view key, Placeholders values) {
  return fill_placeholders(_(key), values);
}

std::string translate_temperament_name(std::string_view name) {
  std::string key = "temp_";
  key += name;
  std::string text = _(key);
  // Returns the bare name, without the "temp_" prefix that the failed lookup handed back.
  if (text == key) return std::string(name);
  return text;
}

bool set_language(std::string_view code) {
  if (code != "nn" && code != "en") return false;
  english_current.store(code == "en");
  return true;
}

std::string get_language() {
  return english_current.load() ? "en" : "nn";
}

std::vector<std::pair<std::string, std::string>> get_available_languages() {
  return {{"nn", "Nynorsk"}, {"en", "English"}};
}

bool catalogue_has_key(std::string_view code, std::string_view key) {
  const Catalogue* texts = catalogue_for(code);
  return texts != nullptr && texts->find(key) != texts->end();
}

std::vector<std::string> catalogue_keys(std::string_view code) {
  std::vector<std::string> keys;
  if (const Catalogue* texts = catalogue_for(code)) {
    // The map is ordered, so the keys come out sorted.
    for (const auto& [key, text] : *texts) keys.push_back(key);
  }
  return keys;
}

}  // namespace talm
