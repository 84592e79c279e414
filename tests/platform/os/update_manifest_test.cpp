// The manifest text of an update folder: what a line may name.
#include "platform/os/update_manifest.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(UpdateManifest, RefusesAPathListedTwice) {
  const std::string other(64, 'b');
  try {
    qxos::parseUpdateManifest(manifestOf(kHash + " 1 a.txt\n" + other + " 2 a.txt\n"));
    ADD_FAILURE() << "a path listed twice was taken";
  } catch (const qxos::UpdateManifestError& refused) {
    EXPECT_STREQ(refused.what(), "更新清单格式错误:路径重复:a.txt");
  }
  EXPECT_EQ(qxos::parseUpdateManifest(manifestOf(kHash + " 1 a.txt\n" + other + " 2 b.txt\n")).size(), 2u);
}

}  // namespace
