// A fresh empty folder under the test home, removed with everything in it by
// the destructor.
#pragma once

#include <filesystem>

namespace talm::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace talm::testing
