// Board files: byte-exact writing in the three formats and reading back,
// the code scanner over files and pasted text, the handler manager, the
// file-dialog filters and the stock array object.
#include "tests/fakes/sector_fakes.h"

#include "plugins/sector/un_StocksIOFile.h"
#include "plugins/sector/un_StocksImpl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace sector_test;

// GBK bytes of the names, taken from iconv -f UTF-8 -t GBK.
const std::string kPufaGbk = "\xC6\xD6\xB7\xA2\xD2\xF8\xD0\xD0";
const std::string kPinganGbk = "\xC6\xBD\xB0\xB2\xD2\xF8\xD0\xD0";
const std::string kNorthGbk = "\xB1\xB1\xBD\xBB\xD1\xF9\xB1\xBE";

// Any kind other than "text" or "jsy" gives the TDX handler, so "tdx" and every unrecognised
// string select the same reader and writer.
ComPtr<TStocksIOFile> MakeHandler(const std::string& kind) {
  if (kind == "text") return ComPtr<TStocksIOFile>(new TStocksIOFileText);
  if (kind == "jsy") return ComPtr<TStocksIOFile>(new TStocksIOFileJSY);
  return ComPtr<TStocksIOFile>(new TStocksIOFileTDX);
}

// EXPECT rather than ASSERT because gtest's ASSERT_* only compiles in functions returning void; on
// a failed open the test is marked failed and an empty string is returned.
std::string ReadBytes(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return file.readAll().toStdString();
}

// ASSERT_TRUE here returns only from this helper, so a failed open skips the write but the calling
// test carries on and fails later on its own checks.
void WriteBytes(const QString& path, const std::string& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes.data(), qint64(bytes.size()));
}

class StocksIOTest : public PluginFixture {
 protected:
  // The stock table is offered as the IStkIDs service after the base set-up, because the handlers
  // resolve codes to stock ids through it and produce nothing without it.
  void SetUp() override {
    PluginFixture::SetUp();
    offer<IStkIDs>(IID_IStkIDs, table);
  }
  // Every file a test touches lives in the QTemporaryDir, which is removed with the fixture, so no
  // test sees another's files.
  QString path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }

  // The ids a handler reads from the bytes; nullopt for no result object.
  std::optional<TIntArray> Import(const std::string& kind, const std::string& bytes) {
    // Always in.txt whatever the format, so the reader is chosen by the kind argument alone, never
    // by the file's extension.
    WriteBytes(path("in.txt"), bytes);
    auto handler = MakeHandler(kind);
    handler->FileName = path("in.txt");
    ComPtr<Iqx2StockIDArray> result;
    // Import answers S_OK even when no code is recognised; "nothing found" shows only as a null
    // out pointer, which is why the expected values use nullopt rather than an empty array.
    EXPECT_EQ(S_OK, handler->Import(result.put()));
    if (!result) return std::nullopt;
    return StockIDsOf(result.get());
  }

  // A member initialiser, so the table exists before SetUp offers it.
  ComPtr<IStkIDs> table = MakeStockTable();
  QTemporaryDir folder;
};

