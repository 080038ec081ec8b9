// Child processes for the end-to-end tests: a program started with its output
// in a file, signalled and waited for. A child gets SIGTERM should the test
// process die, so nothing is left running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Relative, so that the benchmarks that borrow these files find it too.
#include "support/wait.h"

namespace talm::testing {

class ChildProcess {
 public:
  // Starts `program` with `arguments`; stdout and stderr go to `output`.
  // Standard input is empty, or a pipe fed by write_stdin when `pipe_stdin`.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::filesystem::path& output, bool pipe_stdin = false);
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int signal_number);
  void write_stdin(const std::string& text);
  // The exit status, or none if it did not end in time (or died by a signal).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // How it ended, for messages: "exit 0", "signal 11" or "running".
  std::string how_it_ended();
  // Ends the child: SIGTERM, then SIGKILL after `grace`.
  void stop(std::chrono::milliseconds grace);

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

std::string read_text_file(const std::filesystem::path& path);

}  // namespace talm::testing
