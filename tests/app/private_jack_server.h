// A JACK server of the test's own, with the dummy driver (no sound card): it
// runs for the lifetime of the object, and JACK clients of this process and
// of its children find it through JACK_DEFAULT_SERVER.
//
// Never give a client the server's name: such a client takes over the
// server's socket.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "child_process.h"

namespace talm::testing {

class PrivateJackServer {
 public:
  // Starts jackd under a name unique to this process and waits until it
  // accepts clients; throws std::runtime_error when it does not.
  explicit PrivateJackServer(const std::filesystem::path& log_folder);
  ~PrivateJackServer();

  const std::string& name() const { return name_; }
  std::filesystem::path log_path() const { return log_; }
  // For a server that hangs (SIGSTOP) and comes back (SIGCONT).
  void signal(int signal_number) { jackd_->signal(signal_number); }

 private:
  std::string name_;
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> jackd_;
};

}  // namespace talm::testing
