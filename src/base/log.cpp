/*
 * Turns each log call into one line of text, queues it for the file and echoes it to the console
 * according to its level. The public log functions all go through write_line, which prints on the
 * calling thread but leaves the file to a BackgroundWriter. What they share sits in one LogState
 * under one mutex. setup_logging fills that state and shutdown_logging empties its file part;
 * before the one and after the other, lines reach the console alone.
 */
#include "base/log.h"

#include <sys/utsname.h>

#include <cxxabi.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

#include <spdlog/spdlog.h>

#include "base/background_writer.h"
#include "base/numbers.h"
#include "base/rotating_log_sink.h"

namespace talm {

LogExtra::LogExtra(std::string_view n, int v) : name(n), value(std::to_string(v)) {}
LogExtra::LogExtra(std::string_view n, long v) : name(n), value(std::to_string(v)) {}
LogExtra::LogExtra(std::string_view n, long long v) : name(n), value(std::to_string(v)) {}
LogExtra::LogExtra(std::string_view n, unsigned v) : name(n), value(std::to_string(v)) {}
LogExtra::LogExtra(std::string_view n, unsigned long v) : name(n), value(std::to_string(v)) {}
// std::to_string would follow the C locale and write 0.5 as "0.500000"; format_number gives "0.5".
LogExtra::LogExtra(std::string_view n, double v) : name(n), value(format_number(v)) {}

namespace {

enum class Level { debug, info, warning, error };

// Lines waiting for the file, at most; a flood beyond it is dropped and
// counted rather than let a caller wait.
constexpr std::size_t MAX_WAITING_LINES = 16384;

// The mutex guards every other field. The file can be set while the writer is null, so a line is
// queued only when both are there.
struct LogState {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> file;
  // The thread that writes the file: no caller, the MIDI worker least of
  // all, ever writes or flushes it itself.
  std::shared_ptr<BackgroundWriter> writer;
  // Set last in setup_logging, so it stays empty when file logging could not start.
  std::optional<std::filesystem::path> path;
  // Lines the queue refused since the last note about them was accepted.
  std::size_t dropped = 0;
  bool debug = false;
};

// Built on first use, so a log call from another static object's constructor already finds it.
LogState& state() {
  static LogState s;  // never destroyed before the last log call of a static
  return s;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warning:
      return "WARNING";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

// Text of blanks alone gives an empty string. For "  a b " first is 2 and last is 4, so three
// characters stay.
std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// typeid on the reference gives the thrown object's real class, not std::exception. The demangled
// text is allocated with malloc, hence std::free; if demangling fails the raw name is used.
std::string type_name(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && demangled ? demangled.get() : mangled;
}

// Seconds and milliseconds come from one clock reading, so they belong together. A count ending in
// 5007 ms leaves 7 after the remainder and is written ".007".
std::string clock_text(bool with_millis) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
  std::string out = buffer;
  if (with_millis) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", static_cast<int>(millis));
    out += ms;
  }
  return out;
}

// The line keeps the time of the call, however late the thread writes it.
void hand_to_file(LogState& s, Level level, const std::string& text) {
  // The caller must hold s.mutex and have checked that the file and the writer are both set.
  const auto time = spdlog::log_clock::now();
  char padded[16];
  // Padded to seven characters, the length of "WARNING", so that the bars line up in the file.
  std::snprintf(padded, sizeof padded, "%-7s", level_name(level));
  std::string line = std::string(padded) + " | " + text;
  // The note is queued ahead of the current line, which marks the gap where it occurred. The count
  // is cleared only once the note is accepted; otherwise the next call tries again with the higher
  // number.
  if (s.dropped > 0) {
    const std::string note = "WARNING | [Logger] " + std::to_string(s.dropped) +
                             " log lines were dropped while the file fell behind";
    if (s.writer->submit(
            [file = s.file, time, note] { file->log(time, {}, spdlog::level::info, note); })) {
      s.dropped = 0;
    }
  }
  // The job holds its own reference to the logger, so a set-up or shutdown that resets s.file
  // cannot destroy it while lines wait. spdlog is told "info" for every line, because the real
  // level is already part of the text.
  const bool queued = s.writer->submit([file = s.file, time, line = std::move(line)] {
    file->log(time, {}, spdlog::level::info, line);
  });
  if (!queued) ++s.dropped;
}

void write_line(Level level, std::string_view component, std::string_view message,
                const std::exception* error, LogExtras extras) noexcept {
  // Building the strings can throw, and an exception leaving a noexcept function would end the
  // program.
  try {
    std::string text = "[" + std::string(component) + "] " + std::string(message);
    if (extras.size() > 0) {
      text += " ";
      bool first = true;
      for (const auto& extra : extras) {
        if (!first) text += " ";
        text += extra.name + "=" + extra.value;
        first = false;
      }
    }
    text = trim(text);
    std::string error_text;
    if (error != nullptr) error_text = " (" + type_name(*error) + ": " + error->what() + ")";

    // The text is complete before the lock is taken, which keeps formatting out of the time other
    // threads wait.
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (s.file && s.writer) hand_to_file(s, level, text + error_text);
    // The file line carries extras and error text alike. On the console, debug and info show the
    // extras, a warning shows neither, and an error shows the exception but not the extras.
    switch (level) {
      case Level::debug:
        if (s.debug)
          std::fprintf(stderr, "[%s] DEBUG %s\n", clock_text(true).c_str(), text.c_str());
        break;
      case Level::info:
        if (s.debug) {
          std::fprintf(stdout, "[%s] INFO %s\n", clock_text(false).c_str(), text.c_str());
          // stdout may be buffered when it is not a terminal; without the flush the line could
          // appear late.
          std::fflush(stdout);
        }
        break;
      case Level::warning:
        // The views need not end in a zero byte, so their lengths are passed along.
        std::fprintf(stderr, "[%s] WARNING [%.*s] %.*s\n", clock_text(false).c_str(),
                     static_cast<int>(component.size()), component.data(),
                     static_cast<int>(message.size()), message.data());
        break;
      case Level::error:
        std::fprintf(stderr, "[%s] ERROR [%.*s] %.*s%s\n", clock_text(false).c_str(),
                     static_cast<int>(component.size()), component.data(),
                     static_cast<int>(message.size()), message.data(), error_text.c_str());
        break;
    }
  } catch (...) {
    // A log line is never worth stopping the caller for.
  }
}

// Writes every waiting line (a bounded wait) and ends the file's thread;
// later lines go to the console alone until the next set-up.
void stop_file_writer() {
  // The writer is moved out under the lock, which makes new lines skip the file at once, and is
  // stopped after the lock is released. Stopping it under the lock would block every logging
  // thread for as long as the wait lasts.
  LogState& s = state();
  std::shared_ptr<BackgroundWriter> writer;
  {
    std::lock_guard lock(s.mutex);
    writer = std::move(s.writer);
  }
  if (writer && !writer->stop(BackgroundWriter::STOP_PATIENCE)) {
    std::fprintf(stderr, "[Logger] The log file did not take the last lines in time\n");
  }
}

std::string platform_name() {
  utsname info{};
  if (uname(&info) != 0) return "unknown";
  return std::string(info.sysname) + "-" + info.release + "-" + info.machine;
}

}  // namespace

