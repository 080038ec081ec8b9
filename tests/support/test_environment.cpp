#include "support/test_environment.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>

namespace talm::testing {

void prepare_test_environment() {
  const std::string home = TALM_TEST_HOME;
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("TALM_HOME", (home + "/program").c_str(), 1);

#if defined(__SANITIZE_THREAD__)
  // The talm the end-to-end tests start is built with ThreadSanitizer too and
  // meets the same libjack ring buffer; the suppressions below reach it
  // through its environment.
  std::string tsan = std::getenv("TSAN_OPTIONS") ? std::getenv("TSAN_OPTIONS") : "";
  if (tsan.find("suppressions=") == std::string::npos) {
    tsan += std::string(tsan.empty() ? "" : " ") + "suppressions=" + TALM_TSAN_SUPPRESSIONS;
    ::setenv("TSAN_OPTIONS", tsan.c_str(), 1);
  }
#endif

  // The run under a comma-decimal locale must really reach the code.
  std::setlocale(LC_ALL, "");
  try {
    std::locale::global(std::locale(""));
  } catch (const std::exception&) {
    // An unknown locale name leaves the classic locale in force.
  }
}

}  // namespace talm::testing

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer cannot see the memory barriers inside libjack's lock-free
// ring buffer (RtMidi's JACK ports queue their messages in one), so every
// message that crosses it would look like a race. The same holds for the MIDI
// buffers two JACK clients of one process share: the server orders their
// process cycles by means the checker cannot see. Qt is not built for the
// checker either: its thread pool and wait conditions hand memory between
// threads with futexes it cannot see. Those reports have a Qt frame right
// above the intercepted call; races in Talm's own code still show.
extern "C" const char* __tsan_default_suppressions() {
  return "race:jack_ringbuffer_peek\nrace:jack_ringbuffer_read\nrace:jack_ringbuffer_write\n"
         "race:jack_midi_event_write\nrace:jack_midi_event_get\nrace:jack_midi_clear_buffer\n"
         "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\nrace:libQt6Widgets.so.6\n";
}
#endif
