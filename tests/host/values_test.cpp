/*
 * Checks how TAppValues builds its name-value table: defaults derived from the program folder,
 * case-insensitive names, a ClientVersion that only rises, [qxhost] settings taken from an ini
 * file, and a [config] section copied as text. It also checks the IniFile parser these values are
 * read from.
 */
#include "host/un_AppValues.h"
#include "host/un_IniFile.h"

#include <gtest/gtest.h>

namespace {

using qxhost::IniFile;
using qxhost::TAppValues;

// The defaults of a program in /opt/青霄50/.
struct Defaults : TAppValues {
  Defaults() { SetDefaults(u"/opt/青霄50/"); }
};

TEST(AppValues, NamesIgnoreCaseAndEmptyRemoves) {
  Defaults values;
  // Defaults are built from the program folder, here with Data/OnLine/ appended.
  EXPECT_EQ(values.Get(u"datapath"), u"/opt/青霄50/Data/OnLine/");
  EXPECT_EQ(values.Get(u"DATAPATH"), values.Get(u"datapath"));
  // Setting an empty value makes the name read as empty, the same as a name never set.
  values.Set(u"FIXDB", u"");
  EXPECT_EQ(values.Get(u"FIXDB"), u"");
  values.Set(u"NewName", u"1");
  // A new name is appended at the end of Entries with the case it was given.
  EXPECT_EQ(values.Entries().back().first, u"NewName");
  EXPECT_EQ(values.Get(u"Missing"), u"");
}

TEST(AppValues, ClientVersionIsOnlyRaised) {
  const struct {
    std::u16string_view value;
    std::u16string_view after;
  } cases[] = {
      {u"224", u"225"}, {u"225", u"225"}, {u"300", u"300"}, {u"abc", u"225"}, {u"", u"225"}, {u"0x200", u"0x200"},
  };
  // The default here is 225. Lower numbers and text that is no number leave it unchanged, while
  // equal or higher numbers replace it; 0x200 counts as 512, so it is stored as written.
  for (const auto& c : cases) {
    Defaults values;
    values.Set(u"ClientVersion", c.value);
    EXPECT_EQ(values.Get(u"CLIENTVERSION"), c.after) << std::string(c.value.begin(), c.value.end());
  }
  Defaults values;
  values.Put(u"CLIENTVERSION", u"abc");  // a text that is no number counts as 0
  // Put bypasses the rule, so the stored abc counts as 0 and Set raises it to 1.
  values.Set(u"clientversion", u"1");
  EXPECT_EQ(values.Get(u"CLIENTVERSION"), u"1");
}

TEST(AppValues, HostIniSettings) {
  const struct {
    const char* ini;
    std::u16string_view dbCacheSize;
    std::u16string_view showConsole;
  } cases[] = {
      {"[qxhost]\nDBCACHESIZE=0\n", u"1048576", u""},
      {"[qxhost]\nDBCACHESIZE=1000\n", u"268435456", u""},
      {"[qxhost]\nDBCACHESIZE=0x10\n", u"16777216", u""},
      {"[qxhost]\nDBCACHESIZE=abc\n", u"10485760", u""},
      {"[QXHOST]\r\n dbcachesize = 20 \r\nShowConsole=1\r\n", u"20971520", u"TRUE"},
      {"[qxhost]\nShowConsole=TRUE\n", u"10485760", u""},
      {"; nothing here\n", u"10485760", u""},
  };
  // DBCACHESIZE from [qxhost] is multiplied by 1048576: 20 gives 20971520 and 0x10 gives 16777216.
  // 0 is raised to 1048576, 1000 is lowered to 268435456, and a non-number gives 10485760.
  // ShowConsole becomes TRUE only for the number 1; names are matched in any case and surrounding
  // blanks are trimmed.
  for (const auto& c : cases) {
    Defaults values;
    values.Apply(IniFile::parse(c.ini));
    EXPECT_EQ(values.Get(u"DBCACHESIZE"), c.dbCacheSize) << c.ini;
    EXPECT_EQ(values.Get(u"SHOWCONSOLE"), c.showConsole) << c.ini;
  }
  // Without Apply the raw default 10240 stays. Any applied file, even one without the key, yields
  // 10485760.
  EXPECT_EQ(Defaults().Get(u"DBCACHESIZE"), u"10240");  // no qxhost.ini at all
}

TEST(AppValues, ConfigSectionInFileOrderWithPlainValues) {
  Defaults values;
  // Values in [config] are kept as plain text, with no number handling or escape processing.
  values.Apply(
      IniFile::parse("[config]\nROUTER=quote.example:9100\nzeta=1\nalpha=100%\\x;y\nFIXDB=\n"
                     "DBCACHESIZE=5\nzeta=2\n"));
  EXPECT_EQ(values.Get(u"router"), u"quote.example:9100");
  EXPECT_EQ(values.Get(u"alpha"), u"100%\\x;y");
  EXPECT_EQ(values.Get(u"FIXDB"), u"");
  EXPECT_EQ(values.Get(u"DBCACHESIZE"), u"5");  // [config] overrides [qxhost]
  EXPECT_EQ(values.Get(u"zeta"), u"1");         // the first of two equal keys
  // Entries keep file order. The second zeta changes neither the value nor the position, so alpha
  // directly follows zeta.
  const auto entries = values.Entries();
  const auto zeta = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.first == u"zeta"; });
  ASSERT_NE(zeta, entries.end());
  ASSERT_NE(zeta + 1, entries.end());
  EXPECT_EQ((zeta + 1)->first, u"alpha");
}

TEST(IniFile, ReadsIntegersAndQuotedValues) {
  // The leading byte-order mark is skipped, and section and key names match in any case.
  const IniFile ini = IniFile::parse("\xEF\xBB\xBF[A]\nn=-12\nh=$1F\nq=\"two words\"\n[b]\nn=1\n");
  EXPECT_EQ(ini.readInteger("a", "N", 0), -12);
  // A $ prefix marks a hexadecimal integer, so $1F reads as 31.
  EXPECT_EQ(ini.readInteger("a", "h", 0), 31);
  EXPECT_EQ(ini.readInteger("a", "missing", 9), 9);
  // Surrounding double quotes are removed from the value.
  EXPECT_EQ(ini.value("A", "q"), "two words");
  EXPECT_EQ(ini.keys("a"), (std::vector<std::string>{"n", "h", "q"}));
  // Loading a file that does not exist gives a result that tests false.
  EXPECT_FALSE(IniFile::load("/nonexistent/qxhost.ini"));
}

}  // namespace
