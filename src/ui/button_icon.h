// Image icons that serve as buttons: PNG files named by a short word in the
// folder "ikoner" of the program folder ("lukk.png", hover image
// "lukk_hover.png"). The files Talm installs have ASCII names
// ("foresla_intonasjon.png" for the icon "foreslå_intonasjon"), so that any
// locale can read and package them; a file under the icon's own name is
// found too.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPixmap>
#include <QSize>

namespace talm {

inline constexpr const char* ICON_FOLDER_NAME = "ikoner";
inline constexpr const char* ICON_HOVER_SUFFIX = "_hover";
inline constexpr int ICON_BUTTON_SIZE = 40;

// Every icon the windows use, normal and hover images.
const std::vector<std::string>& button_icon_names();

// The folder icons are read from. Until set, the "ikoner" of the program
// folder (resolved as at start-up without --data-dir); when the program
// folder has none, the "ikoner" beside the executable or in the installed
// share folder, so that a program folder outside the installation still finds
// the icons that came with it.
std::filesystem::path icon_folder();
// The icon's file name without ".png" as installed: Nynorsk letters spelt in ASCII.
std::string icon_file_stem(std::string_view icon_name);
// The icon's file in the icon folder: the ASCII name, else the icon's own
// name; none when neither exists.
std::optional<std::filesystem::path> find_icon_file(std::string_view icon_name);
// Start-up sets the program folder it resolved; tests set their own.
void set_icon_folder(std::filesystem::path folder);
void set_icon_folder_from_program_folder(const std::filesystem::path& program_folder);

// The icon scaled smoothly to `size`, or none. A missing file logs
// "Ikon ikkje funne: {icon_path}", an unreadable one
// "Kunne ikkje laste ikon {icon_name}: {e}". Every call reads the file again.
std::optional<QPixmap> load_button_icon(std::string_view icon_name, QSize size = QSize(24, 24));

}  // namespace talm
