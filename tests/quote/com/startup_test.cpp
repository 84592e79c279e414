// What start-up takes from the application values.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "quote/com/COMStartupSettings.h"

namespace {

using namespace VKN::COM;

// Names missing from the map read as an empty string, so to readStartupSettings a missing value
// and an empty one look the same.
CStartupSettings settingsOf(const std::map<std::string, std::string>& values) {
  return readStartupSettings([&](const char* name) {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  });
}

// Folders are kept as given, in their case and with "%21" not decoded; file names are appended,
// and database identifiers join the file, a database name and an access type with "::".
TEST(StartupSettings, PathsAndDatabaseIdentifiersKeepTheFoldersAsGiven) {
  const CStartupSettings s = settingsOf({{"logpath", "/Tmp/QX/Log/"},
                                         {"datapath", "/Tmp/QX/Data/OnLine/"},
                                         {"envpath", "/Tmp/QX/Data/Env%21/"},
                                         {"temppath", "/Tmp/QX/Data/RunIndex/"},
                                         {"inipath", "/Tmp/QX/User/"},
                                         {"tempdata", "/Tmp/QX/Data/RunTemp/"}});
  EXPECT_EQ(s.logFile, "/Tmp/QX/Log/vkndata.log");
  EXPECT_EQ(s.quoteDataPath, "/Tmp/QX/Data/OnLine/bdata.bin");
  EXPECT_EQ(s.environmentPath, "/Tmp/QX/Data/Env%21/");
  EXPECT_EQ(s.indexCachePath, "/Tmp/QX/Data/RunIndex/qx2.index.bin");
  EXPECT_EQ(s.personalValuesPath, "/Tmp/QX/User/qx2.ini.bin");
  EXPECT_EQ(s.tempData, "/Tmp/QX/Data/RunTemp/");
  // data211's file lies under datapath but index211's under temppath, the folder of
  // indexCachePath.
  EXPECT_EQ(s.data211MapIdentifier, "/Tmp/QX/Data/OnLine/data211.qxdb::vantix::DB_BTREE");
  EXPECT_EQ(s.index211MapIdentifier, "/Tmp/QX/Data/RunIndex/index211.qxdb::xindex::DB_BTREE");
  EXPECT_EQ(s.data21Identifier, "/Tmp/QX/Data/OnLine/data21.qxdb::vantix::DB_HASH");
  EXPECT_EQ(s.fdata211Identifier, "/Tmp/QX/Data/OnLine/fdata211.qxdb::xindex::DB_BTREE");
  EXPECT_EQ(s.qx21Identifier, "/Tmp/QX/User/qx21.qxdb::qx50::DB_BTREE");
}

// Without values only the file names remain, and numbers and flags are zero or false.
TEST(StartupSettings, MissingValuesLeaveTheFileNamesAndZero) {
  const CStartupSettings s = settingsOf({});
  EXPECT_EQ(s.quoteDataPath, "bdata.bin");
  EXPECT_EQ(s.logFile, "vkndata.log");
  EXPECT_EQ(s.fixDb, 0);
  EXPECT_EQ(s.dbCacheSize, 0);
  EXPECT_FALSE(s.showConsole);
  EXPECT_FALSE(s.resetDbLsn);
  // A relative folder lies under the program folder, never the working one.
  EXPECT_TRUE(s.data21Identifier.starts_with("/"));
}

// A flag is set only by the exact text "TRUE"; other casings leave it false.
TEST(StartupSettings, FlagsAreExactlyTRUEAndNumbersTakeTheirLeadingDigits) {
  EXPECT_TRUE(settingsOf({{"showconsole", "TRUE"}, {"resetdblsn", "TRUE"}}).showConsole);
  EXPECT_TRUE(settingsOf({{"resetdblsn", "TRUE"}}).resetDbLsn);
  EXPECT_FALSE(settingsOf({{"showconsole", "true"}}).showConsole);
  EXPECT_FALSE(settingsOf({{"resetdblsn", "True"}}).resetDbLsn);

  const struct {
    const char* text;
    int32_t number;
  } numbers[] = {
      {"1", 1}, {"1x", 1}, {"x1", 0}, {"", 0}, {"10485760", 10485760}, {"-3", -3}, {"99999999999", INT32_MAX}};
  for (const auto& n : numbers) {
    EXPECT_EQ(settingsOf({{"fixdb", n.text}}).fixDb, n.number) << n.text;
    EXPECT_EQ(settingsOf({{"dbcachesize", n.text}}).dbCacheSize, n.number) << n.text;
  }
}

}  // namespace
