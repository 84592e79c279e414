// The quote enumerator, the single-stock object and the stock enumerator
// over a real store, through their interfaces.
#include <gtest/gtest.h>

#include "tests/quote/com/quote_store_fixture.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStockEnum.h"
#include "quote/com/COMStoreAddresses.h"

namespace {

using namespace quote_objects_test;
using qxcom::ComPtr;
using VKN::COM::CQuoteEnum1_2;
using VKN::COM::CStockEnum1_2;
using VKN::Vantix::IO::CapitalInfo;
using VKN::Vantix::IO::RightInfo;

// Every test gets a new enumerator, and with it a cache of its own unless one is shared.
ComPtr<IQuoteEnum2> newQuoteEnum() { return ComPtr<IQuoteEnum2>(new CQuoteEnum1_2()); }

std::int32_t countOf(IQuoteEnum& quotes) {
  // -1 stays visible when Get_Count fails.
  std::int32_t count = -1;
  EXPECT_EQ(S_OK, quotes.Get_Count(&count));
  return count;
}

// Records handed out as QxQuoteRecord pointers have the DayQuote layout.
const DayQuote& recordAt(const QxQuoteRecord* address) { return *reinterpret_cast<const DayQuote*>(address); }

using QuoteEnumTest = QuoteStoreTest;

// B's list starts at the fixture's third trade date, so position n holds recordOfB(n + 2), e.g.
// position 0 holds record 2.
TEST_F(QuoteEnumTest, PrepareByIdGivesEveryStoredFieldInDateOrder) {
  auto quotes = newQuoteEnum();
  ASSERT_EQ(S_OK, quotes->PrepareByID(kStockB));
  ASSERT_EQ(6, countOf(*quotes));
  for (std::int32_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(n);
    const DayQuote expected = recordOfB(static_cast<std::size_t>(n) + 2);
    std::int32_t id = 0, date = 0, state = -1, previousDate = 0;
    // Unary plus turns each record field into a plain value for EXPECT_EQ, which takes its
    // arguments by reference.
    float open = 0, close = 0, high = 0, low = 0, volume = 0, amount = 0, lastClose = 0, dr = 0, tq = 0, total = 0;
    EXPECT_EQ(S_OK, quotes->Get_StockIDAt(n, &id));
    EXPECT_EQ(S_OK, quotes->Get_DateAt(n, &date));
    EXPECT_EQ(S_OK, quotes->Get_OpenAt(n, &open));
    EXPECT_EQ(S_OK, quotes->Get_CloseAt(n, &close));
    EXPECT_EQ(S_OK, quotes->Get_HighAt(n, &high));
    EXPECT_EQ(S_OK, quotes->Get_LowAt(n, &low));
    EXPECT_EQ(S_OK, quotes->Get_VolumeAt(n, &volume));
    EXPECT_EQ(S_OK, quotes->Get_AmountAt(n, &amount));
    EXPECT_EQ(S_OK, quotes->Get_StateAt(n, &state));
    EXPECT_EQ(S_OK, quotes->Get_LastCloseAt(n, &lastClose));
    EXPECT_EQ(S_OK, quotes->Get_DRAt(n, &dr));
    EXPECT_EQ(S_OK, quotes->Get_TQAt(n, &tq));
    EXPECT_EQ(S_OK, quotes->Get_TotalDRAt(n, &total));
    EXPECT_EQ(S_OK, quotes->Get_LastTradeDateAt(n, &previousDate));
    EXPECT_EQ(kStockB, id);
    EXPECT_EQ(+expected.date, date);
    EXPECT_EQ(+expected.open, open);
    EXPECT_EQ(+expected.close, close);
    EXPECT_EQ(+expected.high, high);
    EXPECT_EQ(+expected.low, low);
    EXPECT_EQ(+expected.volume, volume);
    EXPECT_EQ(+expected.amount, amount);
    EXPECT_EQ(+expected.state, state);
    EXPECT_EQ(+expected.prevClose, lastClose);
    EXPECT_EQ(+expected.DR, dr);
    EXPECT_EQ(+expected.TQ, tq);
    EXPECT_EQ(+expected.TotalDR, total);
    EXPECT_EQ(+expected.prevDate, previousDate);
    EXPECT_EQ(expected, recordAt(quotes->Get_ItemAt(n)));
  }
  // Past the end and before the start, Get_ItemAt gives null rather than an error code.
  EXPECT_EQ(nullptr, quotes->Get_ItemAt(6));
  EXPECT_EQ(nullptr, quotes->Get_ItemAt(-1));
}

TEST_F(QuoteEnumTest, PositionsOutsideTheListReadNothing) {
  auto quotes = newQuoteEnum();
  ASSERT_EQ(S_OK, quotes->PrepareByID(kStockB));
  std::int32_t untouched = 77;
  float untouchedFloat = 7.5f;
  // -1, the count 6 and a very large position are all refused with DISP_E_BADINDEX and leave the
  // outputs as they were.
  for (std::int32_t position : {-1, 6, 1 << 30}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(DISP_E_BADINDEX, quotes->Get_StockIDAt(position, &untouched));
    EXPECT_EQ(DISP_E_BADINDEX, quotes->Get_StateAt(position, &untouched));
    EXPECT_EQ(DISP_E_BADINDEX, quotes->Get_LastTradeDateAt(position, &untouched));
    EXPECT_EQ(DISP_E_BADINDEX, quotes->Get_CloseAt(position, &untouchedFloat));
    EXPECT_EQ(DISP_E_BADINDEX, quotes->Get_TotalDRAt(position, &untouchedFloat));
  }
  EXPECT_EQ(77, untouched);
  EXPECT_EQ(7.5f, untouchedFloat);
  EXPECT_EQ(E_POINTER, quotes->Get_CloseAt(0, nullptr));

  // A stock without records: an empty list; the date distance needs a first record.
  ASSERT_EQ(S_OK, quotes->PrepareByID(0x1099999));
  EXPECT_EQ(0, countOf(*quotes));
  EXPECT_EQ(nullptr, quotes->Get_ItemAt(0));
  EXPECT_EQ(DISP_E_BADINDEX, quotes->GetDateIndex(20240105, &untouched));
  EXPECT_EQ(77, untouched);
}

TEST_F(QuoteEnumTest, PrepareByDateListsTheDayAndItsPositionsStayUntilTheNextOne) {
  auto quotes = newQuoteEnum();
  // The day's list has one record per stock traded or suspended that date, and GetRecordValue maps
  // a stock to its position in that list.
  ASSERT_EQ(S_OK, quotes->PrepareByDate(20240108));
  ASSERT_EQ(3, countOf(*quotes));
  std::int32_t state = -1;
  const std::int32_t atA = quotes->GetRecordValue(kStockA);
  ASSERT_GE(atA, 0);
  EXPECT_EQ(S_OK, quotes->Get_StateAt(atA, &state));
  EXPECT_EQ(VKN::Vantix::IO::kDaySuspended, state);
  std::int32_t id = 0;
  EXPECT_EQ(S_OK, quotes->Get_StockIDAt(quotes->GetRecordValue(kStockB), &id));
  EXPECT_EQ(kStockB, id);
  // A stock not on the day's list maps to -1.
  EXPECT_EQ(-1, quotes->GetRecordValue(0x1099999));

  // Preparing by id changes the list (A has 8 records) but not the positions map.
  ASSERT_EQ(S_OK, quotes->PrepareByID(kStockA));
  EXPECT_EQ(8, countOf(*quotes));
  EXPECT_EQ(atA, quotes->GetRecordValue(kStockA)) << "only PrepareByDate rebuilds the positions";

  // A day that is not a trade date gives an empty list and clears the positions.
  ASSERT_EQ(S_OK, quotes->PrepareByDate(20240106));  // a Saturday
  EXPECT_EQ(0, countOf(*quotes));
  EXPECT_EQ(-1, quotes->GetRecordValue(kStockA));
}

// A read leaves the store as it was: a listed stock without a table (one
// listed before its first day is stored, and the system's own composite
// index) reads as one without records, and no table is made for it. Its
// first stored day is read then.
TEST_F(QuoteEnumTest, ReadsMakeNoTable) {
  // C is listed but has no quotes, so the store holds no table for it.
  constexpr std::int32_t kStockC = 0x1010003;
  storeStocks({{kIndexStock, 20240102, gbk("上证指数"), "1A0001", "SZZS", 1},
               {kStockA, 20240102, gbk("浦发银行"), "600001", "PFYH", 1},
               {kStockB, 20240104, gbk("万科Ａ"), "000002", "WKA", 1},
               {kStockC, 20240102, gbk("中信证券"), "600003", "ZXZQ", 1}});
  // The store's tables are captured before the reads and compared after them.
  const std::vector<std::string> tables = qxtest::tablesOf("vantix.bin");
  auto quotes = newQuoteEnum();
  ASSERT_EQ(S_OK, quotes->PrepareByDate(20240108));
  EXPECT_EQ(3, countOf(*quotes));
  for (const std::int32_t stock : {kStockC, kOwnIndex}) {
    ASSERT_EQ(S_OK, quotes->PrepareByID(stock));
    EXPECT_EQ(0, countOf(*quotes)) << stock;
  }
  EXPECT_EQ(tables, qxtest::tablesOf("vantix.bin"));

  // Once one quote for C is stored, reading C finds it.
  storeQuotes({qxtest::dayQuote(kStockC, 20240111, 8.5f, 20240110)});
  ASSERT_EQ(S_OK, quotes->PrepareByID(kStockC));
  EXPECT_EQ(1, countOf(*quotes));
}

TEST_F(QuoteEnumTest, TradeDatesAndStockIds) {
  auto quotes = newQuoteEnum();
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(S_OK, quotes->Get_TradeDateList(&list));
  // Both date lists equal the fixture's eight trade dates, and the stock ids come in store order.
  EXPECT_EQ(kDates, arrayOf(list));
  ASSERT_EQ(S_OK, quotes->Get_GlobalTradeDateList(&list));
  EXPECT_EQ(kDates, arrayOf(list));
  ASSERT_EQ(S_OK, quotes->Get_StockIDList(&list));
  EXPECT_EQ((std::vector<std::int32_t>{kIndexStock, kStockA, kStockB, kOwnIndex}), arrayOf(list));

  EXPECT_EQ(8, quotes->Get_TradeDateCount());
  EXPECT_EQ(20240102, quotes->Get_TradeDateAt(0));
  EXPECT_EQ(20240111, quotes->Get_TradeDateAt(7));
  // Positions outside the eight dates give -1 rather than an error code.
  EXPECT_EQ(-1, quotes->Get_TradeDateAt(8));
  EXPECT_EQ(-1, quotes->Get_TradeDateAt(-1));
  EXPECT_EQ(4, quotes->GetTradeDateIndex(20240108));
  EXPECT_EQ(-1, quotes->GetTradeDateIndex(20240106));

  std::int32_t position = 0;
  // A date that is not a trade date gives S_OK with -1 as its global position.
  EXPECT_EQ(S_OK, quotes->GetDateGlobalIndex(20240106, &position));
  EXPECT_EQ(-1, position);
  ASSERT_EQ(S_OK, quotes->PrepareByID(kStockB));  // from the third trade date on
  // 20240109 is global position 5 and B starts at position 2, so its position in B's list is 5 - 2
  // = 3.
  EXPECT_EQ(S_OK, quotes->GetDateIndex(20240109, &position));
  EXPECT_EQ(3, position);
}

TEST_F(QuoteEnumTest, CacheCapacityIsClampedAndAnswersThePreviousOne) {
  auto quotes = newQuoteEnum();
  const struct {
    std::int32_t limit, previous, now;
  } cases[] = {
      {0, 50000, 1},    {2147483647, 1, 65075262}, {1000, 65075262, 1000}, {-1, 1000, 65075262},  // taken without sign
      {1, 65075262, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    EXPECT_EQ(c.previous, quotes->Set_CacheCount(c.limit));
    EXPECT_EQ(c.now, quotes->Get_CacheCount());
  }
}

// The host lowers the cache to one record before its pre-load: a prepared
// list must survive reads that evict the cache's own copies.
TEST_F(QuoteEnumTest, PreparedRecordsOutliveTheCachesEvictions) {
  // Two enumerators share one cache holding a single record, so every read by either evicts the
  // one before it.
  auto quotes = newQuoteEnum();
  auto other = newQuoteEnum();
  quotes->Set_CacheCount(1);
  ASSERT_EQ(S_OK, other->Set_QuoteCache(quotes->Get_QuoteCachePtr()));
  ASSERT_EQ(S_OK, quotes->PrepareByID(kStockB));
  ASSERT_EQ(S_OK, other->PrepareByID(kStockA));
  ASSERT_EQ(S_OK, other->PrepareByDate(20240110));
  // This read evicts whatever the cache held for B, yet the prepared list below still gives B's
  // records.
  EXPECT_NE(0, quotes->ReadQuote(kStockA, 20240103, 0, 1));
  float close = 0;
  // Position 5 of B's list holds recordOfB(7).
  EXPECT_EQ(S_OK, quotes->Get_CloseAt(5, &close));
  EXPECT_EQ(+recordOfB(7).close, close);
  EXPECT_EQ(recordOfB(2), recordAt(quotes->Get_ItemAt(0)));
}

TEST_F(QuoteEnumTest, EnumeratorsSharingOneCacheSeeTheSameRecords) {
  auto first = newQuoteEnum();
  auto second = newQuoteEnum();
  QxQuoteCache* cache = nullptr;
  // Get_QuoteCache hands out a cache that Set_QuoteCache on the second enumerator then shares.
  ASSERT_EQ(S_OK, first->Get_QuoteCache(&cache));
  ASSERT_NE(nullptr, cache);
  EXPECT_EQ(cache, first->Get_QuoteCachePtr());
  ASSERT_EQ(S_OK, second->Set_QuoteCache(cache));
  EXPECT_EQ(cache, second->Get_QuoteCachePtr());
  // Both reads return the same record address, because the one cache holds one copy; 20240109 is
  // B's record 5.
  const intptr_t one = first->ReadQuote(kStockB, 20240109, 0, 1);
  ASSERT_NE(0, one);
  EXPECT_EQ(one, second->ReadQuote(kStockB, 20240109, 0, 1)) << "one cache, one record";
  EXPECT_EQ(recordOfB(5), *reinterpret_cast<const DayQuote*>(one));
  EXPECT_EQ(0, second->ReadQuote(kStockB, 20240103, 0, 1)) << "before B was listed";

  // The first enumerator goes; the cache stays with the second.
  first = nullptr;
  ASSERT_EQ(S_OK, second->PrepareByDate(20240109));
  EXPECT_EQ(3, countOf(*second));
  EXPECT_EQ(S_OK, second->Set_QuoteCache(nullptr));
}

TEST_F(QuoteEnumTest, ExRightsAndShareCapitalRecords) {
  auto quotes = newQuoteEnum();
  // Without a cache these look-ups fail instead of making one.
  EXPECT_EQ(nullptr, quotes->FindRecord(kStockA, 20240105, 0));
  std::int32_t count = -1;
  EXPECT_EQ(0, quotes->FindRecordIndex(&count, kStockA, 0, 99999999));

  // Two ex-rights records and one share-capital record for A are added directly to the cache
  // before it is handed to the enumerator.
  auto cache = openCache();
  RightInfo rights[2];
  rights[0].id = rights[1].id = kStockA;
  rights[0].date = 20240103;
  rights[1].date = 20240109;
  rights[0].event = rights[1].event = 1;
  cache->add_RightInfo(rights, 2, 0);
  CapitalInfo capital;
  capital.id = kStockA;
  capital.date = 20240104;
  capital.floatShares = 5000;
  cache->add_CapitalInfo(&capital, 1, 0);
  ASSERT_EQ(S_OK, quotes->Set_QuoteCache(VKN::COM::automationAddress(cache.get())));

  // Null reads as date 0, so a missing record compares as 0.
  const auto dateOf = [](const QxQuoteRecord* record) {
    return record ? +reinterpret_cast<const RightInfo*>(record)->date : 0;
  };
  // With 0 the look-up for 20240105 answers the right dated 20240103, while with 1 it answers only
  // on 20240109 itself; before the first right there is nothing.
  EXPECT_EQ(20240103, dateOf(quotes->FindRecord(kStockA, 20240105, 0)));
  EXPECT_EQ(0, dateOf(quotes->FindRecord(kStockA, 20240105, 1)));
  EXPECT_EQ(20240109, dateOf(quotes->FindRecord(kStockA, 20240109, 1)));
  EXPECT_EQ(0, dateOf(quotes->FindRecord(kStockA, 20240102, 0)));
  // FindRecordBefore answers the capital record of 20240104 for 20240110 with 0, and nothing with
  // 1.
  EXPECT_EQ(20240104, +reinterpret_cast<const CapitalInfo*>(quotes->FindRecordBefore(kStockA, 20240110, 0))->date);
  EXPECT_EQ(nullptr, quotes->FindRecordBefore(kStockA, 20240110, 1));

  // The range look-up returns an array of record pointers and writes their count; 20240101 to
  // 20240109 takes in both rights.
  const auto* range = reinterpret_cast<RightInfo* const*>(quotes->FindRecordIndex(&count, kStockA, 20240101, 20240109));
  ASSERT_EQ(2, count);
  EXPECT_EQ(20240109, +range[1]->date);
  // A null count pointer does not stop the look-up from returning its array.
  EXPECT_NE(0, quotes->FindRecordIndex(nullptr, kStockA, 20240101, 20240105)) << "no place for the count";
  // A stock with no records returns zero and sets the count to 0.
  EXPECT_EQ(0, quotes->FindRecordIndex(&count, kStockB, 0, 99999999));
  EXPECT_EQ(0, count);
  // Over the full range the before-look-up finds the single capital record.
  EXPECT_NE(0, quotes->FindRecordIndexBefore(&count, kStockA, 0, 99999999));
  EXPECT_EQ(1, count);
}

TEST_F(QuoteEnumTest, StockObjectsKeepTheirOwnCopy) {
  auto quotes = newQuoteEnum();
  ComPtr<Iqx2Stock> stock;
  // Get_Stock reports success as VARIANT_TRUE or VARIANT_FALSE; on failure no object is handed
  // out.
  EXPECT_EQ(VARIANT_TRUE, quotes->Get_Stock(kStockA, stock.put()));
  ComPtr<Iqx2Stock> none;
  EXPECT_EQ(VARIANT_FALSE, quotes->Get_Stock(0x1099999, none.put()));
  EXPECT_FALSE(none);
  // The stock object still answers after the enumerator and its cache are released.
  quotes = nullptr;  // the enumerator and its cache go
  ASSERT_TRUE(stock);
  EXPECT_EQ(kStockA, stock->Get_StockID());
  // Get_Kind answers A's first listed date.
  EXPECT_EQ(20240102, stock->Get_Kind());
  EXPECT_STREQ("600001", stock->Get_Code());
  EXPECT_EQ(gbk("浦发银行"), stock->Get_Name());
  EXPECT_FALSE(stock.as<IUnknown>(IID_IDispatch));
}

// Without a cache these calls return S_OK or null and write nothing.
TEST_F(QuoteEnumTest, OperationsWithoutACacheDoNothing) {
  auto quotes = newQuoteEnum();
  quotes->Refresh();
  quotes->Flush();
  EXPECT_EQ(S_OK, quotes->Get_CountSkipPause(nullptr));
  EXPECT_EQ(S_OK, quotes->CreateStockEnum(nullptr));
  EXPECT_EQ(nullptr, quotes->FindRecordBefore(kStockA, 20240105, 0));
  // Nothing made a cache so far.
  auto other = newQuoteEnum();
  // Each enumerator gets a cache of its own, so the two addresses differ.
  EXPECT_NE(quotes->Get_QuoteCachePtr(), other->Get_QuoteCachePtr());
}

// ---- stock enumerator ------------------------------------------------------------

using StockEnumTest = QuoteStoreTest;

TEST_F(StockEnumTest, LookUpsByIdNameAndCode) {
  // Before Prepare, FindStockID answers S_OK with position -1.
  ComPtr<IStockEnum2> stocks(new CStockEnum1_2());
  std::int32_t position = 0;
  EXPECT_EQ(S_OK, stocks->FindStockID(kStockA, &position));
  EXPECT_EQ(-1, position) << "before Prepare";
  std::int32_t count = -1;
  ASSERT_EQ(S_OK, stocks->Prepare(&count));
  ASSERT_EQ(4, count);
  EXPECT_EQ(S_OK, stocks->Get_Count(&count));
  EXPECT_EQ(4, count);

  // FindByName matches codes exactly as written, so lower-case 1a0001 and the empty text give -1.
  const struct {
    const char16_t* text;
    bool byCodeSlot;  // the slot named FindByCode looks among the names
    std::int32_t position;
  } lookups[] = {
      {u"浦发银行", true, 1}, {u"万科Ａ", true, 2},  {u"600001", true, -1},    {u"600001", false, 1},
      {u"1a0001", false, -1}, {u"1A0001", false, 0}, {u"浦发银行", false, -1}, {u"", false, -1},
  };
  for (const auto& l : lookups) {
    SCOPED_TRACE(qxcom::utf16ToUtf8(l.text));
    qxcom::WideString text{std::u16string_view(l.text)};
    // The position is set to 99 before each look-up so that a write of -1 can be seen.
    position = 99;
    EXPECT_EQ(S_OK,
              l.byCodeSlot ? stocks->FindByCode(text.get(), &position) : stocks->FindByName(text.get(), &position));
    EXPECT_EQ(l.position, position);
  }
  EXPECT_EQ(S_OK, stocks->FindStockID(kStockB, &position));
  EXPECT_EQ(2, position);
  EXPECT_EQ(S_OK, stocks->FindStockID(0x1099999, &position));
  EXPECT_EQ(-1, position);
}

TEST_F(StockEnumTest, FieldsByPosition) {
  ComPtr<IStockEnum2> stocks(new CStockEnum1_2());
  std::int32_t count = 0;
  ASSERT_EQ(S_OK, stocks->Prepare(&count));
  BSTR text = nullptr;
  // The slots read crosswise: Get_CodeAt gives the name and Get_NameAt the code.
  EXPECT_EQ(S_OK, stocks->Get_CodeAt(1, &text));
  EXPECT_EQ(u"浦发银行", take(text)) << "the slot named Get_CodeAt answers the name";
  EXPECT_EQ(S_OK, stocks->Get_NameAt(1, &text));
  EXPECT_EQ(u"600001", take(text));
  EXPECT_EQ(S_OK, stocks->Get_PinyinAt(2, &text));
  EXPECT_EQ(u"WKA", take(text));

  // Get_KindAt answers each stock's first listed date, and both id getters agree.
  const struct {
    std::int32_t position, id, isIndex, firstDate;
  } rows[] = {{0, kIndexStock, 1, 20240102}, {1, kStockA, 0, 20240102}, {2, kStockB, 0, 20240104}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.position);
    std::int32_t id = 0, id2 = 0, isIndex = -1, firstDate = 0;
    EXPECT_EQ(S_OK, stocks->Get_StockIDAt(r.position, &id));
    EXPECT_EQ(S_OK, stocks->Get_StockIDAt2(r.position, &id2));
    EXPECT_EQ(S_OK, stocks->Get_IsIndexAt(r.position, &isIndex));
    EXPECT_EQ(S_OK, stocks->Get_KindAt(r.position, &firstDate));
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.id, id2);
    EXPECT_EQ(r.isIndex, isIndex);
    EXPECT_EQ(r.firstDate, firstDate);
  }
  text = nullptr;
  // Position 4 equals the count and is refused, leaving the text null; -1 is refused likewise.
  EXPECT_EQ(DISP_E_BADINDEX, stocks->Get_NameAt(4, &text));
  EXPECT_EQ(nullptr, text);
  std::int32_t untouched = 5;
  EXPECT_EQ(DISP_E_BADINDEX, stocks->Get_IsIndexAt(-1, &untouched));
  EXPECT_EQ(5, untouched);
}

}  // namespace
