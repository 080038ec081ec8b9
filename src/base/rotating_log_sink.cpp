/*
 * Appends formatted lines to a file and rotates it before a line would exceed the size limit.
 * base_sink calls sink_it_ and flush_ with its mutex held, so size_ and helper_ need no other
 * lock.
 */
#include "base/rotating_log_sink.h"

#include <system_error>

namespace talm {
namespace {
std::filesystem::path backup_name(const std::filesystem::path& file, int index) {
  return std::filesystem::path(file.string() + "." + std::to_string(index));
}
}  // namespace

RotatingLogSink::RotatingLogSink(std::filesystem::path file, std::size_t max_bytes, int backups)
    : file_(std::move(file)), max_bytes_(max_bytes), backups_(backups) {
  // Opened without truncating, so the size starts from what is already there.
  helper_.open(file_.string(), false);
  size_ = helper_.size();
}

void RotatingLogSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  // An empty file is never rotated, so an oversized line is still written whole.
  if (size_ > 0 && size_ + formatted.size() > max_bytes_) {
    rotate();
    size_ = 0;
  }
  helper_.write(formatted);
  size_ += formatted.size();
  helper_.flush();
}

void RotatingLogSink::flush_() {
  helper_.flush();
}

void RotatingLogSink::rotate() {
  helper_.close();
  std::error_code ec;
  std::filesystem::remove(backup_name(file_, backups_), ec);
  // Goes from the oldest down, so .4 becomes .5 before .3 takes its place.
  for (int i = backups_ - 1; i >= 1; --i) {
    const auto from = backup_name(file_, i);
    if (std::filesystem::exists(from, ec))
      std::filesystem::rename(from, backup_name(file_, i + 1), ec);
  }
  if (backups_ > 0) std::filesystem::rename(file_, backup_name(file_, 1), ec);
  helper_.open(file_.string(), true);
}

}  // namespace talm
