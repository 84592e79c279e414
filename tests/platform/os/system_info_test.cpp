/*
 * Tests the machine description, disk space of a folder's file system, and the reading of single
 * values from os-release text.
 */
#include "platform/os/system_info.h"

#include "platform/os/error.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

TEST(SystemInfo, DescribesThisMachine) {
  const qxos::SystemInfo info = qxos::systemInfo();
  EXPECT_EQ(info.kernelName, "Linux");
  EXPECT_FALSE(info.kernelRelease.empty());
  EXPECT_FALSE(info.machine.empty());

  qxtest::TempFolder root;
  // For the file system holding the folder; a missing path throws OsError.
  const qxos::DiskSpace space = qxos::diskSpace(root.path());
  EXPECT_GT(space.total, 0u);
  EXPECT_LE(space.available, space.total);
  EXPECT_THROW(qxos::diskSpace(root / "missing"), qxos::OsError);
}

TEST(SystemInfo, ReadsOsReleaseValues) {
  // Covers a commented line, single quotes, a key that only starts with PRETTY_NAME, \r\n endings,
  // escaped quotes and a last line without a line end.
  const std::string text =
      "# PRETTY_NAME=\"a comment\"\n"
      "NAME='Debian GNU/Linux'\n"
      "PRETTY_NAME_SHORT=\"not this\"\r\n"
      "PRETTY_NAME=\"Debian \\\"bookworm\\\" 12\"\r\n"
      "ID=debian";
  EXPECT_EQ(qxos::osReleaseValue(text, "PRETTY_NAME"), "Debian \"bookworm\" 12");
  EXPECT_EQ(qxos::osReleaseValue(text, "NAME"), "Debian GNU/Linux");
  EXPECT_EQ(qxos::osReleaseValue(text, "ID"), "debian");
  // A key not present gives an empty string.
  EXPECT_EQ(qxos::osReleaseValue(text, "VERSION"), "");
}
