// The stock table built from an enumerator as the quote module answers it:
// which stocks it keeps and finds, its order, repeated codes, names and ids,
// and the stock-id lists over it.
#include "plugins/tools/un_StockTable.h"
#include "tests/fakes/tools_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qxcom::ComPtr;
using tools_test::FakeStockEnum;
using tools_test::StockRow;

// In the order the quote module might list them; the comments give the kind.
const std::vector<StockRow> kRows = {
    {0x01054001, u"1A0001", u"上证指数", u"SZZS", 19901219},  // 0x05 index: listed, not looked up
    {0x01010002, u"600002", u"齐鲁石化", u"QLSH", 19980408},  // 0x01
    {0x02010001, u"000001", u"平安银行", u"PAYH", 19910403},  // 0x01 Shenzhen
    {0x01100001, u"1B0001", u"青霄指数", u"QXZS", 20000104},  // 0x10: not kept
    {0x11010003, u"600003", u"高位编号", u"GWBH", 20000104},  // top nibble set: not kept
    {0x01020001, u"900901", u"云赛Ｂ股", u"YSBG", 19920221},  // 0x02
    {0x01090001, u"110001", u"国债一号", u"GZYH", 20000104},  // 0x09: listed, not looked up
    {0x01010001, u"600000", u"浦发银行", u"PFYH", 19991110},  // 0x01
    {0x010A0001, u"500001", u"基金金泰", u"JJJT", 19980326},  // 0x0A
    {0x01070001, u"100001", u"沪某转债", u"HMZZ", 0},         // 0x07
};

// Turns the BSTR a getter returned into a plain u16string through WideString::attach, so
// expectations compare ordinary strings.
std::u16string Text(BSTR value) { return qxcom::WideString::attach(value).toUtf16(); }

// One position of a list: its id and code. The defaulted == compares both, so a whole list is
// checked in one EXPECT_EQ, order included.
struct Listed {
  int32_t ID;
  std::u16string Code;
  bool operator==(const Listed&) const = default;
};
// Lets gtest print a Listed in failure messages. The id is in hex so it reads like the kRows
// literals.
void PrintTo(const Listed& l, std::ostream* out) { *out << std::hex << l.ID << " " << qxcom::utf16ToUtf8(l.Code); }

// Reads Get_Count, then the id and code at each position in turn. The result keeps the list's
// order; the return codes are not checked here.
std::vector<Listed> ListOf(IStkIDs& list) {
  int32_t count = 0;
  list.Get_Count(&count);
  std::vector<Listed> out;
  for (int32_t i = 0; i < count; ++i) {
    Listed l{};
    BSTR code = nullptr;
    list.Get_StockID(i, &l.ID);
    list.Get_StockCode(i, &code);
    l.Code = Text(code);
    out.push_back(l);
  }
  return out;
}

// The table reads the whole enumerator in its constructor. It is kept behind a shared const
// pointer so several lists can sit over one table, as the user-data test needs.
std::shared_ptr<const TInternalStockEnum> TableOf(std::vector<StockRow> rows) {
  ComPtr<FakeStockEnum> source(new FakeStockEnum(std::move(rows)));
  return std::make_shared<const TInternalStockEnum>(*source);
}

// Each call makes a new list object over the given table; nothing is copied from the table.
ComPtr<Iqx2StkIDs> ListOver(std::shared_ptr<const TInternalStockEnum> table) {
  return ComPtr<Iqx2StkIDs>(new TStkIDsImpl2(std::move(table)));
}

