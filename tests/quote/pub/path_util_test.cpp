/*
 * Tests the path helpers against real files in a TempFolder. Text forms are checked first:
 * normalization, and full and parent paths resolved against the program folder. The tests then
 * cover creating folders, testing and replacing files, clearing a folder's files and walking a
 * tree. The walk reports each file, folder entry and folder exit to an IInternalFileStatCallBack,
 * whose nonzero answer stops it. Recorder logs those calls and can be told to stop on a chosen
 * file.
 */
#include "quote/pub/PathUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/guid.h"
#include "platform/os/paths.h"
#include "tests/fakes/temp_folder.h"

using namespace VKN::Util;
using qxtest::readFile;
using qxtest::TempFolder;
using qxtest::writeFile;
namespace fs = std::filesystem;

TEST(PathUtil, NormalizePath) {
  // Backslashes become slashes, repeated separators and '.' parts vanish and a trailing separator
  // is dropped. The root stays "/" and "./" reduces to an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {".\\Data\\\\Env\\.\\", "Data/Env"},
      {"C:\\Data\\", "C:/Data"},  // case kept
      {"/", "/"},
      {"//", "/"},
      {"/.", "/"},
      {"/tmp/x/.", "/tmp/x"},
      {"/a/b/./././c/", "/a/b/c"},
      {"a\\\\b", "a/b"},
      {"./", ""},
      {"Data/OnLine", "Data/OnLine"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(normalizePath(path), expected) << path;
}

TEST(PathUtil, AbsoluteFormsResolveAgainstTheProgramFolder) {
  const std::string program = qxos::programFolder();
  // Relative forms, including the empty one, resolve under the program folder, and '..' is
  // resolved in absolute paths.
  const std::pair<std::string, std::string> full[] = {
      {"Data\\Env21\\", program + "/Data/Env21"},
      {"./Env/", program + "/Env"},
      {"", program},
      {"/tmp/a/../b/", "/tmp/b"},
      {"/", "/"},
  };
  for (const auto& [path, expected] : full) EXPECT_EQ(fullPath(path), expected) << path;

  // For a path with a trailing slash, the parent is the path itself without the slash, and the
  // root is its own parent.
  const std::pair<std::string, std::string> parents[] = {
      {"/a/b/c.db", "/a/b"},
      {"/a/b/", "/a/b"},
      {"/a", "/"},
      {"/", "/"},
      {"temp\\fundnetvalue\\00001234.bin", program + "/temp/fundnetvalue"},
  };
  for (const auto& [path, expected] : parents) EXPECT_EQ(parentDirectory(path), expected) << path;
}

TEST(PathUtil, ModulePathNamesTheFileThatHoldsTheCode) {
  // A null address names the running program.
  EXPECT_EQ(modulePath(nullptr), qxos::programFile());
  EXPECT_EQ(modulePath(reinterpret_cast<const void*>(&normalizePath)), qxos::programFile());
  // An address inside a shared library names that library's file.
  EXPECT_TRUE(modulePath(reinterpret_cast<const void*>(&qxcom::newGuid)).ends_with("/libqxcom.so"));
}

TEST(PathUtil, MakeDirectories) {
  TempFolder temp;
  const std::string deep = temp / "x/a/b/c";
  // Returns 0 on success, including when every folder already exists, and -1 when a file sits
  // where a folder is needed.
  EXPECT_EQ(makeDirectories(deep), 0);
  EXPECT_TRUE(isDirectory(deep));
  EXPECT_EQ(makeDirectories(deep + "\\"), 0);  // everything already there

  writeFile(temp / "file", "");
  EXPECT_EQ(makeDirectories(temp / "file/sub"), -1);
  EXPECT_FALSE(isDirectory(temp / "file/sub"));

  // makeDirectory returns 1 both when it creates the folder and when the folder already exists,
  // and -1 when a file is in the way or the parent is missing.
  EXPECT_EQ(makeDirectory(temp / "one"), 1);
  EXPECT_EQ(makeDirectory(temp / "one"), 1);
  EXPECT_EQ(makeDirectory(temp / "file"), -1);
  EXPECT_EQ(makeDirectory(temp / "missing/two"), -1);
}

TEST(PathUtil, FileTests) {
  TempFolder temp;
  writeFile(temp / "f.db", "x");
  fs::create_directory(temp / "folder");
  EXPECT_TRUE(fileExists(temp / "f.db"));
  // fileExists is false for a folder.
  EXPECT_FALSE(fileExists(temp / "folder"));
  EXPECT_FALSE(fileExists(temp / "missing"));
  EXPECT_TRUE(isDirectory(temp / "folder"));
  EXPECT_FALSE(isDirectory(temp / "f.db"));

  removeFile(temp / "f.db");
  removeFile(temp / "f.db");  // a missing file is no error
  EXPECT_FALSE(fs::exists(temp / "f.db"));
}

TEST(PathUtil, ReplaceFileReplacesAReadOnlyTarget) {
  TempFolder temp;
  writeFile(temp / "data.load", "new");
  writeFile(temp / "data.db", "old");
  fs::permissions(temp / "data.db", fs::perms::owner_read);
  // Replacement works even though the target is read-only to its owner, and the source is
  // consumed.
  EXPECT_TRUE(replaceFile(temp / "data.load", temp / "data.db"));
  EXPECT_EQ(readFile(temp / "data.db"), "new");
  EXPECT_FALSE(fs::exists(temp / "data.load"));

  // A missing source returns false and leaves the target intact.
  EXPECT_FALSE(replaceFile(temp / "missing", temp / "data.db"));
  EXPECT_EQ(readFile(temp / "data.db"), "new");
}

TEST(PathUtil, RemoveDirectoryFilesKeepsSubfolders) {
  TempFolder temp;
  const std::string folder = temp / "runtemp";
  fs::create_directories(folder + "/sub");
  writeFile(folder + "/a.bin", "a");
  writeFile(folder + "/sub/b.bin", "b");
  writeFile(temp / "outside", "o");
  // The link points at a file outside the folder, and removing the link must leave that file in
  // place.
  fs::create_symlink(temp / "outside", folder + "/link");
  // Removes only the files and links directly inside folder, so sub/b.bin remains.
  removeDirectoryFiles(folder);
  EXPECT_FALSE(fs::exists(folder + "/a.bin"));
  EXPECT_FALSE(fs::is_symlink(folder + "/link"));
  EXPECT_EQ(readFile(temp / "outside"), "o");
  EXPECT_EQ(readFile(folder + "/sub/b.bin"), "b");
}

namespace {

// Records the walk and answers -1 on the file whose turn is `stopAtFile`.
class Recorder : public IInternalFileStatCallBack {
 public:
  explicit Recorder(int stopAtFile = 0) : stopAtFile_(stopAtFile) {}
  int file(const std::string& path, const struct stat& status) override {
    seen.push_back("file " + path + " " + std::to_string(status.st_size));
    // Files are counted from 1, so stopAtFile 2 stops on the second file and 0 never stops.
    return ++files_ == stopAtFile_ ? -1 : 0;
  }
  int enterFolder(const std::string& path, const struct stat&) override {
    seen.push_back("enter " + path);
    return 0;
  }
  int leaveFolder(const std::string& path) override {
    seen.push_back("leave " + path);
    return 0;
  }
  std::vector<std::string> seen;

 private:
  int stopAtFile_;
  int files_ = 0;
};

}  // namespace

TEST(PathUtil, WalkDirectory) {
  TempFolder temp;
  const std::string root = temp / "dist";
  fs::create_directories(root + "/b/c");
  writeFile(root + "/a.txt", "12");
  writeFile(root + "/b/c/d.txt", "1234");
  writeFile(root + "/e.txt", "");
  fs::create_directory_symlink(root, root + "/loop");  // never followed

  Recorder all;
  EXPECT_EQ(walkDirectory(root, &all), 0);
  // Entries come here in name order, and each folder is entered, walked and left before its next
  // sibling. The loop link is reported as a file whose size is the link's own, the length of its
  // target path.
  const std::vector<std::string> expected = {
      "file " + root + "/a.txt 2", "enter " + root + "/b",
      "enter " + root + "/b/c",    "file " + root + "/b/c/d.txt 4",
      "leave " + root + "/b/c",    "leave " + root + "/b",
      "file " + root + "/e.txt 0", "file " + root + "/loop " + std::to_string(root.size()),
  };
  EXPECT_EQ(all.seen, expected);

  Recorder stopping(2);
  // The callback's -1 stops the walk at once and is returned. The log holds a.txt, enter b, enter
  // b/c and d.txt (four entries) and no leave calls.
  EXPECT_EQ(walkDirectory(root, &stopping), -1);
  EXPECT_EQ(stopping.seen.back(), "file " + root + "/b/c/d.txt 4");
  EXPECT_EQ(stopping.seen.size(), 4u);

  // A null callback is accepted, and the walk still returns 0.
  EXPECT_EQ(walkDirectory(root, nullptr), 0);
}
