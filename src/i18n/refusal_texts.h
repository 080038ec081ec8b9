// The texts that tell the user why something was not used: a file that could
// not be read, a number outside its range.
//
//   show(out_of_range_text("A4", 9999, A4_RANGE));
//   // "A4 9999 is outside 300–500 Hz and was not used."
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/bounded_file.h"
#include "base/setting_ranges.h"

namespace talm {

// "not a regular file", "nested too deeply" ...
std::string file_fault_text(FileFault fault);

// "<file> could not be used (<why>) and was kept as <kept>; the defaults apply."
std::string unusable_file_text(const std::filesystem::path& file, FileFault fault,
                               const std::optional<std::filesystem::path>& kept_as);

// "<name> <value> is outside <range> and was not used."
std::string out_of_range_text(std::string_view name, std::string_view value,
                              const SettingRange& range);
std::string out_of_range_text(std::string_view name, double value, const SettingRange& range);

// "<file>: <name> <value> is outside <range>; <instead> applies instead."
std::string saved_out_of_range_text(const std::filesystem::path& file, std::string_view name,
                                    double value, const SettingRange& range,
                                    std::string_view instead);

}  // namespace talm