TEST_F(StocksIOTest, EachFormatWritesItsLinesAndReadsThemBack) {
  // kPufa appears twice to show that export keeps the repeat while import drops it; kNorth is
  // written by the text format only, and jsy and tdx write no line for it.
  const TIntArray stocks{kPufa, kPingan, kNorth, kPufa};
  struct Case {
    const char* kind;
    std::string bytes;
    TIntArray readBack;
  };
  // Every line is a code form, a tab, the name bytes and CR LF: text writes the bare six digits,
  // jsy puts SHHQ or SZHQ before them, tdx a leading 1 or 0.
  const Case cases[] = {
      {"text",
       "600000\t" + kPufaGbk + "\r\n000001\t" + kPinganGbk + "\r\n830001\t" + kNorthGbk + "\r\n600000\t" + kPufaGbk +
           "\r\n",
       {kPufa, kPingan, kNorth}},
      {"jsy",
       "SHHQ600000\t" + kPufaGbk + "\r\nSZHQ000001\t" + kPinganGbk + "\r\nSHHQ600000\t" + kPufaGbk + "\r\n",
       {kPufa, kPingan}},
      {"tdx",
       "1600000\t" + kPufaGbk + "\r\n0000001\t" + kPinganGbk + "\r\n1600000\t" + kPufaGbk + "\r\n",
       {kPufa, kPingan}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto handler = MakeHandler(c.kind);
    handler->FileName = path("out.txt");
    // Each case writes the same out.txt, and the byte-exact comparison below proves that each
    // export replaces the file rather than appending to it.
    ComPtr<Iqx2StockIDArray> array(new Tqx2StocksImpl(stocks));
    int32_t count = -1;
    ASSERT_EQ(S_OK, handler->Export(array.get(), &count));
    EXPECT_EQ(ReadBytes(path("out.txt")), c.bytes) << "GBK, no byte-order mark, CR LF after every line";
    // Text writes four lines and jsy and tdx three, so the count is checked against the newlines
    // in each expected string, not against the four input ids.
    EXPECT_EQ(count, std::count(c.bytes.begin(), c.bytes.end(), '\n')) << "the lines written";

    ComPtr<Iqx2StockIDArray> back;
    // Import reads the FileName the export has just written, which closes the round trip.
    ASSERT_EQ(S_OK, handler->Import(back.put()));
    ASSERT_TRUE(back);
    EXPECT_EQ(StockIDsOf(back.get()), c.readBack) << "each stock once, in file order";
  }
}

TEST_F(StocksIOTest, ReadingFindsTheCodesEachFormatDefines) {
  struct Case {
    const char* what;
    const char* kind;
    std::string bytes;
    std::optional<TIntArray> ids;
  };
  // Where a case expects nullopt, Import returned no object at all. "SZHQ000002" has no line end
  // and is still read. The two raw-byte cases check that a multi-byte character is consumed whole,
  // so none of its bytes can start a code or join one.
  const Case cases[] = {
      {"lines in file order", "text", "000001\tx\r\n600000\ty\r\n", TIntArray{kPingan, kPufa}},
      {"letters before a code are looked up apart", "text", "AB 600000", TIntArray{kPufa}},
      {"a repeated code gives the stock once", "text", "600000 600000,000001\t600000", TIntArray{kPufa, kPingan}},
      {"names and separators split runs", "text", kPufaGbk + "600000" + kPinganGbk + "000001",
       TIntArray{kPufa, kPingan}},
      {"a rare character's trail byte does not glue onto a code", "text",
       "\x81\x41"
       "600000",
       TIntArray{kPufa}},
      {"a four-byte character is skipped whole", "text",
       "\x81\x30\x81\x30"
       "600000",
       TIntArray{kPufa}},
      {"unknown codes only give no result", "text", "999999 123456\r\n", std::nullopt},
      {"an empty file gives no result", "text", "", std::nullopt},
      {"a lower-case prefix is read", "jsy", "shhq600000\tx\r\n", TIntArray{kPufa}},
      {"a blank before the prefix skips the line", "jsy", " SHHQ600000\r\nSZHQ000001\r\n", TIntArray{kPingan}},
      {"the prefix does not name the market", "jsy", "SZHQ600000\n", TIntArray{kPufa}},
      {"lines end at CR, LF or CR LF", "jsy", "SHHQ600000\rSZHQ000001\nSZHQ000002", TIntArray{kPufa, kPingan, kVanke}},
      {"an EBK file may begin with an empty line", "tdx", "\r\n1600000\r\n0000001\r\n", TIntArray{kPufa, kPingan}},
      {"the digit does not name the market", "tdx", "0600519\r\n", TIntArray{kMaotai}},
      {"other lines are skipped", "tdx", "2600000\r\nSHHQ600000\r\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Import(c.kind, c.bytes), c.ids);
  }
}

TEST_F(StocksIOTest, ACodeAcrossTheReadBlockIsFoundWhole) {
  // Spaces put the code at offset 65533 (it straddles a 65536-byte boundary), 65530 (its last
  // digit is the last byte before the boundary) and 65536 (it starts exactly on the boundary);
  // both codes must come out whole each time.
  for (const int before : {65533, 65536 - 6, 65536}) {
    SCOPED_TRACE(before);
    std::string bytes(size_t(before), ' ');
    bytes += "600519\r\n000001";
    EXPECT_EQ(Import("text", bytes), (TIntArray{kMaotai, kPingan}));
  }
}

TEST_F(StocksIOTest, ATextFileThatCannotBeOpenedIsToldAndGivesNothing) {
  MessageBoxWatcher boxes;
  auto handler = MakeHandler("text");
  handler->FileName = path("missing.txt");
  ComPtr<Iqx2StockIDArray> result;
  EXPECT_EQ(S_OK, handler->Import(result.put()));
  EXPECT_FALSE(result);
  ASSERT_EQ(boxes.Texts.size(), 1);
  // startsWith, because the system's error text follows the fixed prefix.
  EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("读取文件“%1”失败，错误信息；").arg(handler->FileName)));

  // The TDX reader handles the same failure differently: it returns a failing HRESULT and shows no
  // box, so the box count stays at one.
  auto lines = MakeHandler("tdx");
  lines->FileName = path("missing.EBK");
  EXPECT_TRUE(FAILED(lines->Import(result.put()))) << "the line formats fail the call";
  EXPECT_EQ(boxes.Texts.size(), 1);
}

