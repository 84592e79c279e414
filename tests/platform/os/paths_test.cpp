/*
 * Tests the path helpers: the program's own file and folder, the file of the module that holds a
 * given address, and the joining, resolving and splitting of path strings.
 */
#include "platform/os/paths.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Its address lies in the test program, so modulePath must map it to programFile.
void functionInThisProgram() {}

}  // namespace

TEST(Paths, ProgramAndModulePaths) {
  const std::string program = qxos::programFile();
  EXPECT_EQ(qxos::fileNamePart(program), "test_platform_os");
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
  EXPECT_EQ(qxos::joinPath(qxos::programFolder(), "test_platform_os"), program);

  EXPECT_EQ(qxos::modulePath(reinterpret_cast<const void*>(&functionInThisProgram)), program);
  // gnu_get_libc_version lives in the C library, so the path found is libc's absolute file path.
  const std::string libc = qxos::modulePath(reinterpret_cast<const void*>(&gnu_get_libc_version));
  EXPECT_EQ(qxos::fileNamePart(libc), "libc.so.6");
  EXPECT_EQ(libc.front(), '/');
  // A null address gives an empty path.
  EXPECT_EQ(qxos::modulePath(nullptr), "");
}

TEST(Paths, JoinResolveAndSplitKeepTheRoot) {
  struct Case {
    const char* base;
    const char* name;
    const char* joined;
    const char* resolved;
  };
  // joinPath drops the doubled slash and treats "/Data" as a child ("/app/Data"), while
  // resolvePath lets an absolute name replace the base ("/Data"); an empty name keeps the base and
  // an empty base keeps the name.
  const Case cases[] = {
      {"/app", "Data", "/app/Data", "/app/Data"},
      {"/app/", "/Data", "/app/Data", "/Data"},
      {"/", "Data", "/Data", "/Data"},
      {"/app", "", "/app", "/app"},
      {"", "Data", "Data", "Data"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qxos::joinPath(c.base, c.name), c.joined) << c.base << " + " << c.name;
    EXPECT_EQ(qxos::resolvePath(c.base, c.name), c.resolved) << c.base << " + " << c.name;
  }
  // A file directly under the root has "/" as its folder; a bare name has an empty folder.
  EXPECT_EQ(qxos::folderPart("/vkn.Log"), "/");
  EXPECT_EQ(qxos::folderPart("/app/log/vkn.Log"), "/app/log");
  EXPECT_EQ(qxos::folderPart("vkn.Log"), "");
  EXPECT_EQ(qxos::fileNamePart("/app/log/vkn.Log"), "vkn.Log");
}
