// What sits at a settings path is not trusted: a FIFO, a device, a folder, a
// huge or deeply nested file must each be refused at once, without blocking,
// without reading it all and without overflowing the stack; a write through
// a link must keep the link.
#include "base/bounded_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "base/json_file.h"
#include "support/temp_dir.h"

namespace talm {
namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller reads it. An existing file is truncated first.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// nested(2) gives "[[]]". The brackets balance, so the depth is the only reason to refuse such a
// text.
std::string nested(int levels) {
  return std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']');
}

TEST(BoundedFile, ReadsOnlyRegularFilesWithinTheLimit) {
  testing::TempDir dir;
  const fs::path at = dir.path() / "prefs.json";
  struct Case {
    const char* name;
    std::function<void()> make;  // puts something at `at`
    std::string text;            // what a usable read returns
    // Missing is kept apart from a fault: an empty path or a dangling link sets this flag and
    // leaves the fault empty.
    bool missing;
    std::optional<FileFault> fault;
  };
  const std::vector<Case> cases = {
      {"a regular file", [&] { write_file(at, "{}"); }, "{}", false, std::nullopt},
      {"an empty file", [&] { write_file(at, ""); }, "", false, std::nullopt},
      {"nothing", [] {}, "", true, std::nullopt},
      {"a link to a file",
       [&] {
         write_file(dir.path() / "real.json", "[1]");
         fs::create_symlink(dir.path() / "real.json", at);
       },
       "[1]", false, std::nullopt},
      {"a dangling link", [&] { fs::create_symlink(dir.path() / "gone.json", at); }, "", true,
       std::nullopt},
      {"a FIFO without a writer", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "", false,
       FileFault::not_regular},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", at); }, "", false,
       FileFault::not_regular},
      {"a folder", [&] { fs::create_directory(at); }, "", false, FileFault::not_regular},
      {"a sparse file of 2 MiB",
       [&] {
         write_file(at, "");
         // Growing the file this way writes no data, so the case costs hardly any disk space while
         // its reported size is over the limit.
         fs::resize_file(at, 2 * MAX_SETTINGS_FILE_BYTES);
       },
       "", false, FileFault::too_large},
      {"one byte over the limit",
       [&] { write_file(at, std::string(MAX_SETTINGS_FILE_BYTES + 1, ' ')); }, "", false,
       FileFault::too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link itself and does not follow it, so real.json and /dev/zero are left
    // alone between cases.
    fs::remove_all(at);
    c.make();
    // An ordinary blocking open of a FIFO waits for a writer, so a wrong way of opening would show
    // up here as a hanging test.
    const FileText file = read_bounded_file(at);
    EXPECT_EQ(file.missing, c.missing);
    EXPECT_EQ(file.fault, c.fault);
    EXPECT_EQ(file.text, c.text);
  }
  write_file(at, std::string(MAX_SETTINGS_FILE_BYTES, ' '));
  EXPECT_TRUE(read_bounded_file(at).usable()) << "exactly the limit is read";
}