TEST_F(StocksIOTest, AFailedWriteIsToldCountsNothingAndKeepsTheOldFile) {
  MessageBoxWatcher boxes;
  ComPtr<Iqx2StockIDArray> array(new Tqx2StocksImpl({kPufa}));
  auto handler = MakeHandler("text");
  // FileName names a directory created on the next line, so opening it for writing has to fail.
  handler->FileName = path("folder");
  ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder")));
  int32_t count = -1;
  EXPECT_EQ(S_OK, handler->Export(array.get(), &count));
  EXPECT_EQ(count, 0);
  ASSERT_EQ(boxes.Texts.size(), 1);
  EXPECT_TRUE(boxes.Texts[0].startsWith(QStringLiteral("保存文件“%1”失败，错误信息；").arg(handler->FileName)));
  // The directory still exists, so the failed save removed nothing in its place.
  EXPECT_TRUE(QFileInfo(handler->FileName).isDir());
}

// No FileName is set at first, so both directions do nothing and still answer S_OK.
TEST_F(StocksIOTest, WithoutAFileNameOrStockTableNothingHappens) {
  ComPtr<Iqx2StockIDArray> array(new Tqx2StocksImpl({kPufa}));
  auto handler = MakeHandler("jsy");
  int32_t count = -1;
  EXPECT_EQ(S_OK, handler->Export(array.get(), &count));
  EXPECT_EQ(count, 0);
  ComPtr<Iqx2StockIDArray> result;
  EXPECT_EQ(S_OK, handler->Import(result.put()));
  EXPECT_FALSE(result);

  // Clearing the host's services takes away the table offered in SetUp; even with a file name set,
  // export then counts zero and does not create the file.
  host->Services.clear();
  handler->FileName = path("out.txt");
  EXPECT_EQ(S_OK, handler->Export(array.get(), &count));
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(QFile::exists(handler->FileName));
}

TEST_F(StocksIOTest, PastedTextGivesEachStockOnce) {
  TIntArray ids{1, 2, 3};
  // ids starts as {1, 2, 3} to show that the call replaces its contents; the three 600000 give one
  // entry, and the return value is the number of distinct stocks found.
  EXPECT_EQ(ParseStockCodes(table.get(), u"600000 浦发银行\r\n600000\t600000 x000001", &ids), 1);
  EXPECT_EQ(ids, TIntArray{kPufa}) << "x000001 is one run, not a code";
  // A null output array is allowed, and the count is still returned; full-width punctuation and
  // Chinese text split the runs.
  EXPECT_EQ(ParseStockCodes(table.get(), u"贵州茅台600519，平安000001", nullptr), 2);
  // Without a stock table nothing can be resolved, and the count is 0.
  EXPECT_EQ(ParseStockCodes(nullptr, u"600000", &ids), 0);
}

TEST(StocksIOManagerTest, KeepsHandlersInOrderAndRemovesByIdentity) {
  ComPtr<TStocksIOFileManager> manager(new TStocksIOFileManager);
  ComPtr<Iqx2StocksIOFile> text(new TStocksIOFileText), jsy(new TStocksIOFileJSY), tdx(new TStocksIOFileTDX);
  // The second argument of Add is not needed here and is passed as null.
  for (const auto& handler : {text, jsy, tdx}) ASSERT_EQ(S_OK, manager->Add(handler.get(), nullptr));
  EXPECT_EQ(HandlersOf(manager.get()), (TStocksIOHandlers{text, jsy, tdx}));

  ComPtr<Iqx2StocksIOFile> none(new TStocksIOFileText);
  // none starts out pointing at a handler, so the test sees Get_Items clear it for -1 and for 3,
  // one past the last index, while still answering S_OK.
  for (const int32_t index : {-1, 3}) {
    ASSERT_EQ(S_OK, manager->Get_Items(index, none.put()));
    EXPECT_FALSE(none);
  }
  // Remove identifies a handler by its pointer value cast to an integer; a value that matches no
  // handler, like 12345, answers S_OK and changes nothing.
  ASSERT_EQ(S_OK, manager->Remove(reinterpret_cast<intptr_t>(jsy.get())));
  ASSERT_EQ(S_OK, manager->Remove(12345));
  EXPECT_EQ(HandlersOf(manager.get()), (TStocksIOHandlers{text, tdx}));
}