// Kind is id bits 16–23, and the kinds come out ascending: 0x01, 0x02, 0x05, 0x07, 0x09, 0x0A.
// 0x02010001 leads because within kind 0x01 code "000001" sorts before "600000". The 0x10 row and
// the row with the top nibble set are absent.
TEST(StockTable, KeepsTheListedKindsSortedByKindThenCode) {
  const auto list = ListOver(TableOf(kRows));
  EXPECT_EQ(ListOf(*list), (std::vector<Listed>{{0x02010001, u"000001"},
                                                {0x01010001, u"600000"},
                                                {0x01010002, u"600002"},
                                                {0x01020001, u"900901"},
                                                {0x01054001, u"1A0001"},
                                                {0x01070001, u"100001"},
                                                {0x01090001, u"110001"},
                                                {0x010A0001, u"500001"}}));

  // Every field of one entry, read through both interfaces.
  int32_t market = -1, attr = -1, user = -1;
  BSTR name = nullptr, spell = nullptr;
  // Position 0 is 0x02010001.
  EXPECT_EQ(list->Get_StockName(0, &name), S_OK);
  EXPECT_EQ(list->Get_Spell(0, &spell), S_OK);
  EXPECT_EQ(list->Get_Market(0, &market), S_OK);
  EXPECT_EQ(list->Get_StockAttr(0, &attr), S_OK);
  EXPECT_EQ(list->Get_UserData(0, &user), S_OK);
  EXPECT_EQ(Text(name), u"平安银行");
  EXPECT_EQ(Text(spell), u"PAYH");
  // Market is the id's top byte minus one: 0x02 gives 1 here, and 0x01010001 at position 1 gives
  // 0.
  EXPECT_EQ(market, 1);
  // The attribute is the row's fifth value.
  EXPECT_EQ(attr, 19910403);
  // User data starts at zero in a new table.
  EXPECT_EQ(user, 0);
  list->Get_Market(1, &market);
  EXPECT_EQ(market, 0);
  // One list object answers both interfaces.
  EXPECT_TRUE(list.as<IStkIDs>(IID_IStkIDs));
  EXPECT_TRUE(list.as<IDispatch>(IID_IDispatch));
}

TEST(StockTable, LooksUpStocksButNotIndexesOrKind9) {
  const auto list = ListOver(TableOf(kRows));
  // The index and found start at values a lookup must overwrite. A miss has to clear found itself,
  // and by id it leaves the index untouched.
  const auto byId = [&](int32_t id) {
    int32_t index = 77;
    VARIANT_BOOL found = VARIANT_TRUE;
    EXPECT_EQ(list->IndexOfID(id, &index, &found), S_OK);
    if (!found) {
      EXPECT_EQ(index, 77) << "an unknown id leaves the index as it was";
    }
    return found ? index : -1;
  };
  // Takes a member pointer so one body checks both IndexOfCode and IndexOfName. A text miss sets
  // the index to -1, which is returned as is.
  const auto byText = [&](auto lookup, const std::u16string& text) {
    int32_t index = 77;
    VARIANT_BOOL found = VARIANT_TRUE;
    const qxcom::WideString value(text);
    EXPECT_EQ(((*list).*lookup)(value.get(), &index, &found), S_OK);
    EXPECT_EQ(found != VARIANT_FALSE, index >= 0) << "found exactly when the index is a position";
    return index;
  };
  const auto byCode = [&](const std::u16string& code) { return byText(&IStkIDs::IndexOfCode, code); };
  const auto byName = [&](const std::u16string& name) { return byText(&IStkIDs::IndexOfName, name); };

  // In the sorted order, 0x01010002 (600002) comes after 000001 and 600000.
  EXPECT_EQ(byId(0x01010002), 2);
  EXPECT_EQ(byCode(u"600002"), 2);
  EXPECT_EQ(byName(u"齐鲁石化"), 2);
  // Kind 0x0A sorts last of the eight.
  EXPECT_EQ(byId(0x010A0001), 7);
  // 100001 is kind 0x07, after the three kind-0x01 stocks, 900901 and the index.
  EXPECT_EQ(byCode(u"100001"), 5);
  EXPECT_EQ(byName(u"云赛Ｂ股"), 3);

  // The index and kind 0x09 are in the table but not found; dropped ids are nowhere.
  for (int32_t id : {0x01054001, 0x01090001, 0x01100001, 0x11010003, 0x7FFFFFFF}) EXPECT_EQ(byId(id), -1) << id;
  // The empty code misses too.
  for (const char16_t* code : {u"1A0001", u"110001", u"1B0001", u"600003", u""}) EXPECT_EQ(byCode(code), -1);
  // Names of the kinds that are not looked up miss just as their ids and codes do.
  EXPECT_EQ(byName(u"上证指数"), -1);
  EXPECT_EQ(byName(u"国债一号"), -1);

  // Codes and names compare exactly.
  EXPECT_EQ(byCode(u"1a0001"), -1);
  // Trailing spaces are not trimmed.
  EXPECT_EQ(byCode(u"600002 "), -1);
  EXPECT_EQ(byName(u"云赛B股"), -1) << "a half-width letter is another name";
}