TEST(BoundedFile, NestingIsCountedOutsideStringsBeforeTheParserSeesIt) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<FileFault> fault;
  };
  // A thousand brackets that belong to a string value and must add nothing to the depth.
  const std::string bracket_string = "\"" + std::string(1000, '[') + "\"";
  // The 100,000 open objects are also incomplete JSON, yet the depth is the fault reported, as it
  // is counted first. A surplus closing bracket must not upset the count and ends as not_json. In
  // the escaped quote case the brackets after \" are still text.
  const std::vector<Case> cases = {
      {"100,000 levels", nested(100'000), FileFault::too_deep},
      {"100,000 open objects", std::string(100'000, '{'), FileFault::too_deep},
      {"as deep as allowed", nested(MAX_JSON_DEPTH), std::nullopt},
      {"one level deeper", nested(MAX_JSON_DEPTH + 1), FileFault::too_deep},
      {"brackets inside a string", "{\"a\": " + bracket_string + "}", std::nullopt},
      {"an escaped quote keeps the string open", R"({"a": "\"[[[", "b": [1]})", std::nullopt},
      {"a closing bracket too many", "[]]", FileFault::not_json},
      {"not JSON", "{\"mode\": ", FileFault::not_json},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonRead read = parse_json_text(c.text);
    EXPECT_EQ(read.fault, c.fault);
    // A value is present exactly when there is no fault, so callers may test either one.
    EXPECT_EQ(read.value.has_value(), !c.fault);
  }
}

TEST(JsonFile, AnUnusableFileIsMovedAsideAndItsPlaceIsFree) {
  testing::TempDir dir;
  const fs::path at = dir.path() / "last_tuning.json";
  const fs::path kept = dir.path() / "last_tuning.json.corrupt";
  struct Case {
    const char* name;
    std::function<void()> make;
    FileFault fault;
  };
  const std::vector<Case> cases = {
      {"bad JSON", [&] { write_file(at, "{\"mode\": "); }, FileFault::not_json},
      {"nested 100,000 levels", [&] { write_file(at, nested(100'000)); }, FileFault::too_deep},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, FileFault::not_regular},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", at); }, FileFault::not_regular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(at);
    c.make();
    // symlink_status looks at the link, not at what it points to. The type is compared after the
    // move, to show that a FIFO or link was renamed as it is and not copied by its contents.
    const auto before = fs::symlink_status(at).type();
    const JsonRead read = read_json_file_keeping_corrupt(at);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_FALSE(read.value);
    // The kept file is not cleared between the cases, so each move has to replace the one before
    // it under the same name.
    EXPECT_EQ(read.kept_as, kept);
    EXPECT_FALSE(fs::exists(fs::symlink_status(at)));
    EXPECT_EQ(fs::symlink_status(kept).type(), before) << "kept as it was";
    // Writing and reading back shows that the freed path can be used again at once, whatever stood
    // there before.
    write_json_file_atomically(at, {{"mode", "Groven"}});
    EXPECT_EQ(read_json_file(at), (nlohmann::ordered_json{{"mode", "Groven"}}));
  }
  EXPECT_TRUE(fs::is_symlink(kept)) << "the last case kept the link, not /dev/zero";
  write_file(at, "{}");
  // A readable file gives no kept path, even though an older .corrupt file still lies beside it.
  EXPECT_EQ(read_json_file_keeping_corrupt(at).kept_as, std::nullopt);
  EXPECT_TRUE(fs::exists(at)) << "a good file stays";
}

TEST(JsonFile, AWriteThroughALinkReplacesItsTargetAndKeepsTheLink) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "dotfiles");
  const fs::path target = dir.path() / "dotfiles" / "last_tuning.json";
  const fs::path link = dir.path() / "last_tuning.json";
  write_file(target, "{\"old\": true}");
  // The relative path has to be resolved against the folder of the link, not the working directory
  // of the process.
  fs::create_symlink(fs::path("dotfiles") / "last_tuning.json",
                     link);  // relative, as users make them

  write_json_file_atomically(link, {{"mode", "Groven"}});

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_json_file(target), (nlohmann::ordered_json{{"mode", "Groven"}}));
  // Besides the target itself nothing may be left in its folder, so a temporary file made there
  // must have been renamed or removed.
  for (const auto& entry : fs::directory_iterator(dir.path() / "dotfiles")) {
    EXPECT_EQ(entry.path().filename(), "last_tuning.json") << "no temporary file stays";
  }
  // A link to something that is no file is replaced itself, never written through.
  const fs::path device_link = dir.path() / "midi_ports.json";
  fs::create_symlink("/dev/null", device_link);
  // Here the link gives way to a regular file, since writing to /dev/null would lose the data
  // without an error.
  write_json_file_atomically(device_link, {{"in", nullptr}});
  EXPECT_FALSE(fs::is_symlink(device_link));
  EXPECT_EQ(read_json_file(device_link), (nlohmann::ordered_json{{"in", nullptr}}));
}

TEST(JsonFile, TemporaryNamesAreTheWritersOwnOnly) {
  // The numbered form needs digits on both sides of the dash. A bare .tmp counts after x.scl but
  // not after notes, which has no extension of its own.
  for (const char* name : {"last_tuning.json.tmp1234-0", "current.json.tmp7-12", "x.scl.tmp"}) {
    EXPECT_TRUE(is_temporary_file_name(name)) << name;
  }
  for (const char* name : {"last_tuning.json", "notes.tmp", ".tmp", "a.json.tmp12", "a.json.tmp-1",
                           "a.json.tmp1-", "a.json.tmpx-1", "Werckmeister.tmp.json"}) {
    EXPECT_FALSE(is_temporary_file_name(name)) << name;
  }
}

}  // namespace
}  // namespace talm
