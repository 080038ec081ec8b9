// One Talm per program folder, and what an interrupted save leaves there.
#include "prefs/program_folder_lock.h"

#include <gtest/gtest.h>

#include <fstream>

#include "prefs/leftover_files.h"
#include "support/temp_dir.h"

namespace talm {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolderLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  testing::TempDir one;
  testing::TempDir other;
  // acquire has to create this folder itself before it can put the lock file inside.
  const fs::path folder = one.path() / "not yet made";
  auto first = ProgramFolderLock::acquire(folder);
  ASSERT_TRUE(first);
  EXPECT_TRUE(fs::exists(folder / PROGRAM_LOCK_FILE));
  EXPECT_FALSE(ProgramFolderLock::acquire(folder)) << "the same folder";
  // Locks are per folder, so the one held by first does not matter here; this temporary holder is
  // gone when the statement ends.
  EXPECT_TRUE(ProgramFolderLock::acquire(other.path())) << "another folder";

  auto moved = std::move(*first);
  // Destroying the moved-from holder must not release the lock, which now belongs to moved.
  first.reset();
  EXPECT_FALSE(ProgramFolderLock::acquire(folder)) << "a moved lock still holds";
  { [[maybe_unused]] auto gone = std::move(moved); }
  EXPECT_TRUE(ProgramFolderLock::acquire(folder)) << "released with its holder";
}

TEST(LeftoverFiles, OnlyTheWritersTemporaryFilesAreRemoved) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "tunings" / "deeper");
  const std::vector<fs::path> leftovers = {dir.path() / "last_tuning.json.tmp4242-0",
                                           dir.path() / "tunings" / "Mine.json.tmp4242-3",
                                           dir.path() / "tunings" / "Mine.scl.tmp"};
  // notes.tmp has no .json or .scl before its suffix, and x.json.tmp1-1 has a matching name but
  // lies one level below tunings, where the sweep must not reach.
  const std::vector<fs::path> kept = {
      dir.path() / "last_tuning.json", dir.path() / "last_tuning.json.corrupt",
      dir.path() / "tunings" / "notes.tmp", dir.path() / "tunings" / "deeper" / "x.json.tmp1-1"};
  for (const auto& path : leftovers) std::ofstream(path) << "{";
  for (const auto& path : kept) std::ofstream(path) << "{}";

  // The count covers removed files only: two numbered .json.tmp names and one plain .scl.tmp.
  EXPECT_EQ(remove_leftover_temporary_files(dir.path()), 3);
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
}

}  // namespace
}  // namespace talm
