// A spdlog sink that rotates like talm.log must: the newest backup is
// "talm.log.1", the oldest "talm.log.N" is dropped at the next rotation.
// (spdlog's own rotating sink names its backups "talm.1.log".)
#pragma once

#include <filesystem>
#include <mutex>

#include <spdlog/details/file_helper.h>
#include <spdlog/sinks/base_sink.h>

namespace talm {

class RotatingLogSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingLogSink(std::filesystem::path file, std::size_t max_bytes, int backups);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  void rotate();

  std::filesystem::path file_;
  std::size_t max_bytes_;
  int backups_;
  std::size_t size_ = 0;
  spdlog::details::file_helper helper_;
};

}  // namespace talm
