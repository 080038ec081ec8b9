// Qt's own texts, those of its file dialogs ("Look in", "File name", the
// Open and Cancel buttons) and of its message boxes, in the language Talm
// shows, from the Qt translations installed on the system. Without them, or
// in English, they stay Qt's English.
//
//   show_qt_texts_in(get_language());  // once the application exists
#pragma once

#include <string>

namespace talm {

// [ui] Replaces the Qt translation installed before, if any.
void show_qt_texts_in(const std::string& language_code);

}  // namespace talm
