#include "app/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace talm {
namespace {

constexpr char STOP_BYTE = 1;
constexpr char SUSPEND_BYTE = 2;

int g_stop_pipe[2] = {-1, -1};

extern "C" void on_signal(int signal_number) {
  const int saved = errno;
  if (g_stop_pipe[1] < 0) {
    // Nobody can be told: behave as if there were no handler.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  } else {
    const char byte = signal_number == SIGTSTP ? SUSPEND_BYTE : STOP_BYTE;
    [[maybe_unused]] const auto written = ::write(g_stop_pipe[1], &byte, 1);
  }
  errno = saved;
}

void handle(int signal_number, int flags) {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal_number, &action, nullptr);
}

// A pause may come again and again; a stop only once before it is final.
void handle_suspend() {
  handle(SIGTSTP, SA_RESTART);
}

}  // namespace

StopSignals::StopSignals() {
  if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_stop_pipe[0] = g_stop_pipe[1] = -1;
  for (const int stop : {SIGINT, SIGTERM, SIGHUP}) handle(stop, SA_RESTART | SA_RESETHAND);
  handle_suspend();
  std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP})
    std::signal(signal_number, SIG_DFL);
  for (int& fd : g_stop_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignals::fd() const {
  return g_stop_pipe[0];
}

SignalRequests StopSignals::take() {
  SignalRequests asked;
  char byte = 0;
  while (g_stop_pipe[0] >= 0 && ::read(g_stop_pipe[0], &byte, 1) == 1) {
    (byte == SUSPEND_BYTE ? asked.suspend : asked.stop) = true;
  }
  return asked;
}

void suspend_until_continued() {
  // The default action stops every thread of the process; it is skipped, as
  // for any Ctrl+Z, when no job control could ever continue the process.
  std::signal(SIGTSTP, SIG_DFL);
  std::raise(SIGTSTP);
  handle_suspend();
}

bool stdin_readable_in_foreground() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  // Not a terminal (a pipe, a file, /dev/null): reading never stops us.
  if (foreground < 0) return true;
  return foreground == ::getpgrp();
}

}  // namespace talm
