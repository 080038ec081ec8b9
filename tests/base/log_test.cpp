/*
 * Checks what the logger writes to talm.log and what it echoes to the console, how the file
 * rotates into numbered backups, and what happens when it cannot be created. The logger is set up
 * and shut down through free functions, so its state belongs to the whole process and the fixture
 * does both around each test. File lines are written on another thread, so a test has to flush or
 * shut down before it reads the file.
 */
#include "base/log.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace talm {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before setup_logging, so that a value from the shell that runs the tests cannot
    // influence it.
    unsetenv("TALM_DEBUG");
    setup_logging(dir.path());
  }
  void TearDown() override { shutdown_logging(); }
  std::string log_text() {
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(flush_log());
    return read_file(dir.path() / "talm.log");
  }

  // Destroyed only after TearDown has run, so the log is shut down before its folder is deleted.
  testing::TempDir dir;
};

TEST_F(LogTest, StartLinesAndLineFormat) {
  log_info("Talm", "Output opened", {{"a", 1}, {"b", 2}});
  const std::string text = log_text();
  EXPECT_NE(text.find(" | INFO    | [Talm] === Talm started ==="), std::string::npos);
  EXPECT_NE(text.find("[Talm] Log file: "), std::string::npos);
  EXPECT_NE(text.find("[Talm] Platform: "), std::string::npos);
  // The level is padded to seven characters, the length of WARNING, and the fields follow the
  // message as key=value.
  EXPECT_NE(text.find(" | INFO    | [Talm] Output opened a=1 b=2\n"), std::string::npos);
}

TEST_F(LogTest, DebugGoesToTheFileOnlyAndWarningsAlsoToTheConsole) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  log_debug("GUI", "quiet detail");
  log_info("GUI", "quiet info");
  const std::runtime_error failure("port gone");
  log_warning("MIDI", "Output dropped");
  log_error("MIDI", "Send failed", &failure);
  // Taken without a flush, so console lines must already be out when the log calls return.
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(out, "");
  // Both the debug and the info message contain "quiet", so one search covers the two.
  EXPECT_EQ(err.find("quiet"), std::string::npos);
  EXPECT_NE(err.find("] WARNING [MIDI] Output dropped\n"), std::string::npos);
  EXPECT_NE(err.find("] ERROR [MIDI] Send failed (std::runtime_error: port gone)\n"),
            std::string::npos);

  const std::string text = log_text();
  EXPECT_NE(text.find(" | DEBUG   | [GUI] quiet detail"), std::string::npos);
  EXPECT_NE(text.find(" | WARNING | [MIDI] Output dropped"), std::string::npos);
  EXPECT_NE(text.find(" | ERROR   | [MIDI] Send failed (std::runtime_error: port gone)"),
            std::string::npos);
}

TEST_F(LogTest, DebugModeEchoesDebugAndInfo) {
  set_log_debug_mode(true);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  log_debug("GUI", "detail");
  log_info("GUI", "news");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The echo is split: info goes to stdout, debug to stderr.
  EXPECT_NE(out.find("] INFO [GUI] news"), std::string::npos);
  EXPECT_NE(err.find("] DEBUG [GUI] detail"), std::string::npos);
}

TEST_F(LogTest, RotatesIntoFiveNumberedBackups) {
  const std::string line(1000, 'x');
  // 7,700 lines of more than 1,000 bytes make over 7.7 MB, which has to fill every backup checked
  // below.
  for (int i = 0; i < 7 * 1100; ++i) log_debug("Fill", line);
  ASSERT_TRUE(flush_log());
  for (int i = 1; i <= LOG_BACKUP_COUNT; ++i) {
    const auto backup = dir.path() / ("talm.log." + std::to_string(i));
    ASSERT_TRUE(std::filesystem::exists(backup)) << backup;
    EXPECT_LE(std::filesystem::file_size(backup), LOG_MAX_BYTES);
  }
  // The oldest backup is dropped instead of getting a sixth number.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "talm.log.6"));
  EXPECT_LE(std::filesystem::file_size(dir.path() / "talm.log"), LOG_MAX_BYTES);
}

// Lines are written on the log's own thread; none of those waiting when the
// program ends may be lost, and each thread's lines keep their order.
TEST_F(LogTest, EveryLineLoggedBeforeShutdownIsInTheFileInOrder) {
  constexpr int THREADS = 3;
  constexpr int LINES = 2000;
  std::vector<std::thread> loggers;
  for (int t = 0; t < THREADS; ++t) {
    loggers.emplace_back([t] {
      // t is captured by value, since the outer loop changes it while the threads run.
      for (int i = 0; i < LINES; ++i) log_debug("L" + std::to_string(t), std::to_string(i));
    });
  }
  for (auto& logger : loggers) logger.join();
  // No flush here: the shutdown itself has to write what is still waiting. TearDown then calls it
  // a second time.
  shutdown_logging();

  std::istringstream text(read_file(dir.path() / "talm.log"));
  std::vector<int> next(THREADS, 0);
  for (std::string line; std::getline(text, line);) {
    const auto mark = line.find("| [L");
    if (mark == std::string::npos) continue;
    // In "| [L0] 17" the digit is 4 characters after the mark and the message 7. One digit is
    // read, so this works for up to ten threads.
    const int thread = line[mark + 4] - '0';
    ASSERT_EQ(line.substr(mark + 7), std::to_string(next[thread])) << line;
    ++next[thread];
  }
  // Catches lines lost at the end of a thread's run, which the order check in the loop cannot
  // notice.
  EXPECT_EQ(next, std::vector<int>(THREADS, LINES));
}

TEST(LogWithoutFile, UnwritableFolderFallsBackToTheConsole) {
  testing::TempDir dir;
  // A regular file in place of the parent folder makes creating "logs" fail even for root, which
  // mere permissions would not.
  const auto blocker = dir.path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  ::testing::internal::CaptureStderr();
  setup_logging(blocker / "logs");
  log_warning("Talm", "still heard");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Logger] Could not setup file logging: "), std::string::npos);
  EXPECT_NE(err.find("WARNING [Talm] still heard"), std::string::npos);
  EXPECT_FALSE(log_file_path().has_value());
  shutdown_logging();
}

}  // namespace
}  // namespace talm
