// The signals that end or pause Talm, for the window and the headless run
// alike. Ctrl+C, SIGTERM and SIGHUP (the terminal or SSH connection closed)
// ask Talm to stop; Ctrl+Z (SIGTSTP) asks it to pause. The handler only
// writes one byte to a pipe; the main thread, watching its read end, shuts
// Talm down as when the user quits, or silences every output and then stops
// the process itself. A second stop signal ends the program at once, should
// the shutdown ever hang. SIGPIPE is ignored: a JACK server that goes away
// must not end Talm through a broken socket.
//
//   StopSignals signals;                       // installs the handlers
//   poll on signals.fd(), then signals.take()  // what was asked
//   ... silence, then suspend_until_continued() for a pause ...
#pragma once

namespace talm {

// What the signals since the last take asked for.
struct SignalRequests {
  bool stop = false;
  bool suspend = false;
};

class StopSignals {
 public:
  // Without a pipe (pipe2 failed) the handlers are still installed: a
  // signal then has its default effect, as if no handler were there.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The end to watch for reading; -1 when there is none.
  int fd() const;
  // Reads what the handler wrote.
  SignalRequests take();
};

// Stops the process as Ctrl+Z would have without a handler, and returns once
// it is continued (SIGCONT). For the main thread, after the outputs were
// silenced.
void suspend_until_continued();

// Whether standard input may be read: not when this process is a background
// job of the terminal that standard input is (reading would stop it).
bool stdin_readable_in_foreground();

}  // namespace talm
