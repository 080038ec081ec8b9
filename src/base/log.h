// The log: a rotating file "talm.log" in the per-user log folder (every level
// from debug up) and an echo on the console (warnings and errors always,
// debug and info only when TALM_DEBUG=1). Logging never throws, and never
// waits on the disk: the file is written on a thread of its own.
//
//   log_info("Talm", "Output opened", {{"name", port}, {"channels", 15}});
//   log_error("Retune", "Retune failed", &e);
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace talm {

// One "name=value" pair appended to a log line. Numbers are written the same
// under every locale.
struct LogExtra {
  LogExtra(std::string_view n, std::string_view v) : name(n), value(v) {}
  LogExtra(std::string_view n, const char* v) : name(n), value(v ? v : "") {}
  LogExtra(std::string_view n, const std::string& v) : name(n), value(v) {}
  LogExtra(std::string_view n, bool v) : name(n), value(v ? "True" : "False") {}
  LogExtra(std::string_view n, int v);
  LogExtra(std::string_view n, long v);
  LogExtra(std::string_view n, long long v);
  LogExtra(std::string_view n, unsigned v);
  LogExtra(std::string_view n, unsigned long v);
  LogExtra(std::string_view n, double v);

  std::string name;
  std::string value;
};

using LogExtras = std::initializer_list<LogExtra>;

void log_debug(std::string_view component, std::string_view message, LogExtras extras = {});
void log_info(std::string_view component, std::string_view message, LogExtras extras = {});
void log_warning(std::string_view component, std::string_view message,
                 const std::exception* error = nullptr, LogExtras extras = {});
void log_error(std::string_view component, std::string_view message,
               const std::exception* error = nullptr, LogExtras extras = {});

// The per-user log folder of this operating system.
std::filesystem::path default_log_folder();

// Creates the folder and the rotating file (`folder` or the default), reads
// TALM_DEBUG and writes the start lines. On failure the program goes on with
// console output only. Calling it again replaces the earlier set-up.
void setup_logging(const std::optional<std::filesystem::path>& folder = std::nullopt);
// Writes the lines still waiting (at most a second) and closes the file;
// later calls log to the console only.
void shutdown_logging();
// [any but the log's own thread] Lines reach the file on a thread of their
// own, so that no caller waits on the disk. This waits until every line
// logged before the call is in the file, at most `limit`; true when it is.
bool flush_log(std::chrono::milliseconds limit = std::chrono::seconds(1));
std::optional<std::filesystem::path> log_file_path();
bool log_debug_mode();
void set_log_debug_mode(bool on);

// Size at which talm.log rotates, and how many backups (talm.log.1 ... .5) stay.
inline constexpr std::size_t LOG_MAX_BYTES = 1'048'576;
inline constexpr int LOG_BACKUP_COUNT = 5;

}  // namespace talm
