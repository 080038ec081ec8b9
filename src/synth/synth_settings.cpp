/*
 * Tests a sound font by its first twelve bytes and returns a translated message for the first
 * check that fails.
 */
#include "synth/synth_settings.h"

#include <array>
#include <cstring>
#include <fstream>
#include <system_error>

#include "i18n/messages.h"

namespace talm {

std::optional<std::string> sound_font_problem(const std::filesystem::path& path) {
  std::error_code error;
  // With the error code, a failed status query gives false instead of throwing, so it is reported
  // as missing.
  if (!std::filesystem::is_regular_file(path, error)) {
    return tr("synth_font_missing", {{"filename", path.string()}});
  }
  std::ifstream in(path, std::ios::binary);
  std::array<char, 12> head{};
  // A file shorter than twelve bytes fails here and is reported as unreadable.
  if (!in.read(head.data(), head.size())) {
    return tr("synth_font_unreadable", {{"filename", path.string()}});
  }
  // A SoundFont 2 file is a RIFF file of form "sfbk".
  if (std::memcmp(head.data(), "RIFF", 4) != 0 || std::memcmp(head.data() + 8, "sfbk", 4) != 0) {
    return tr("synth_font_not_sf2", {{"filename", path.string()}});
  }
  return std::nullopt;
}

}  // namespace talm
