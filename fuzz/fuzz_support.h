// Helpers shared by the fuzz harnesses: a private scratch folder per process
// and the writing of an input into a file there, for the readers that take a
// path. Every harness defines LLVMFuzzerTestOneInput; libFuzzer drives it in
// the fuzzing build and replay_main.cpp drives it in the test suite.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace talm::fuzz {

// A folder of this process under the temporary folder, made on first use and
// pointed to by HOME and TALM_HOME, so that nothing reaches the real home
// folder. Removed at exit.
const std::filesystem::path& scratch_folder();

// Writes the input whole to `path` (creating its folder), replacing it.
void write_input(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the process with a message, so that the fuzzer keeps the input.
[[noreturn]] void fail(std::string_view what);

}  // namespace talm::fuzz
