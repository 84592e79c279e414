// The market browser's load over the quote module's own enumerator and
// indicator cache on a small store: two stocks over ten trade dates, A
// suspended on the eighth, B listed on the ninth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

#include <QTest>

#include "platform/ui/frozen_table.h"
#include "plugins/chart/frm_MarketBrowser2.h"
#include "plugins/chart/un_MBColumns.h"
#include "plugins/chart/un_MBLoader.h"
#include "plugins/chart/un_MarketBrowser.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "tests/quote/vantix/io/CacheTestSupport.h"

namespace {

using namespace mb;
using qxcom::ComPtr;
using VKN::Vantix::IO::DayQuote;

// The plug-in reads the module's packed daily records field by field.
TEST(MarketBrowserRecord, ReadsTheModulesDailyRecord) {
  static_assert(sizeof(DayQuote) == TMBDayQuote::kSize);
  DayQuote q = qxtest::dayQuote(0x1010001, 20240105, 12.5f, 20240104);
  q.open = 11.0f;
  q.state = 4;
  q.TQ = 300.0f;
  q.TotalDR = 0.5f;
  q.prevClose = 12.0f;
  q.tradingDays = 1234;
  const TMBDayQuote read = TMBDayQuote::load(reinterpret_cast<const uint8_t*>(&q));
  EXPECT_EQ(read.StockID, +q.id);
  EXPECT_EQ(read.Date, +q.date);
  EXPECT_EQ(read.Open, +q.open);
  EXPECT_EQ(read.Close, +q.close);
  EXPECT_EQ(read.State, +q.state);
  EXPECT_EQ(read.FloatShares, +q.TQ);
  EXPECT_EQ(read.TotalDR, +q.TotalDR);
  EXPECT_EQ(read.PrevClose, +q.prevClose);
  EXPECT_EQ(read.PrevDate, +q.prevDate);
  EXPECT_EQ(read.TradingDays, +q.tradingDays);
  std::array<uint8_t, TMBDayQuote::kSize> back;
  read.store(back.data());
  EXPECT_EQ(DayQuote::load(back.data()).bytes(), q.bytes()) << "a stored copy keeps every field read";
}

constexpr int32_t kA = 0x1010001, kB = 0x1070002;
const std::vector<int32_t> kDates = {20240102, 20240103, 20240104, 20240105, 20240108,
                                     20240109, 20240110, 20240111, 20240112, 20240115};

class MarketBrowserLoad : public qxtest::QuoteCacheTest {
 protected:
  MarketBrowserLoad() {
    storeStocks({{kA, kDates[0], "a", "600001", "A", 1}, {kB, kDates[8], "b", "600002", "B", 1}});
    storeDates(kDates);
    std::vector<DayQuote> records;
    // Trading days count from 0 on the first record; a suspended day adds none.
    uint16_t days = 0;
    for (std::size_t i = 0; i < kDates.size(); ++i) {
      DayQuote a = qxtest::dayQuote(kA, kDates[i], 20.0f + float(i), i ? kDates[i - 1] : 0);
      a.prevClose = 19.0f + float(i);
      if (i == 7) a.state = VKN::Vantix::IO::kDaySuspended;
      if (i > 0 && i != 7) ++days;
      a.tradingDays = days;
      records.push_back(a);
    }
    DayQuote first = qxtest::dayQuote(kB, kDates[8], 8.0f, 0);
    first.state = VKN::Vantix::IO::kDayFirstRecord;
    first.tradingDays = 0;
    DayQuote second = qxtest::dayQuote(kB, kDates[9], 9.0f, kDates[8]);
    second.tradingDays = 1;
    records.push_back(first);
    records.push_back(second);
    storeQuotes(records);
    quotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2());
    indexCache = ComPtr<Iqx2IndexCache>(new VKN::COM::CIndexCache());
    items.Add(kA, 0);
    items.Add(kB, 1);
  }

  void putCommon(int32_t stock, int32_t date, float moneyFlow) {
    std::vector<uint8_t> value(33);
    std::memcpy(value.data() + 13, &moneyFlow, 4);
    indexCache->GetValues5(stock, date, indexCache->RegisterPackName("VKN.INDEX.PACK.COMMON"), value.data(), 33);
  }

  bool load(std::size_t browseIndex) {
    TMBLoader loader(*quotes, indexCache.get(), kDates);
    const bool done = loader.Load(items, int32_t(browseIndex), {[this](int p) { progress.push_back(p); }, {}});
    missing = loader.ValuesMissing();
    return done;
  }

  ComPtr<IQuoteEnum2> quotes;
  ComPtr<Iqx2IndexCache> indexCache;
  TMBDataCollection items;
  std::vector<int> progress;
  bool missing = false;
};

