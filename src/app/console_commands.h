// Commands typed into `talm --headless` on standard input, one a line:
//
//   a4 442.5          change A4 (clamped to 300-500 Hz); sounding notes follow
//   tuning Meantone   switch the tuning, remembered like a menu choice
//   tonic D           set the tonic (in Groven mode: its field, locked to its
//                     three fields); "tonic none" clears it
//   quit              stop, as Ctrl+C does
#pragma once

#include <string>
#include <string_view>

namespace talm {

class Engine;

struct ConsoleReply {
  std::string text;   // what to print; empty for a blank line
  bool quit = false;  // the user asked to stop
};

ConsoleReply run_console_command(Engine& engine, std::string_view line);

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
