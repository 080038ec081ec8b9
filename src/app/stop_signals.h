// Ctrl+C and SIGTERM ask Talm to stop, for the window and the headless run
// alike: the handler writes one byte to a pipe and the main thread, watching
// its read end, shuts Talm down as when the user quits. A second signal ends
// the program at once, should the shutdown ever hang. SIGPIPE is ignored: a
// JACK server that goes away must not end Talm through a broken socket.
//
//   StopSignals signals;                       // installs the handlers
//   poll on signals.fd(), then signals.take()  // true once a stop was asked
#pragma once

namespace talm {

class StopSignals {
 public:
  // Without a pipe (pipe2 failed) the handlers are still installed: a
  // signal then ends the program as if no handler were there.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The end to watch for reading; -1 when there is none.
  int fd() const;
  // Reads what the handler wrote; true when a stop was asked.
  bool take();
};

// Whether standard input may be read: not when this process is a background
// job of the terminal that standard input is (reading would stop it).
bool stdin_readable_in_foreground();

}  // namespace talm
