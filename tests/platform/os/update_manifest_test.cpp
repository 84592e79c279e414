// The manifest text of an update folder: what a line may name.
#include "platform/os/update_manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kHash(64, 'a');

std::string manifestOf(const std::string& lines) { return "qx50-update-manifest 1\n" + lines; }

TEST(UpdateManifest, RefusesPathsThatDoNotNameOneFileOfTheFolder) {
  const std::string paths[] = {
      "../x", "a/../../x", "/etc/passwd", "a//b",
      "a\\b", "./a",       "a/",          std::string("a\0b", 3),  // a NUL would cut the name short
      "a\rb", "a\x1F",     "a\x7F",       "\tb",
  };
  for (const std::string& path : paths) {
    EXPECT_THROW(qxos::parseUpdateManifest(manifestOf(kHash + " 1 " + path + "\n")),
                 qxos::UpdateManifestError)
        << path;
  }
  const auto entries = qxos::parseUpdateManifest(manifestOf(kHash + " 12 qx50bin/a b.so\n"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "qx50bin/a b.so");
  EXPECT_EQ(entries[0].size, 12u);
}

// One place for each path: the paths must be strictly ascending, as the
// header says and formatUpdateManifest writes them.
TEST(UpdateManifest, RefusesPathsListedTwiceOrOutOfOrder) {
  const std::string other(64, 'b');
  const struct {
    const char* Paths[2];
    const char* Refusal;  // none: taken
  } cases[] = {
      {{"a.txt", "b.txt"}, nullptr},
      {{"a.txt", "a.txt"}, "更新清单格式错误:路径重复:a.txt"},
      {{"b.txt", "a.txt"}, "更新清单格式错误:路径未按升序排列:a.txt"},
      {{"qx50bin/z", "qx50bin/a"}, "更新清单格式错误:路径未按升序排列:qx50bin/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Paths[0]) + " " + c.Paths[1]);
    const std::string text = manifestOf(kHash + " 1 " + c.Paths[0] + "\n" + other + " 2 " + c.Paths[1] + "\n");
    try {
      EXPECT_EQ(qxos::parseUpdateManifest(text).size(), 2u);
      EXPECT_EQ(c.Refusal, nullptr) << "taken";
    } catch (const qxos::UpdateManifestError& refused) {
      ASSERT_NE(c.Refusal, nullptr) << refused.what();
      EXPECT_STREQ(refused.what(), c.Refusal);
    }
  }
  // What the writer makes is taken back, whatever order it was given.
  const std::vector<qxos::UpdateManifestEntry> unsorted{
      {"version.txt", 1, kHash}, {"Data/a", 2, other}, {"qx50bin/b", 3, kHash}};
  const auto entries = qxos::parseUpdateManifest(qxos::formatUpdateManifest(unsorted));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "Data/a");
  EXPECT_EQ(entries[2].path, "version.txt");
}

}  // namespace
