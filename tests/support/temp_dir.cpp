/*
 * Folder names join a random number, against clashes between programs, with a counter, against
 * clashes within one.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <random>
#include <string>
#include <system_error>

namespace talm::testing {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("talm-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code, a failed removal cannot throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace talm::testing
