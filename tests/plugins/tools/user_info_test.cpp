// The per-user settings tree: key paths, typed values, the file it is kept
// in (read back by a new factory as a new process would), users, and files
// that cannot be read.
#include "plugins/tools/un_UserInfo.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

namespace {

using qxcom::ComPtr;

// Stands in for the host the factory asks. It names the current user, answers only the "INIPATH"
// application value, and collects every log line the settings code writes, so tests can count
// complaints.
class FakeSettingsSite final : public IUserInfoSite {
 public:
  // Returned by CurrentUserID. Tests change it between Open calls to switch to another user's
  // tree.
  QString User = "ZHANGSAN";
  // Folder under which each user's file lands, as FileOf spells it. When it is left empty, the
  // last test shows that nothing is written to disk.
  QString IniPath;
  // Log lines in arrival order. The tests take an empty list to mean that nothing was reported.
  std::vector<std::u16string> Lines;

  QString CurrentUserID() override { return User; }
  QString AppValue(const QString& Name) override { return Name == "INIPATH" ? IniPath : QString(); }
  void Log(const std::u16string& Line) override { Lines.push_back(Line); }
};

// Returns an empty array when the file is missing or cannot be opened, so a failed read looks the
// same as an empty file to the assertions.
QByteArray FileBytes(const QString& Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ordered tree below a node as "kind name=value" lines, indented.
QString Dump(const TSettingsNode& Node, int Depth = 0) {
  QString text;
  for (const auto& child : Node.Children) {
    // Each child adds its own line before its subtree, so the text follows depth-first order with
    // two spaces per level. For example, a key Grid under the section Kline appears as "  K
    // Grid=".
    text += QString(Depth * 2, ' ') + (child->IsKey ? "K " : "V ") + child->Name + "=" + child->Value + "\n";
    text += Dump(*child, Depth + 1);
  }
  return text;
}

// Each test gets a fresh temporary folder and a fresh factory. IniPath is assigned in the
// constructor body, so it is set after all three members exist and before any test calls Open.
class SettingsTree : public ::testing::Test {
 protected:
  SettingsTree() { site.IniPath = folder.path() + "/"; }
  // Each call yields a new section object. Calls with the same section name, in any letter case,
  // reach the same tree, as the case-insensitive test shows.
  ComPtr<IqxUserInfo> Open(const QString& Section) { return factory->GetUserInfo(Section); }
  // The path the tests check must match where the factory saves. IniPath is the folder path with a
  // trailing slash, so <IniPath><user>/Main.QXConfig is this same file.
  QString FileOf(const QString& User) const { return folder.path() + "/" + User + "/Main.QXConfig"; }

  // Created under the working directory. QTemporaryDir removes it with its contents when the
  // fixture is destroyed.
  QTemporaryDir folder{QDir::currentPath() + "/settings-XXXXXX"};
  FakeSettingsSite site;
  ComPtr<Tqx2UserInfoFactoryImpl> factory{new Tqx2UserInfoFactoryImpl(site)};
};

TEST_F(SettingsTree, PathsOpenKeysBelowTheSectionOrTheCurrentKey) {
  struct Case {
    const char* Start;  // opened first with OpenPath
    const char* Path;
    bool ByKey;  // OpenKey instead of OpenPath
    const char* Expected;
  };
  // A relative path is appended to the current key: "c" after \a\b gives \a\b\c\. A leading
  // backslash restarts at the section root, doubled separators collapse, and a trailing one is
  // dropped. OpenKey counts from the section root, so Grid after \a\b yields \Grid\.
  const Case cases[] = {
      {"", "a\\\\b", false, "\\a\\b\\"},
      {"", "a\\b\\", false, "\\a\\b\\"},
      {"", "a\\x", false, "\\a\\x\\"},
      {"", "\\a\\b", false, "\\a\\b\\"},
      {"\\a\\b", "c", false, "\\a\\b\\c\\"},
      {"\\a\\b", "\\c", false, "\\c\\"},
      {"\\a\\b", "Grid", true, "\\Grid\\"},
      {"\\a", "", false, "\\a\\"},
      {"\\a", "A\\\\\\\\B", false, "\\a\\A\\B\\"},
  };
  for (const Case& c : cases) {
    // A new section object for each case makes every case start at the section root, wherever the
    // previous one left off.
    const auto info = Open("Kline");
    info->OpenPath(c.Start);
    if (c.ByKey)
      info->OpenKey(c.Path);
    else
      info->OpenPath(c.Path);
    EXPECT_EQ(info->GetCurrentPath(), c.Expected) << c.Start << " then " << c.Path;
  }
  // No key with an empty name, and a key named twice in other cases is one key.
  const auto info = Open("Kline");
  info->OpenPath("\\a\\b");
  EXPECT_FALSE(info->GetCurrentPath().contains("\\\\"));
  info->NextKey();
  EXPECT_EQ(info->GetCurrentPath(), "\\a\\");
  info->NextKey();
  info->NextKey();
  EXPECT_EQ(info->GetCurrentPath(), "\\");
}

TEST_F(SettingsTree, ValuesReadBackAsTheirTypes) {
  const auto info = Open("Kline");
  struct Case {
    const char* Stored;
    int32_t Integer;
    bool Flag;
  };
  // Integers are read from decimal, 0x/0X hex and $ hex text. Text that overflows 32 bits, has
  // trailing non-digits or has no digits reads as 0. $FFFFFFFF reads as -1 because its eight hex
  // digits fill 32 bits, while 0x1FFFFFFFF needs 33. ReadBool is true for any nonzero integer or
  // for "true" in any case, so "2" is true and "yes" is false.
  const Case cases[] = {
      {"255", 255, true},        {"0x1F", 31, true},      {"0X1f", 31, true},       {"0x", 0, false},
      {"$FF", 255, true},        {"-12", -12, true},      {"2147483648", 0, false}, {"-2147483648", INT32_MIN, true},
      {"0x1FFFFFFFF", 0, false}, {"$FFFFFFFF", -1, true}, {"12a", 0, false},        {"", 0, false},
      {"True", 0, true},         {"tRUE", 0, true},       {"False", 0, false},      {"2", 2, true},
      {"0", 0, false},           {"yes", 0, false},
  };
  for (const Case& c : cases) {
    // The same value name is overwritten on every round, so each case reads only its own text.
    info->WriteString("v", c.Stored);
    EXPECT_EQ(info->ReadInteger("v"), c.Integer) << c.Stored;
    EXPECT_EQ(info->ReadBool("v"), c.Flag) << c.Stored;
  }
  info->WriteInteger("n", 255);
  info->WriteBool("t", true);
  info->WriteBool("f", false);
  info->WriteVariant("w", QVariant(3.5));
  EXPECT_EQ(info->ReadString("n"), "255");
  // Booleans are stored as the digits 1 and 0, not as words.
  EXPECT_EQ(info->ReadString("t"), "1");
  EXPECT_EQ(info->ReadString("f"), "0");
  EXPECT_EQ(info->ReadVariant("w").toString(), "3.5");
  // A missing name reads as empty text, 0 and false rather than failing.
  EXPECT_EQ(info->ReadString("missing"), "");
  EXPECT_EQ(info->ReadInteger("missing"), 0);
  EXPECT_FALSE(info->ReadBool("missing"));
}

TEST_F(SettingsTree, ByteDataIsUpperCaseHexadecimal) {
  const auto info = Open("Kline");
  const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
  info->WriteBuffer("b", bytes, 3);
  EXPECT_EQ(info->ReadString("b"), "01ABFF");

  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  // The old content shows that ReadStream replaces what the buffer held instead of appending. It
  // also leaves the position at 0, ready for reading.
  stream.write("old content");
  info->ReadStream("b", &stream);
  EXPECT_EQ(stream.data(), QByteArray("\x01\xAB\xFF", 3));
  EXPECT_EQ(stream.pos(), 0);

  // A stream is written from its start, whatever its position.
  stream.seek(2);
  info->WriteStream("s", &stream);
  EXPECT_EQ(info->ReadString("s"), "01ABFF");

  QBuffer empty;
  empty.open(QIODevice::ReadWrite);
  info->WriteStream("s", &empty);
  EXPECT_EQ(info->ReadString("s"), "01ABFF") << "an empty stream writes nothing";
  // A zero count empties the value, unlike an empty stream, which leaves the value as it was.
  info->WriteBuffer("b", bytes, 0);
  EXPECT_EQ(info->ReadString("b"), "");

  // An odd or short text: half its length, a pair that is not hexadecimal is 0.
  info->WriteString("odd", "0AzzF");
  // Worked case: "0AzzF" has 5 characters, so 5/2 = 2 bytes are decoded. "0A" gives 0x0A and "zz"
  // gives 0, and the lone "F" is dropped. The one-character "A" gives 0 bytes, so the buffer ends
  // up empty.
  info->ReadStream("odd", &stream);
  EXPECT_EQ(stream.data(), QByteArray("\x0A\x00", 2));
  info->WriteString("one", "A");
  info->ReadStream("one", &stream);
  EXPECT_TRUE(stream.data().isEmpty());
}

TEST_F(SettingsTree, NamesIgnoreAsciiCaseAndKeysAreNotValues) {
  const auto kline = Open("Kline");
  kline->OpenPath("Grid");
  kline->WriteString("Width", "80");
  const auto same = Open("kline");
  // Names that differ only in letter case reach the same section, key and value.
  same->OpenKey("GRID");
  EXPECT_EQ(same->ReadString("width"), "80");
  same->NextKey();
  EXPECT_FALSE(same->KeyExists("Grid")) << "a key is no value";
  same->WriteString("Grid", "value beside the key");
  // KeyExists looks at values only. It turns true once a value named Grid sits beside the key
  // Grid.
  EXPECT_TRUE(same->KeyExists("GRID"));
  // DeleteKey removes the value, and the key Grid with its Width stays, as the read after OpenKey
  // shows.
  same->DeleteKey("grid");
  EXPECT_FALSE(same->KeyExists("Grid"));
  same->OpenKey("Grid");
  EXPECT_EQ(same->ReadString("Width"), "80") << "deleting the value kept the key";
}

TEST_F(SettingsTree, TheFileHoldsTheOrderedTreeAndANewFactoryReadsItBack) {
  {
    const auto info = Open("Kline");
    info->WriteString("z", "last letter first");
    info->OpenPath("Grid\\Columns");
    const unsigned char bytes[] = {0x01, 0xAB, 0xFF};
    info->WriteBuffer("Layout", bytes, 3);
    // Steps back from Grid\Columns to Grid, so the next value lands beside Columns, two levels
    // deep in the dump.
    info->NextKey();
    info->WriteString("中文", "值 \"quoted\"\n second line");
    // A second section of the same user writes into the same tree and file, and appears as a
    // sibling top-level key.
    const auto browser = Open("MarketBrowser");
    browser->WriteInteger("Sort", -3);
  }
  ASSERT_TRUE(QFile::exists(FileOf("ZHANGSAN")));
  const QByteArray bytes = FileBytes(FileOf("ZHANGSAN"));
  EXPECT_TRUE(bytes.contains("\"format\": \"qx50.settings\"")) << bytes.toStdString();

  // Loading the saved file and reparsing its Serialize output must give the same dump. This shows
  // that quotes, a newline and non-ASCII names survive the round trip.
  TSettingsTree written("ZHANGSAN", FileOf("ZHANGSAN"));
  written.Load(site);
  TSettingsTree again("ZHANGSAN", {});
  again.Parse(written.Serialize());
  EXPECT_EQ(Dump(again.Root), Dump(written.Root));
  // Children keep their insertion order rather than being sorted: z precedes Grid, and Kline
  // precedes MarketBrowser.
  EXPECT_EQ(Dump(written.Root),
            "K Kline=\n"
            "  V z=last letter first\n"
            "  K Grid=\n"
            "    K Columns=\n"
            "      V Layout=01ABFF\n"
            "    V 中文=值 \"quoted\"\n second line\n"
            "K MarketBrowser=\n"
            "  V Sort=-3\n");

  // A second factory holds no tree yet, so what it reads must come from the file. The section, key
  // and value names are given in another case to show that lookup after loading also ignores case.
  ComPtr<Tqx2UserInfoFactoryImpl> fresh(new Tqx2UserInfoFactoryImpl(site));
  const auto info = fresh->GetUserInfo("KLINE");
  info->OpenPath("grid\\columns");
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  info->ReadStream("layout", &stream);
  EXPECT_EQ(stream.data(), QByteArray("\x01\xAB\xFF", 3));
  // Nothing was logged, so neither the save nor the load reported a problem.
  EXPECT_TRUE(site.Lines.empty());
}

// A section is found by its name whatever its kind: a value at the top of a
// file that was read without complaint takes what a view writes into its
// section, and the file saved then is read back whole by the next start.
TEST_F(SettingsTree, WritingIntoASectionThatIsAValueSavesAFileTheNextStartReads) {
  QDir().mkpath(folder.path() + "/ZHANGSAN");
  QFile file(FileOf("ZHANGSAN"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The top-level node KLine here is a value (kind 0) that carries the section's name, next to a
  // key Boards that has a child value.
  file.write(R"({"format":"qx50.settings","version":1,"user":"DEMO","nodes":[{"kind":0,"name":"KLine","value":"x"},
   {"kind":1,"name":"Boards","value":"","children":[{"kind":0,"name":"Last","value":"board 7"}]}]})");
  file.close();
  // The view's write goes under that value node, and the tree is saved with it.
  Open("KLine")->WriteString("Layout", "2");

  ComPtr<Tqx2UserInfoFactoryImpl> next(new Tqx2UserInfoFactoryImpl(site));
  const auto boards = next->GetUserInfo("Boards");
  EXPECT_EQ(boards->ReadString("Last"), "board 7");
  EXPECT_EQ(next->GetUserInfo("KLine")->ReadString("Layout"), "2");
  // No set-aside copy exists, so the hand-written file was accepted as readable.
  EXPECT_TRUE(QDir(folder.path() + "/ZHANGSAN").entryList({"Main.QXConfig.bad-*"}, QDir::Files).isEmpty());
  EXPECT_TRUE(site.Lines.empty()) << QString::fromStdU16String(site.Lines.front()).toStdString();
}

// A stored file of today's form, as the writer leaves it once a view has
// written into a section that is a value: that value holds keys and values
// of its own, and the next start finds them.
TEST_F(SettingsTree, AStoredValueWithChildrenIsReadWhole) {
  // QX_TOOLS_STORED expands to a string literal that is joined with the file name at compile time.
  // The file it names is copied into the user's folder.
  const QByteArray stored = FileBytes(QStringLiteral(QX_TOOLS_STORED "/Main.QXConfig"));
  ASSERT_FALSE(stored.isEmpty());
  QDir().mkpath(folder.path() + "/ZHANGSAN");
  QFile file(FileOf("ZHANGSAN"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(stored);
  file.close();

  TSettingsTree tree("ZHANGSAN", FileOf("ZHANGSAN"));
  tree.Load(site);
  EXPECT_EQ(Dump(tree.Root),
            "V KLine=x\n"
            "  V Layout=2\n"
            "  K Grid=\n"
            "    V Width=80\n"
            "K Boards=\n"
            "  V Last=board 7\n");
  // Serializing the loaded tree gives back the stored bytes exactly.
  EXPECT_EQ(tree.Serialize(), stored) << "the file is what the writer writes";
  const auto kline = Open("KLine");
  EXPECT_EQ(kline->ReadString("Layout"), "2");
  kline->OpenKey("Grid");
  EXPECT_EQ(kline->ReadString("Width"), "80");
  EXPECT_TRUE(site.Lines.empty());
}

TEST_F(SettingsTree, OnlyChangesSaveAndDeletionsAreChanges) {
  {
    const auto info = Open("Kline");
    info->OpenPath("a\\b");
    info->WriteString("v", "1");
    info->WriteString("w", "2");
  }
  const QString file = FileOf("ZHANGSAN");
  // With the file removed after the first save, any later save shows up as the file reappearing.
  ASSERT_TRUE(QFile::remove(file));
  {
    const auto reader = Open("Kline");
    reader->OpenPath("a\\b");
    EXPECT_EQ(reader->ReadString("v"), "1");
    EXPECT_FALSE(reader->KeyExists("nothing"));
    // Opening new keys only in memory is not counted as a change to save.
    reader->OpenPath("new\\keys");
  }
  EXPECT_FALSE(QFile::exists(file)) << "reading and opening keys write nothing";
  {
    const auto deleter = Open("Kline");
    deleter->OpenPath("a\\b");
    deleter->DeleteKey("v");
  }
  ASSERT_TRUE(QFile::exists(file)) << "a deletion reaches the file";
  EXPECT_FALSE(FileBytes(file).contains("\"v\""));
  {
    const auto clearer = Open("Kline");
    // ClearKeys on a removes its key b together with b's remaining value w, and that removal is
    // saved too.
    clearer->OpenKey("a");
    clearer->ClearKeys();
  }
  EXPECT_FALSE(FileBytes(file).contains("\"b\""));
}

// Clearing keys another section object stands in moves that object up to
// the cleared key instead of leaving it on a deleted node.
TEST_F(SettingsTree, ClearingKeysUnderAnotherObjectMovesItUp) {
  const auto deep = Open("Kline");
  deep->OpenPath("a\\b\\c");
  const auto other = Open("KLINE");
  other->OpenKey("a");
  other->ClearKeys();
  // deep stood on \a\b\c, below the cleared key. It is moved to \a\, and what it writes there is
  // visible to other through the same tree.
  EXPECT_EQ(deep->GetCurrentPath(), "\\a\\");
  deep->WriteString("still", "works");
  EXPECT_EQ(other->ReadString("still"), "works");
}

TEST_F(SettingsTree, EachUserHasATreeAndAFileAndComesBackToIt) {
  Open("Kline")->WriteString("who", "first");
  site.User = "LISI";
  // A different user id gets a separate tree, with no value yet.
  EXPECT_EQ(Open("Kline")->ReadString("who"), "");
  Open("Kline")->WriteString("who", "second");
  // The first user's file is gone: the tree in memory answers.
  ASSERT_TRUE(QFile::remove(FileOf("ZHANGSAN")));
  site.User = "zhangsan";
  // An id that differs only in case returns to the first user's tree, which is still in memory, so
  // the read succeeds with the file deleted.
  EXPECT_EQ(Open("Kline")->ReadString("who"), "first");
  EXPECT_TRUE(FileBytes(FileOf("LISI")).contains("second"));
}

TEST_F(SettingsTree, AnUnreadableFileIsKeptAsideNotOverwritten) {
  // Four cases: truncated JSON, text that is not JSON, an unknown version, and children that are
  // not an array.
  const QByteArray damaged[] = {"{\"format\": \"qx50.settings\", \"version\": 1, \"nodes\": [", "not json at all",
                                "{\"format\": \"qx50.settings\", \"version\": 2, \"nodes\": []}",
                                "{\"format\": \"qx50.settings\", \"version\": 1, \"nodes\": "
                                "[{\"kind\": 1, \"name\": \"k\", \"value\": \"\", \"children\": 5}]}"};
  for (const QByteArray& bytes : damaged) {
    // &bytes - damaged is the case's index, which gives each case its own user and folder.
    site.User = QString("USER%1").arg(&bytes - damaged);
    QDir().mkpath(folder.path() + "/" + site.User);
    QFile file(FileOf(site.User));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    site.Lines.clear();
    Open("Kline")->WriteString("new", "value");
    const QStringList aside = QDir(folder.path() + "/" + site.User).entryList({"Main.QXConfig.bad-*"}, QDir::Files);
    // The unreadable file is kept beside the new one under a Main.QXConfig.bad-* name, with its
    // bytes unchanged.
    ASSERT_EQ(aside.size(), 1) << bytes.toStdString();
    EXPECT_EQ(FileBytes(folder.path() + "/" + site.User + "/" + aside[0]), bytes);
    EXPECT_TRUE(FileBytes(FileOf(site.User)).contains("\"new\""));
    // Each case logs two lines, and the second one names the set-aside file.
    ASSERT_EQ(site.Lines.size(), 2u);
    EXPECT_TRUE(QString::fromStdU16String(site.Lines[1]).contains(aside[0]));
  }
}

TEST_F(SettingsTree, AUserIdThatIsNoFolderNameKeepsItsTreeInMemory) {
  // Ids with separators, a parent-directory step or a leading dot become no folder. Values still
  // round-trip in memory, and the folder stays empty, hidden entries included.
  for (const char* user : {"../ESCAPE", "A/B", "..", ".HIDDEN", "A\\B"}) {
    site.User = user;
    Open("Kline")->WriteString("v", "1");
    EXPECT_EQ(Open("Kline")->ReadString("v"), "1") << user;
  }
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  EXPECT_FALSE(QFile::exists(folder.path() + "/../ESCAPE"));
}

TEST_F(SettingsTree, AFailedSaveIsLoggedAndTheValuesStayInMemory) {
  QFile blocker(folder.path() + "/ZHANGSAN");  // a file where the user's folder belongs
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The folder cannot be made because a plain file has its name. The value still reads back from
  // memory, and exactly one log line names the file.
  Open("Kline")->WriteString("v", "1");
  EXPECT_EQ(Open("Kline")->ReadString("v"), "1");
  ASSERT_EQ(site.Lines.size(), 1u);
  EXPECT_TRUE(QString::fromStdU16String(site.Lines[0]).contains("Main.QXConfig"));
}

TEST_F(SettingsTree, WithoutIniPathNothingIsStored) {
  // The site then answers INIPATH with empty text, and nothing appears in the folder.
  site.IniPath.clear();
  Open("Kline")->WriteString("v", "1");
  EXPECT_EQ(Open("Kline")->ReadString("v"), "1");
  EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

}  // namespace
