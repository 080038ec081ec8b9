/*
 * Runs a program as a child of the test, with its output going to a file and its stdin optionally
 * fed through a pipe. The constructor forks and executes, running() polls and reaps, and wait(),
 * stop() and how_it_ended() build on that. They share the reaped flag and the stored status: once
 * the child is reaped its process id may be reused, so it is neither waited for nor signalled
 * again.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace talm::testing {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& output, bool pipe_stdin) {
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // The argument array is built before the fork because allocating memory in the child is not
  // async-signal-safe. Its pointers lead into args, which must stay unchanged until exec.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out_path = output.string();
  const pid_t parent = ::getpid();
  int in_pipe[2] = {-1, -1};
  // Close-on-exec keeps the child from holding the write end of its own stdin, which would keep
  // end of input from ever arriving. The dup2 copy does not carry the flag.
  if (pipe_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent id reveals that.
    if (::getppid() != parent) ::_exit(127);
    // A process group of its own, whose parent (the test) sits in another
    // group of the same session, is never orphaned: a stop signal stops the
    // child however the suite itself was started (a background job, CI).
    ::setpgid(0, 0);
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
    // Without a pipe the child reads end of file at once instead of sharing the test's own input.
    const int in = pipe_stdin ? in_pipe[0] : ::open("/dev/null", O_RDONLY);
    if (in >= 0) ::dup2(in, STDIN_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (pipe_stdin) {
    ::close(in_pipe[0]);
    stdin_fd_ = in_pipe[1];
  }
}

void ChildProcess::write_stdin(const std::string& text) {
  if (stdin_fd_ < 0) throw std::logic_error("the child was started without a stdin pipe");
  std::size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text, so the loop goes on from the first unwritten byte.
    const auto n = ::write(stdin_fd_, text.data() + done, text.size() - done);
    if (n <= 0) throw std::runtime_error("write to the child's stdin failed");
    done += static_cast<std::size_t>(n);
  }
}

ChildProcess::~ChildProcess() {
  // Closing the pipe first gives a child that reads to end of input the chance to finish by
  // itself.
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  if (!reaped_) stop(std::chrono::seconds(10));
}

bool ChildProcess::running() {
  if (reaped_) return false;
  // With WNOHANG this returns 0 while the child runs and its id once it has ended, which also
  // fills the status.
  const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) reaped_ = true;
  return !reaped_;
}

void ChildProcess::signal(int signal_number) {
  if (!reaped_) ::kill(pid_, signal_number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  wait_until([&] { return !running(); }, timeout);
  // Empty stands for both a timeout and a death by signal; how_it_ended() tells them apart.
  if (!reaped_ || !WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

std::string ChildProcess::how_it_ended() {
  if (running()) return "running";
  if (WIFEXITED(status_)) return "exit " + std::to_string(WEXITSTATUS(status_));
  if (WIFSIGNALED(status_)) return "signal " + std::to_string(WTERMSIG(status_));
  return "unknown";
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (reaped_) return;
  signal(SIGTERM);
  // An exit code of 0 still counts as a value here. A child killed by SIGTERM gives none, but it
  // is already reaped, so the SIGKILL is not sent and the last wait returns at once.
  if (wait(grace)) return;
  signal(SIGKILL);
  wait(std::chrono::seconds(10));
}

// A file that cannot be opened reads as empty text, so a test can poll for output before the child
// has created it.
std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace talm::testing
