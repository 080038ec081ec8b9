#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <system_error>

namespace talm::testing {
namespace {

namespace fs = std::filesystem;

// Points HOME and TALM_HOME into `home`.
void use_home(const fs::path& home) {
  fs::create_directories(home / "program");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("TALM_HOME", (home / "program").c_str(), 1);
}

// The folders are named by process so that test programs running side by
// side under the same test home never meet; all of them go when the program
// ends (listing its tests included).
const fs::path& process_root() {
  static const fs::path root = fs::path(TALM_TEST_HOME) / ("p" + std::to_string(::getpid()));
  return root;
}

void remove_process_root() {
  std::error_code ec;
  fs::remove_all(process_root(), ec);
}

class HomePerTest : public ::testing::EmptyTestEventListener {
 public:
  HomePerTest() : root_(process_root()) {
    remove_process_root();  // left by a crashed program of the same id
    use_home(root_ / "program-home");
  }

  void OnTestStart(const ::testing::TestInfo&) override {
    test_home_ = root_ / ("test-" + std::to_string(++tests_));
    use_home(test_home_);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    use_home(root_ / "program-home");
    std::error_code ec;
    fs::remove_all(test_home_, ec);
  }

 private:
  fs::path root_;
  fs::path test_home_;
  int tests_ = 0;
};

}  // namespace

void prepare_test_environment() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new HomePerTest);
  std::atexit(remove_process_root);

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