TEST(StocksIOFilterTest, FiltersAndHandlerChoiceFollowTheHandlers) {
  const TStocksIOHandlers handlers{ComPtr<Iqx2StocksIOFile>(new TStocksIOFileText),
                                   ComPtr<Iqx2StocksIOFile>(new TStocksIOFileJSY),
                                   ComPtr<Iqx2StocksIOFile>(new TStocksIOFileTDX)};
  // The import filter starts with an "all types" entry that lists each extension once; the export
  // filter has no such entry, so for the same handler the import index is one higher than the
  // export index.
  EXPECT_EQ(ImportFilter(handlers), QStringLiteral("所有支持类型(*.txt;*.EBK)|*.txt;*.EBK|文本文件(*.txt)|*.txt|"
                                                   "及时雨板块文件(*.txt)|*.txt|通达信板块文件(*.EBK)|*.EBK"));
  EXPECT_EQ(ExportFilter(handlers),
            QStringLiteral("文本文件(*.txt)|*.txt|及时雨板块文件(*.txt)|*.txt|通达信板块文件(*.EBK)|*.EBK"));
  EXPECT_EQ(DefaultExtension(handlers), QStringLiteral(".txt"));

  struct Case {
    const char* file;
    int filterIndex;
    size_t handler;
  };
  // Filter indices count from 1: index 1 is the all-types entry, and 2, 3 and 4 are the text, jsy
  // and tdx entries, which is why index 3 gives handler 1.
  const Case cases[] = {
      {"a.ebk", 1, 2},  // all types: by extension, any case
      {"a.txt", 1, 0},  // the first handler with that extension
      {"a", 1, 0},      // no extension: the default one
      {"a.csv", 1, 0},  // an extension no handler has: the plain-text handler
      {"a.txt", 3, 1},  // a format entry: its handler
      {"a.txt", 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.filterIndex));
    EXPECT_EQ(ImportHandlerFor(handlers, QString::fromUtf8(c.file), c.filterIndex), handlers[c.handler]);
  }
  // Index 5 is past the last entry, and an empty handler list has nothing to choose from, so both
  // give a null handler.
  EXPECT_FALSE(ImportHandlerFor(handlers, QStringLiteral("a.txt"), 5));
  EXPECT_FALSE(ImportHandlerFor({}, QStringLiteral("a.txt"), 1));
}

TEST(StocksImplTest, KeepsItsOwnCopyWithOrderAndRepeats) {
  // Covers the empty array as well as one with a repeat and an unsorted order.
  for (const TIntArray& ids : {TIntArray{}, TIntArray{7, 3, 7, 1}}) {
    TIntArray source = ids;
    ComPtr<Tqx2StocksImpl> array(new Tqx2StocksImpl(source));
    // Changing the source after construction must not change the array, which proves it holds its
    // own copy.
    source.push_back(99);
    int32_t count = -1;
    ASSERT_EQ(S_OK, array->Get_Count(&count));
    EXPECT_EQ(count, int32_t(ids.size()));
    VARIANT all;
    // Starts as VT_I4 so the check below proves Get_IDs replaces the type with a SAFEARRAY of I4;
    // VariantClear then frees that array.
    all.vt = VT_I4;
    ASSERT_EQ(S_OK, array->Get_IDs(&all));
    EXPECT_EQ(all.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(qxcom::intArray(all.parray), ids);
    VariantClear(&all);
    int32_t item = -1;
    // count is one past the last valid index, and E_INVALIDARG is the expected answer there.
    EXPECT_EQ(array->Get_Item(count, &item), E_INVALIDARG);
    EXPECT_EQ(StockIDsOf(array.get()), ids);
  }
}

}  // namespace
