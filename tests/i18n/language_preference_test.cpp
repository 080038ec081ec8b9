/*
 * Checks how the chosen language is stored in a small JSON file and found again at the next start.
 * Loading returns the stored code without judging it, and set_language then accepts or refuses it,
 * so the tests look at both steps. Each test has its own temporary folder, and the process-wide
 * language is set back to Nynorsk around it.
 */
#include "i18n/language_preference.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "i18n/messages.h"
#include "support/temp_dir.h"

namespace talm {
namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LanguagePreferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { set_language("nn"); }
  void TearDown() override { set_language("nn"); }

  // What start-up does: read the stored code and try it.
  std::string start_up_language() {
    // Imitates a fresh process. Without it a refused code would leave the previous language in
    // place and hide the fallback.
    set_language("nn");
    set_language(load_language_preference(path));
    return get_language();
  }

  // Must stay above path: members are initialised in order of declaration, and path is built from
  // dir.
  testing::TempDir dir;
  std::filesystem::path path = dir.path() / ".talm" / "language.json";
};

TEST_F(LanguagePreferenceTest, StoredCodeOrNynorskForEveryKindOfFile) {
  struct Case {
    const char* content;  // nullptr: no file at all
    const char* loaded;
    const char* started;
  };
  // The "de" row is where the two results part: it loads as "de", but start-up refuses it and
  // stays in "nn".
  const Case cases[] = {
      {nullptr, "nn", "nn"},
      {R"({"language": "en"})", "en", "en"},
      {R"({"language": "nn"})", "nn", "nn"},
      {R"({"language": "de"})", "de", "nn"},
      {"", "nn", "nn"},
      {"not json {", "nn", "nn"},
      {R"(["en"])", "nn", "nn"},
      {R"({})", "nn", "nn"},
      {R"({"lang": "en"})", "nn", "nn"},
      {R"({"language": 1})", "nn", "nn"},
      {R"({"language": null})", "nn", "nn"},
  };
  for (const auto& c : cases) {
    const std::string label = c.content ? c.content : "(missing)";
    // Clears what the row before left, so the missing-file row does not depend on its place in the
    // table.
    std::filesystem::remove_all(path.parent_path());
    if (c.content) {
      std::filesystem::create_directories(path.parent_path());
      write_file(path, c.content);
    }
    EXPECT_EQ(load_language_preference(path), c.loaded) << label;
    EXPECT_EQ(start_up_language(), c.started) << label;
  }
}

TEST_F(LanguagePreferenceTest, UnreadablePathGivesNynorsk) {
  std::filesystem::create_directories(path);  // a folder where the file should be
  EXPECT_EQ(load_language_preference(path), "nn");
}

TEST_F(LanguagePreferenceTest, SwitchIsStoredIndentedInANewFolderAndSurvivesARestart) {
  ASSERT_FALSE(std::filesystem::exists(path.parent_path()));
  ASSERT_TRUE(set_language("en"));
  EXPECT_TRUE(save_language_preference(get_language(), path));

  EXPECT_EQ(read_file(path), "{\n  \"language\": \"en\"\n}\n");
  // Only the file itself is left behind, no temporary files.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(path.parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  EXPECT_EQ(start_up_language(), "en");
  EXPECT_TRUE(save_language_preference("nn", path));
  EXPECT_EQ(start_up_language(), "nn");
}

TEST_F(LanguagePreferenceTest, FailureToStoreIsQuietAndKeepsTheLanguage) {
  write_file(dir.path() / "blocker", "a file, not a folder");
  ASSERT_TRUE(set_language("en"));
  // The parent is a regular file, so no folder can be made there, whatever rights the user has.
  EXPECT_FALSE(save_language_preference("en", dir.path() / "blocker" / "language.json"));
  EXPECT_EQ(get_language(), "en");
}

TEST_F(LanguagePreferenceTest, DefaultPathIsUnderTheHomeFolder) {
  const char* old_home = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the text that getenv points to.
  const std::string saved_home = old_home ? old_home : "";
  setenv("HOME", dir.path().c_str(), 1);

  EXPECT_EQ(default_language_preference_path(), path);
  EXPECT_TRUE(save_language_preference("en"));
  EXPECT_EQ(load_language_preference(), "en");
  EXPECT_EQ(load_language_preference(path), "en");

  // A HOME that was unset must become unset again; an empty value is not the same thing.
  if (old_home) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace talm
