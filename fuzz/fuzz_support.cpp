/*
 * A single static object creates the process's directory tree and redirects the environment on
 * first use; file writing reports stream errors through the aborting reporter.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace talm::fuzz {
namespace {

struct Scratch {
  Scratch() {
    path = std::filesystem::temp_directory_path() /
           ("talm-fuzz-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(path / "home");
    ::setenv("HOME", (path / "home").c_str(), 1);
    ::setenv("TALM_HOME", (path / "home").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

}  // namespace

const std::filesystem::path& scratch_folder() {
  // The constructor runs on the first call only, so a harness must call this before code that
  // reads HOME. abort() skips static destructors, so the folder stays behind after fail().
  static const Scratch scratch;
  return scratch.path;
}

void write_input(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail("cannot write the input to " + path.string());
}

void fail(std::string_view what) {
  // A string_view need not end in a null byte, so the precision limits what is printed.
  std::fprintf(stderr, "fuzz harness: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace talm::fuzz
