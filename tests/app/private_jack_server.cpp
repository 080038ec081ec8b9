/*
 * Starts jackd as a child process and holds the constructor until a throwaway client can open, or
 * throws with the server's log in the message. JACK_DEFAULT_SERVER is set before the first probe,
 * which names no server and so reaches this one.
 */
#include "private_jack_server.h"

#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace talm::testing {
namespace {

void quiet(const char*) {}

// JackNoStartServer keeps a failed probe from launching a server itself, so true means that one
// already answers.
bool server_accepts_clients() {
  jack_status_t status{};
  jack_client_t* client = jack_client_open("talm-test-probe", JackNoStartServer, &status);
  if (client == nullptr) return false;
  jack_client_close(client);
  return true;
}

}  // namespace

PrivateJackServer::PrivateJackServer(const std::filesystem::path& log_folder)
    : name_("talm-test-" + std::to_string(::getpid())), log_(log_folder / "jackd.log") {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  jackd_ = std::make_unique<ChildProcess>(
      "jackd",
      std::vector<std::string>{"--no-realtime", "--sync", "-n", name_, "-d", "dummy", "-r", "48000",
                               "-p", "64"},
      log_);
  // A jackd that exits also ends the wait, hence the second look at running() below.
  const bool up = wait_until([&] { return !jackd_->running() || server_accepts_clients(); },
                             std::chrono::seconds(60));
  if (!up || !jackd_->running()) {
    throw std::runtime_error("the private JACK server did not start; see " + log_.string() + ":\n" +
                             read_text_file(log_));
  }
}

PrivateJackServer::~PrivateJackServer() {
  jackd_->stop(std::chrono::seconds(15));
}

}  // namespace talm::testing