void log_debug(std::string_view component, std::string_view message, LogExtras extras) {
  write_line(Level::debug, component, message, nullptr, extras);
}
void log_info(std::string_view component, std::string_view message, LogExtras extras) {
  write_line(Level::info, component, message, nullptr, extras);
}
void log_warning(std::string_view component, std::string_view message, const std::exception* error,
                 LogExtras extras) {
  write_line(Level::warning, component, message, error, extras);
}
void log_error(std::string_view component, std::string_view message, const std::exception* error,
               LogExtras extras) {
  write_line(Level::error, component, message, error, extras);
}

std::filesystem::path default_log_folder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the current folder.
  const std::filesystem::path base = home != nullptr && *home != '\0' ? home : ".";
#if defined(__APPLE__)
  return base / "Library" / "Logs" / "Talm";
#elif defined(_WIN32)
  const char* appdata = std::getenv("APPDATA");
  return std::filesystem::path(appdata != nullptr ? appdata : base.string()) / "Talm" / "logs";
#else
  return base / ".local" / "share" / "Talm" / "logs";
#endif
}

void setup_logging(const std::optional<std::filesystem::path>& folder) {
  const char* debug_env = std::getenv("TALM_DEBUG");
  LogState& s = state();
  std::filesystem::path file;
  // What the earlier set-up still has waiting goes to its own file first.
  stop_file_writer();
  {
    std::lock_guard lock(s.mutex);
    // Only the exact text "1" switches debug on, and each set-up overrides an earlier
    // set_log_debug_mode.
    s.debug = debug_env != nullptr && std::string_view(debug_env) == "1";
    // Cleared before the attempt, so a failure below leaves console output only and not the
    // previous file.
    s.file.reset();
    s.path.reset();
    try {
      const auto dir = folder.value_or(default_log_folder());
      std::filesystem::create_directories(dir);
      file = dir / "talm.log";
      auto sink = std::make_shared<RotatingLogSink>(file, LOG_MAX_BYTES, LOG_BACKUP_COUNT);
      auto logger = std::make_shared<spdlog::logger>("talm", sink);
      // The pattern has no level field, since hand_to_file puts the level into the text.
      logger->set_pattern("%Y-%m-%d %H:%M:%S | %v");
      logger->set_level(spdlog::level::trace);
      s.file = std::move(logger);
      // If this throws, s.file is already set but s.writer is still null, and write_line goes on
      // without the file.
      s.writer = std::make_shared<BackgroundWriter>(MAX_WAITING_LINES);
      s.path = file;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[Logger] Could not setup file logging: %s\n", e.what());
      return;
    }
  }
  // These calls lock the state mutex themselves, so they must come after the block above has
  // released it.
  log_info("Talm", "=== Talm started ===");
  log_info("Talm", "Log file: " + file.string());
  log_info("Talm", "Runtime: C++ " + std::to_string(__cplusplus) + ", GCC " + __VERSION__);
  log_info("Talm", "Platform: " + platform_name());
}

// The writer is stopped first, so that waiting lines get their chance at the file before the
// logger is let go.
void shutdown_logging() {
  stop_file_writer();
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.file.reset();
  s.path.reset();
}

// Waits on its own reference and without the lock, so other threads can go on logging and a
// shutdown meanwhile cannot destroy the writer. With no writer there is nothing to wait for, and
// the answer is true.
bool flush_log(std::chrono::milliseconds limit) {
  LogState& s = state();
  std::shared_ptr<BackgroundWriter> writer;
  {
    std::lock_guard lock(s.mutex);
    writer = s.writer;
  }
  return !writer || writer->flush(limit);
}

std::optional<std::filesystem::path> log_file_path() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  return s.path;
}

bool log_debug_mode() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  return s.debug;
}

// Affects the console echo alone; debug lines go to the file either way.
void set_log_debug_mode(bool on) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  s.debug = on;
}

}  // namespace talm
