// talm: the program's entry point.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/command_line.h"
#include "app/headless.h"
#include "app/listening.h"
#include "app/options.h"
#ifdef TALM_WITH_WINDOW
#include "app/window_app.h"
#endif
#include "base/log.h"
#include "engine/mode_activation.h"

int main(int argc, char** argv) {
  // Talm plays through a JACK server that runs, never one of its own: without
  // this, the synthesiser's JACK driver starts a server on the sound card
  // when none runs (with its console chatter and seconds of waiting). Set
  // before any thread starts, as every JACK client of the process reads it.
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  talm::CommandLine options;
  try {
    options = talm::parse_command_line(argc, argv);
  } catch (const talm::CommandLineError& e) {
    std::fprintf(stderr, "talm: %s\nTry \"talm --help\".\n", e.what());
    return talm::EXIT_USAGE;
  }
  if (options.help) {
    std::printf("%s", talm::usage_text().c_str());
    return 0;
  }
  if (options.list_tunings) {
    for (const auto& name : talm::list_tuning_names()) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (options.list_audio_devices) return talm::run_list_audio_devices();
  if (options.analyse) return talm::run_analyse(options);
  if (options.tuner) {
    talm::setup_logging();
    const int status = talm::run_tuner(options);
    talm::shutdown_logging();
    return status;
  }
  if (options.version) {
    std::printf("talm %s\n", TALM_VERSION);
    return 0;
  }
  if (!options.headless) {
#ifdef TALM_WITH_WINDOW
    if (!talm::window_system_available()) {
      std::fprintf(stderr,
                   "talm: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the "
                   "window cannot open.\nStart Talm without a window with \"talm --headless\".\n");
      return 1;
    }
#else
    std::fprintf(stderr, "talm: this build has no window; start with \"talm --headless\"\n");
    return 1;
#endif
  }
  talm::setup_logging();
  try {
#ifdef TALM_WITH_WINDOW
    const int status =
        options.headless ? talm::run_headless(options) : talm::run_window(options, argc, argv);
#else
    const int status = talm::run_headless(options);
#endif
    talm::shutdown_logging();
    return status;
  } catch (const std::exception& e) {
    talm::log_error("Talm", "Talm stopped after a failure", &e);
    std::fprintf(stderr, "talm: %s\n", e.what());
    talm::shutdown_logging();
    return 1;
  }
}
