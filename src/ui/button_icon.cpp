/*
 * Turns icon names into PNG files and loads them as scaled pixmaps. The folder is worked out on
 * first use, or set beforehand, and kept in one mutex-guarded variable that every lookup goes
 * through. A name is tried in its ASCII spelling first and as given second. A missing or
 * unreadable icon becomes a log line and an empty result, which the caller has to handle.
 */
#include "ui/button_icon.h"

#include <mutex>
#include <system_error>
#include <utility>

#include <QImage>
#include <QImageReader>
#include <QString>

#include "base/log.h"
#include "prefs/program_folder.h"

namespace talm {
namespace {

// Guards chosen_folder. It is not recursive, so code that holds it must not call icon_folder() or
// set_icon_folder().
std::mutex folder_mutex;
std::optional<std::filesystem::path> chosen_folder;

bool is_folder(const std::filesystem::path& path) {
  // The error_code overload makes a failed lookup count as "no folder" instead of throwing.
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::filesystem::path folder_for_program_folder(const std::filesystem::path& program_folder) {
  auto own = program_folder / ICON_FOLDER_NAME;
  if (is_folder(own)) return own;
  if (const auto exe = executable_folder()) {
    // The folder beside the executable wins over the share folder. For an executable in
    // /opt/talm/bin the second candidate is /opt/talm/bin/../share/talm/ikoner, returned as
    // /opt/talm/share/talm/ikoner.
    for (const auto& candidate :
         {*exe / ICON_FOLDER_NAME, *exe / ".." / "share" / "talm" / ICON_FOLDER_NAME}) {
      if (is_folder(candidate)) return candidate.lexically_normal();
    }
  }
  return own;  // missing: every icon falls back to its text button
}

bool png_reading_available() {
  static const bool available = QImageReader::supportedImageFormats().contains("png");
  return available;
}

}  // namespace

const std::vector<std::string>& button_icon_names() {
  static const std::vector<std::string> names = {
      "lukk",          "lukk_hover",         "tuner",
      "tuner_hover",   "oppdater",           "oppdater_hover",
      "aktiv_lytting", "inaktiv_lytting",    "farge_graf",
      "kvit_graf",     "foreslå_intonasjon", "foreslå_intonasjon_hover",
      "tom_graf",      "tom_graf_hover"};
  return names;
}

std::filesystem::path icon_folder() {
  std::lock_guard lock(folder_mutex);
  // Resolved while the lock is held, so concurrent first callers get the same folder; a folder
  // that was set earlier is left alone.
  if (!chosen_folder)
    chosen_folder = folder_for_program_folder(resolve_program_folder(std::nullopt));
  return *chosen_folder;
}

std::string icon_file_stem(std::string_view icon_name) {
  static constexpr std::pair<std::string_view, std::string_view> SPELLINGS[] = {
      {"å", "a"}, {"ø", "o"}, {"æ", "ae"}, {"Å", "A"}, {"Ø", "O"}, {"Æ", "AE"}};
  std::string stem;
  for (std::size_t i = 0; i < icon_name.size();) {
    bool spelt = false;
    for (const auto& [letter, ascii] : SPELLINGS) {
      // These letters take two bytes in UTF-8, so the whole letter is matched as a prefix and
      // skipped at once: "foreslå" becomes "foresla". Other bytes are copied one by one.
      if (icon_name.substr(i).starts_with(letter)) {
        stem += ascii;
        i += letter.size();
        spelt = true;
        break;
      }
    }
    if (!spelt) stem += icon_name[i++];
  }
  return stem;
}

std::optional<std::filesystem::path> find_icon_file(std::string_view icon_name) {
  const auto folder = icon_folder();
  std::error_code ec;
  // For a name without Nynorsk letters both stems are the same and the path is merely tested
  // twice.
  for (const auto& stem : {icon_file_stem(icon_name), std::string(icon_name)}) {
    auto path = folder / (stem + ".png");
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

void set_icon_folder(std::filesystem::path folder) {
  std::lock_guard lock(folder_mutex);
  chosen_folder = std::move(folder);
}

void set_icon_folder_from_program_folder(const std::filesystem::path& program_folder) {
  set_icon_folder(folder_for_program_folder(program_folder));
}

std::optional<QPixmap> load_button_icon(std::string_view icon_name, QSize size) {
  if (!png_reading_available()) {
    log_warning("GUI", "Biletlesing er ikkje tilgjengeleg; ikon blir viste som tekstknappar");
    return std::nullopt;
  }
  const std::string name(icon_name);
  try {
    const auto icon_path = find_icon_file(name);
    if (!icon_path) {
      log_warning(
          "GUI", "Ikon ikkje funne: " + (icon_folder() / (icon_file_stem(name) + ".png")).string());
      return std::nullopt;
    }
    QImageReader reader(QString::fromStdString(icon_path->string()));
    const QImage image = reader.read();
    // read() reports failure as a null image; throwing here sends it to the same log line as other
    // errors.
    if (image.isNull()) throw std::runtime_error(reader.errorString().toStdString());
    // The result has exactly the asked size: a 48x24 image asked for at 24x24 is squeezed, not
    // padded.
    return QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  } catch (const std::exception& e) {
    log_warning("GUI", "Kunne ikkje laste ikon " + name + ": " + e.what());
    return std::nullopt;
  }
}

}  // namespace talm
