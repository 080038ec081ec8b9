// Commands typed into `talm --headless` on standard input, one a line:
//
//   a4 442.5          change A4 (clamped to 300-500 Hz); sounding notes follow
//   tuning Meantone   switch the tuning, remembered like a menu choice
//   flux on|off       glides in the automatic modes
//   flux-time 800     glide time in milliseconds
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

#include <functional>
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

// Splits what arrives on a stream into whole lines ("\n" or "\r\n").
class LineSplitter {
 public:
  void feed(std::string_view bytes) { pending_.append(bytes); }
  // The next complete line without its end, or false when none is complete.
  bool next_line(std::string& line);

 private:
  std::string pending_;
};

}  // namespace talm
