/*
 * Builds the sentences that tell the user why a file or a number was refused. The file texts turn
 * the fault into a translated reason and place it inside a larger translated sentence, while the
 * number texts fill in the formatted value and its range. Nothing is kept between calls.
 */
#include "i18n/refusal_texts.h"

#include "base/numbers.h"
#include "i18n/messages.h"

namespace talm {

std::string file_fault_text(FileFault fault) {
  switch (fault) {
    case FileFault::not_regular:
      return _("file_fault_not_regular");
    case FileFault::too_large:
      return _("file_fault_too_large");
    case FileFault::unreadable:
      return _("file_fault_unreadable");
    case FileFault::too_deep:
      return _("file_fault_too_deep");
    case FileFault::not_json:
      return _("file_fault_not_json");
  }
  // Reached only by a value outside the listed enumerators, such as a cast integer. With no
  // default case above, a compiler can still warn about an enumerator left out.
  return _("file_fault_unreadable");
}

std::string unusable_file_text(const std::filesystem::path& file, FileFault fault,
                               const std::optional<std::filesystem::path>& kept_as) {
  // Only the last path component is shown: "/data/talm/a.json" becomes "a.json".
  const std::string name = file.filename().string();
  const std::string why = file_fault_text(fault);
  if (!kept_as) return tr("file_unusable", {{"filename", name}, {"error", why}});
  const std::string kept = kept_as->filename().string();
  return tr("file_unusable_kept", {{"filename", name}, {"error", why}, {"name", kept}});
}

std::string out_of_range_text(std::string_view name, std::string_view value,
                              const SettingRange& range) {
  return tr("value_out_of_range", {{"name", name}, {"value", value}, {"range", range_text(range)}});
}

// Formats the number and hands on to the text overload, so both give the same sentence.
std::string out_of_range_text(std::string_view name, double value, const SettingRange& range) {
  return out_of_range_text(name, format_number(value), range);
}

std::string saved_out_of_range_text(const std::filesystem::path& file, std::string_view name,
                                    double value, const SettingRange& range,
                                    std::string_view instead) {
  return tr("saved_value_out_of_range", {{"filename", file.filename().string()},
                                         {"name", name},
                                         {"value", format_number(value)},
                                         {"range", range_text(range)},
                                         {"new", instead}});
}

}  // namespace talm
