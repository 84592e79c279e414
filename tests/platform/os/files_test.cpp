/*
 * Tests the guarded tree delete and the atomic file writes. removeTreeGuarded takes an absolute
 * folder path and the path components expected at its end. The tests show that it matches the
 * ending regardless of case and never follows a link inside the tree. It throws OsError, leaving
 * everything in place, for a .. component, a link, a relative path, a plain file, or an ending
 * that is empty, wrong or longer than the path. writeFileAtomic and replaceFileAtomic replace even
 * a read-only target and leave no temporary file behind.
 */
#include "platform/os/files.h"

#include "platform/os/error.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace fs = std::filesystem;
using qxtest::readFile;
using qxtest::TempFolder;
using qxtest::writeFile;

namespace {

// root/Data/RunTemp holds files, a subfolder and a link to root/Keep, whose
// file must survive every delete.
class GuardedDelete : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(root / "Data/RunTemp/a.txt", "a");
    writeFile(root / "Data/RunTemp/sub/deeper/b.txt", "b");
    writeFile(root / "Keep/keep.txt", "keep");
    // This link points out of the tree, so a delete that followed links would remove keep.txt.
    fs::create_directory_symlink(root / "Keep", root / "Data/RunTemp/sub/link");
    // Alias reaches the right folder through a link and is used to check that a link given as the
    // target is refused.
    fs::create_directory_symlink(root / "Data/RunTemp", root / "Alias");
  }

  bool keptSafe() const { return readFile(root / "Keep/keep.txt") == "keep"; }

  TempFolder root;
};

}  // namespace

TEST_F(GuardedDelete, RemovesTheTreeButNotWhatLinksPointTo) {
  qxos::removeTreeGuarded(root / "Data/RunTemp", {"data", "runtemp"});
  EXPECT_FALSE(fs::exists(root / "Data/RunTemp"));
  EXPECT_TRUE(fs::is_directory(root / "Data"));
  EXPECT_TRUE(keptSafe());

  // The folder is already gone by now, and the call must return without throwing.
  EXPECT_NO_THROW(qxos::removeTreeGuarded(root / "Data/RunTemp", {"Data", "RunTemp"}))
      << "a missing folder is nothing to delete";
}

TEST_F(GuardedDelete, RefusesUnsafeRequestsAndTouchesNothing) {
  struct Case {
    const char* why;
    std::string path;
    std::initializer_list<std::string_view> ending;
  };
  // Nine components are more than the path has. The empty ending leaves nothing for the path to
  // match.
  const Case cases[] = {
      {"a .. component", root / "Data/RunTemp/sub/..", {"Data", "RunTemp"}},
      {"a symbolic link to the right folder", root / "Alias", {"Data", "RunTemp"}},
      {"the wrong ending", root / "Data/RunTemp", {"Data", "Other"}},
      {"an ending longer than the path", root / "Data/RunTemp", {"x", "y", "z", "w", "v", "u", "t", "Data", "RunTemp"}},
      {"no expected ending", root / "Data/RunTemp", {}},
      {"a relative path", "Data/RunTemp", {"Data", "RunTemp"}},
      {"a plain file", root / "Data/RunTemp/a.txt", {"RunTemp", "a.txt"}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(qxos::removeTreeGuarded(c.path, c.ending), qxos::OsError) << c.why;
    EXPECT_EQ(readFile(root / "Data/RunTemp/sub/deeper/b.txt"), "b") << c.why;
    EXPECT_TRUE(keptSafe()) << c.why;
  }
}

TEST(AtomicFile, ReplacesAReadOnlyTargetAndLeavesNoTemporaryFile) {
  TempFolder root;
  const std::string target = root / "settings.ini";
  writeFile(target, "old");
  fs::permissions(target, fs::perms::owner_read);

  // The explicit length 9 keeps the embedded NUL, which a C string would cut after "new". Mode
  // 0600 is set whatever the old file's mode was.
  qxos::writeFileAtomic(target, std::string_view("new\0bytes", 9), 0600);
  EXPECT_EQ(readFile(target), std::string("new\0bytes", 9));
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
  // file-type bits.
  EXPECT_EQ(status.st_mode & 07777, 0600u);

  writeFile(root / "download.part", "fresh");
  fs::permissions(target, fs::perms::owner_read);
  qxos::replaceFileAtomic(root / "download.part", target);
  EXPECT_EQ(readFile(target), "fresh");

  // A single entry means that both the temporary file and download.part are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1)
      << "only the target may remain";
}

TEST(AtomicFile, FailureLeavesTheTargetAlone) {
  TempFolder root;
  // Missing parent folders are not created, so the write fails and "missing" stays absent.
  EXPECT_THROW(qxos::writeFileAtomic(root / "missing/folder/file", "x"), qxos::OsError);
  EXPECT_FALSE(fs::exists(root / "missing"));

  // The rename fails (a folder stands in the way): no temporary file stays.
  fs::create_directories(root / "taken/inside");
  // A non-empty folder holds the target name, so the final rename cannot replace it.
  EXPECT_THROW(qxos::writeFileAtomic(root / "taken", "x"), qxos::OsError);
  EXPECT_TRUE(fs::is_directory(root / "taken/inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1);
}
