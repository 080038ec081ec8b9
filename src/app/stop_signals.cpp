#include "app/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace talm {
namespace {

int g_stop_pipe[2] = {-1, -1};

extern "C" void on_stop_signal(int signal_number) {
  const int saved = errno;
  if (g_stop_pipe[1] < 0) {
    // Nobody can be told: behave as if there were no handler.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
  } else {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_stop_pipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (::pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_stop_pipe[0] = g_stop_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  for (int& fd : g_stop_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int StopSignals::fd() const {
  return g_stop_pipe[0];
}

bool StopSignals::take() {
  bool asked = false;
  char byte = 0;
  while (g_stop_pipe[0] >= 0 && ::read(g_stop_pipe[0], &byte, 1) == 1) asked = true;
  return asked;
}

bool stdin_readable_in_foreground() {
  const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
  // Not a terminal (a pipe, a file, /dev/null): reading never stops us.
  if (foreground < 0) return true;
  return foreground == ::getpgrp();
}

}  // namespace talm
