// Commands typed into `talm --headless` on standard input, one a line:
//
//   a4 442.5          change A4 (300 to 500 Hz); sounding notes follow
//   tuning Meantone   switch the tuning, remembered like a menu choice
//   flux on|off       glides in the automatic modes
//   flux-time 800     glide time in milliseconds (0 to 10000)
//   lock-bass on|off  keep the lowest note still while a consonance mode retunes
//   ref A4 2000       sound a reference note (A4, C#3 or 69) for 2000 ms (500 ms)
//   ref-stop A4       stop it
//   tonic D           set the tonic (in Groven mode: its field, locked to its
//                     three fields); "tonic none" clears it
//   learn tuning Werckmeister III   bind the next control played to a tuning
//   learn tonic D     ... or to a tonic; the keys bound are printed
//   bindings          list the bindings
//   reopen            open the saved ports again (after a JACK server restart,
//                     a synth switched back on)
//   quit              stop, as Ctrl+C does
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talm {

class Engine;

struct ConsoleReply {
  std::string text;   // what to print; empty for a blank line
  bool quit = false;  // the user asked to stop
};

// The playing switches, each saved at once by its owner (start-up). A switch
// left empty is not offered.
struct ConsoleSettings {
  std::function<void(bool)> toggle_flux;
  std::function<void(double ms)> update_flux_time;
  std::function<void(bool)> toggle_lock_bass;
  // Queues the saved ports that are not open; returns how many.
  std::function<int()> reopen_ports;
};

ConsoleReply run_console_command(Engine& engine, std::string_view line,
                                 const ConsoleSettings& settings = {});

// The longest command line read; a longer one is skipped as it arrives.
inline constexpr std::size_t MAX_CONSOLE_LINE_BYTES = 4096;

struct ConsoleLine {
  std::string text;       // without its end; empty for a line too long
  bool too_long = false;  // longer than MAX_CONSOLE_LINE_BYTES, and skipped
};

// Splits what arrives on a stream into whole lines ("\n" or "\r\n"). Memory
// stays bounded whatever arrives: the bytes of a line past the limit are
// dropped as they come, and the line is reported as too long at its end.
class LineSplitter {
 public:
  void feed(std::string_view bytes);
  // The next complete line, or none while none is complete.
  std::optional<ConsoleLine> next_line();

 private:
  std::string pending_;
  bool skipping_ = false;  // the line being read is too long
  std::deque<ConsoleLine> lines_;
};

}  // namespace talm
