// The day reader over the real quote module and a store holding the demo
// market, with the alive-spot indicators computed by the calculator
// component: every spot's values are checked against the MAGIC records at the
// dates the stock's own history gives (D, its previous trade day, four
// trading days back or its first date), stocks suspended on D or listed later
// get no data, and a stock whose indicators were not computed asks for the
// calculation.
#include "plugins/pulse/un_AliveSpotReader.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStoreAddresses.h"
#include "tests/fakes/date_server.h"
#include "tests/plugins/standin/market_store.h"
#include "tests/plugins/pulse/market_indicators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using qxcom::ComPtr;
using qxcom::WideString;
using VKN::Vantix::IO::DayQuote;

constexpr uint8_t kSuspended = 1;

class ReaderOverMarket : public qxtest::MarketStoreTest {
 protected:
  ReaderOverMarket() {
    storeMarket("demo", 60);
    cache_ = openCache();
    Quotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2);
    EXPECT_EQ(S_OK, Quotes->Set_QuoteCache(VKN::COM::automationAddress(cache_.get())));
    Server->Load(Dates);
    Server->Set_PageSize(1);
    // Spots for the stocks, not the index, as the frame binds them.
    for (const auto& stock : Stocks)
      if ((stock.id & 0x00FF0000) != 0x00050000)
        Spots.AddSpot(stock.id, QString::fromStdString(stock.code), stock.listingDate, {});
  }

  void Calculate(const std::vector<int32_t>& stocks) { pulse_test::CalculateAliveSpotIndicators(Quotes.get(), stocks); }
  std::vector<int32_t> AllStocks() const {
    std::vector<int32_t> ids;
    for (const auto& stock : Stocks) ids.push_back(stock.id);
    return ids;
  }

  void Read(int32_t date) {
    ASSERT_EQ(S_OK, Server->MoveRangeToDate(date));
    ComPtr<Iqx2IndexCache> indexes(new VKN::COM::CIndexCache);
    Spots.ResetAll();
    TAliveSpotReadContext context{Spots,
                                  *indexes,
                                  *Quotes,
                                  AliveSpotDatesOf(*Server),
                                  CalcPrompt,
                                  [] { return false; },
                                  [this](int percent) { Progress.push_back(percent); },
                                  [this](const std::string& line) { Lines.push_back(line); }};
    ReadAliveSpotDay(context);
  }

  struct Magic {
    int32_t Sst;
    float Bpr, Mar;
  };
  static std::optional<Magic> MagicAt(int32_t stock, int32_t date) {
    ComPtr<Iqx2IndexCache> cache(new VKN::COM::CIndexCache);
    int32_t length = 0;
    const void* value = nullptr;
    cache->GetValues(stock, date, WideString(u"VKN.INDEX.PACK.MAGIC").get(), &length, &value);
    if (!value || length < 32) return std::nullopt;
    Magic m;
    int16_t sst;
    std::memcpy(&sst, static_cast<const char*>(value) + 18, 2);
    std::memcpy(&m.Bpr, static_cast<const char*>(value) + 24, 4);
    std::memcpy(&m.Mar, static_cast<const char*>(value) + 28, 4);
    m.Sst = sst;
    return m;
  }

  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache> cache_;
  ComPtr<IQuoteEnum2> Quotes;
  ComPtr<FakeDateServer> Server{new FakeDateServer};
  TAliveSpots Spots;
  int32_t CalcPrompt = 0;
  std::vector<int> Progress;
  std::vector<std::string> Lines;
};

TEST_F(ReaderOverMarket, EverySpotGetsTheValuesOfItsOwnTradingDays) {
  Calculate(AllStocks());
  const int32_t d = Dates[40];
  Read(d);
  int withData = 0, suspended = 0, walkedToFirst = 0, acrossSuspension = 0;
  for (int i = 0; i < Spots.Count(); ++i) {
    const TAliveSpotEx& spot = Spots.Item(i);
    SCOPED_TRACE(spot.Code.toStdString());
    const auto& history = Histories[spot.StockID];
    // The stock's records up to D: its trading days (not suspended) before D.
    std::vector<const DayQuote*> traded;
    const DayQuote* atD = nullptr;
    for (const DayQuote& q : history) {
      if (q.date == d) atD = &q;
      if (q.date < d && q.state != kSuspended) traded.push_back(&q);
    }
    if (!atD || spot.FirstDate > d || atD->state == kSuspended) {
      EXPECT_NE(d, spot.ValueDate.load()) << "no data for a stock suspended on D or without a record";
      suspended += atD && atD->state == kSuspended;
      continue;
    }
    ASSERT_EQ(d, spot.ValueDate.load());
    ++withData;
    const auto m0 = MagicAt(spot.StockID, d);
    ASSERT_TRUE(m0);
    EXPECT_EQ(m0->Sst, spot.Sst);
    EXPECT_FLOAT_EQ(m0->Bpr, float(spot.Bpr));
    EXPECT_FLOAT_EQ(m0->Mar, float(spot.Mar));
    EXPECT_FLOAT_EQ(MagicAt(spot.StockID, atD->prevDate)->Mar, float(spot.Mar1));
    // Four trading days back, or the first trade date.
    const int32_t back = traded.size() >= 4 ? traded[traded.size() - 4]->date : spot.FirstDate;
    walkedToFirst += traded.size() < 4;
    acrossSuspension += traded.size() >= 4 && std::any_of(history.begin(), history.end(), [&](const DayQuote& q) {
      return q.date > back && q.date < d && q.state == kSuspended;
    });
    const auto m4 = MagicAt(spot.StockID, back);
    ASSERT_TRUE(m4) << back;
    EXPECT_FLOAT_EQ(m4->Bpr, float(spot.Bpr4)) << back;
    EXPECT_EQ(m4->Sst, spot.Sst4) << back;
  }
  EXPECT_GT(withData, 200);
  EXPECT_GT(acrossSuspension, 0) << "a stock whose four trading days back lie across a suspension";
  EXPECT_EQ(0, CalcPrompt);
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(0u, Lines.back().find("Read MagicSpot Data, Date[" + std::to_string(d) + "] Time["));
  EXPECT_EQ(100, Progress.back());
  EXPECT_TRUE(std::is_sorted(Progress.begin(), Progress.end()));
  EXPECT_EQ(Progress.size(), std::set<int>(Progress.begin(), Progress.end()).size()) << "posted only on a change";
  RecordProperty("suspended_on_D", suspended);
  RecordProperty("fewer_than_four_days", walkedToFirst);
}

TEST_F(ReaderOverMarket, AStockWithoutComputedIndicatorsThatTradedOnTheDayAsksForTheCalculation) {
  std::vector<int32_t> computed = AllStocks();
  const int32_t left = computed.back();
  computed.pop_back();
  Calculate(computed);
  Read(Dates.back());
  EXPECT_EQ(1, CalcPrompt);
  EXPECT_EQ(0, Spots.FindByID(left)->ValueDate.load());

  CalcPrompt = 2;  // declined once: never asked again
  Read(Dates.back());
  EXPECT_EQ(2, CalcPrompt);
}

}  // namespace