// With equal codes, rows sort by id. The later position wins a lookup, so code 600100 gives 2 and
// 600050 gives 3 (the kind-0x07 row).
TEST(StockTable, OfTwoStocksWithOneCodeOrNameTheLaterIsFound) {
  const auto list = ListOver(TableOf({
      {0x01010009, u"600100", u"同方股份", u"TFGF", 0},
      {0x02010009, u"600100", u"深同方", u"STF", 0},     // same code, later by id
      {0x01010005, u"600050", u"同方股份", u"TFGF", 0},  // same name, earlier by code
      {0x01070005, u"600050", u"转债同名", u"ZZTM", 0},  // same code, later by kind
  }));
  // Kind 0x01 sorts 600050 before 600100, and the two 600100 rows sort by id. Kind 0x07 comes
  // last.
  EXPECT_EQ(ListOf(*list),
            (std::vector<Listed>{
                {0x01010005, u"600050"}, {0x01010009, u"600100"}, {0x02010009, u"600100"}, {0x01070005, u"600050"}}));
  int32_t index = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  list->IndexOfCode(qxcom::WideString(u"600100").get(), &index, &found);
  EXPECT_EQ(index, 2);
  list->IndexOfCode(qxcom::WideString(u"600050").get(), &index, &found);
  EXPECT_EQ(index, 3);
  list->IndexOfName(qxcom::WideString(u"同方股份").get(), &index, &found);
  // 同方股份 is at positions 0 and 1, and the later one, 0x01010009, is found.
  EXPECT_EQ(index, 1);
}

TEST(StockTable, ARepeatedIdKeepsItsFirstStock) {
  const auto table = TableOf({
      {0x01010001, u"600000", u"浦发银行", u"PFYH", 0},
      {0x01010002, u"600002", u"齐鲁石化", u"QLSH", 0},
      {0x01010001, u"699999", u"重复", u"CF", 0},
  });
  // The repeated id is reported once, however many times it occurs.
  EXPECT_EQ(table->RepeatedIDs(), std::vector<int32_t>{0x01010001});
  const auto list = ListOver(table);
  // The third row, with the repeated id, is dropped.
  EXPECT_EQ(ListOf(*list), (std::vector<Listed>{{0x01010001, u"600000"}, {0x01010002, u"600002"}}));
  int32_t index = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  list->IndexOfID(0x01010001, &index, &found);
  EXPECT_EQ(index, 0);
  // The dropped row's code is not looked up either.
  list->IndexOfCode(qxcom::WideString(u"699999").get(), &index, &found);
  EXPECT_EQ(found, VARIANT_FALSE);
}

TEST(StockTable, AFailingEnumeratorFailsTheBuild) {
  ComPtr<FakeStockEnum> source(new FakeStockEnum(kRows));
  // Name reads now fail. The constructor throws OleError carrying that HRESULT, so no table
  // exists.
  source->NameAnswer = E_ACCESSDENIED;
  try {
    TInternalStockEnum table(*source);
    ADD_FAILURE() << "built";
  } catch (const qxcom::OleError& error) {
    EXPECT_EQ(error.code(), E_ACCESSDENIED);
  }
}

// User data lives in the table, so two lists over one table see each other's writes.
TEST(StockTable, ListsOverOneTableShareUserDataAndCheckPositions) {
  const auto table = TableOf(kRows);
  const auto first = ListOver(table), second = ListOver(table);
  EXPECT_EQ(first->Set_UserData(3, 5), S_OK);
  int32_t value = 0;
  second->Get_UserData(3, &value);
  EXPECT_EQ(value, 5);
  // A second table built from the same rows has its own user data.
  EXPECT_EQ(ListOver(TableOf(kRows))->Get_UserData(3, &value), S_OK);
  EXPECT_EQ(value, 0) << "another table has its own";

  BSTR text = nullptr;
  // -1, the count (8) and a large value are all out of range, and each call rejects them with
  // E_INVALIDARG.
  for (int32_t bad : {-1, 8, 1 << 30}) {
    EXPECT_EQ(first->Get_StockID(bad, &value), E_INVALIDARG) << bad;
    EXPECT_EQ(first->Get_StockCode(bad, &text), E_INVALIDARG) << bad;
    EXPECT_EQ(first->Set_UserData(bad, 1), E_INVALIDARG) << bad;
  }
  // A rejected Get_StockCode leaves the out pointer untouched.
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(first->Get_Count(nullptr), E_POINTER);
}

}  // namespace
