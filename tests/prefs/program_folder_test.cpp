// Where the preference files go: --data-dir, then TALM_HOME, then the
// program's own folder when it is writable.
#include <gtest/gtest.h>

#include <cstdlib>

#include "prefs/program_folder.h"

namespace talm {
namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ProgramFolder, DataDirThenTalmHomeThenTheProgramsFolder) {
  {
    ScopedEnv home("TALM_HOME", "/tmp/talm-home-test");
    EXPECT_EQ(resolve_program_folder(std::filesystem::path("/tmp/data-dir-test")),
              "/tmp/data-dir-test");
    EXPECT_EQ(resolve_program_folder(std::nullopt), "/tmp/talm-home-test");
  }
  ScopedEnv no_home("TALM_HOME", nullptr);
  const auto exe = executable_folder();
  ASSERT_TRUE(exe);  // the build tree is writable
  EXPECT_EQ(resolve_program_folder(std::nullopt), *exe);
}

}  // namespace
}  // namespace talm