TEST_F(MarketBrowserLoad, QuotesRisesAndPackValuesOfTheLastDate) {
  putCommon(kA, kDates[9], 0.5f);
  putCommon(kA, kDates[8], 0.25f);
  ASSERT_TRUE(load(9));
  const TMBDataItem& a = *items.Items(0);
  EXPECT_EQ(MBColumnText(a, TMBColumn::Close), "29.00");
  // Three trading days back over the suspended day: 20240110; five: 20240105; twenty: the first record.
  EXPECT_NEAR(a.Rise(0).value_or(NAN), (29.0 / 25 - 1) * 100, 1e-4);
  EXPECT_NEAR(a.Rise(1).value_or(NAN), (29.0 / 23 - 1) * 100, 1e-4);
  EXPECT_NEAR(a.Rise(2).value_or(NAN), (29.0 / 20 - 1) * 100, 1e-4);
  EXPECT_EQ(MBColumnText(a, TMBColumn::MFChanged), "2500.0");
  EXPECT_FALSE(a.Magic());
  EXPECT_TRUE(missing) << "MAGIC is not in the cache";

  // B has one earlier record: its rises all reach it.
  const TMBDataItem& b = *items.Items(1);
  EXPECT_NEAR(b.Rise(0).value_or(NAN), 12.5, 1e-4);
  EXPECT_NEAR(b.Rise(2).value_or(NAN), 12.5, 1e-4);

  EXPECT_GT(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(MarketBrowserLoad, SuspendedAndFirstRecordDays) {
  ASSERT_TRUE(load(7));
  EXPECT_FALSE(items.Items(0)->DayQuote()) << "suspended on the browse date: code and name only";
  items.ClearAll();
  ASSERT_TRUE(load(8));
  const TMBDataItem& b = *items.Items(1);
  ASSERT_TRUE(b.DayQuote());
  EXPECT_FALSE(MBColumnValue(b, TMBColumn::Markup));
  EXPECT_FALSE(b.Rise(0)) << "no earlier record";
  EXPECT_FALSE(b.Common()) << "no COMMON for a first record";
}

TEST_F(MarketBrowserLoad, CancelStopsBetweenStocks) {
  TMBLoader loader(*quotes, indexCache.get(), kDates);
  int asked = 0;
  EXPECT_FALSE(loader.Load(items, 9, {{}, [&] { return ++asked == 2; }}));
  EXPECT_TRUE(items.Items(0)->DayQuote());
  EXPECT_FALSE(items.Items(1)->DayQuote());
}

TEST_F(MarketBrowserLoad, WindowLoadsOnF5AndShowsTheListedKinds) {
  GetResourceDialog();
  auto* frame = TfrmQXBase::Create<TfrmMB2>();
  frame->SetSource(std::make_unique<TMBLoader>(*quotes, indexCache.get(), kDates), kDates,
                   {{kA, "600001", "浦发银行"}, {0x1054001, "1A0001", "上证指数"}, {kB, "600002", "万科Ａ"}});
  frame->show();
  QTest::keyClick(frame->Grid(), Qt::Key_F5);
  ASSERT_EQ(frame->Proxy()->rowCount(), 2) << "the index takes no row";
  EXPECT_EQ(frame->Proxy()->index(0, int(TMBColumn::Close)).data().toString(), "29.00");
  EXPECT_EQ(frame->Proxy()->index(1, int(TMBColumn::Name)).data().toString(), "万科Ａ");
  EXPECT_EQ(frame->BrowseDate(), kDates.back());
  delete frame;
}

TEST_F(MarketBrowserLoad, SetStocksShowsTheKnownIdsInListOrder) {
  GetResourceDialog();
  auto* frame = TfrmQXBase::Create<TfrmMB2>();
  frame->SetSource(std::make_unique<TMBLoader>(*quotes, indexCache.get(), kDates), kDates,
                   {{kA, "600001", "浦发银行"}, {kB, "600002", "万科Ａ"}});
  frame->SetStocks("自选", {kB, 0x1019999, kA});
  ASSERT_EQ(frame->Proxy()->rowCount(), 2) << "no row for an unknown id";
  EXPECT_EQ(frame->Proxy()->index(0, int(TMBColumn::Code)).data().toString(), "600002");
  EXPECT_EQ(frame->Proxy()->index(1, int(TMBColumn::Close)).data().toString(), "29.00") << "loaded";
  EXPECT_EQ(frame->Get_Caption(), "行情浏览——自选");
  delete frame;
}

TEST(MarketBrowserFactory, QueuesEachStockOnceAtItsLatestPlace) {
  qxcom::ComPtr<Tqx2MarketBrowserFactoryImpl> factory(new Tqx2MarketBrowserFactoryImpl);
  EXPECT_FALSE(factory->QueuedStocks());
  for (int32_t id : {5, 7, 5}) EXPECT_EQ(factory->AddStock(id), S_OK);
  EXPECT_EQ(*factory->QueuedStocks(), (std::vector<int32_t>{7, 5}));
  // Without a main window no frame is made, and the queue stays.
  IqxFrame* frame = reinterpret_cast<IqxFrame*>(1);
  EXPECT_EQ(factory->CreateFrame(20240105, &frame), S_OK);
  EXPECT_EQ(frame, nullptr);
  EXPECT_EQ(factory->QueuedStocks()->size(), 2u);
  EXPECT_EQ(factory->Clear(), S_OK);
  EXPECT_TRUE(factory->QueuedStocks()->empty());
}

}  // namespace
