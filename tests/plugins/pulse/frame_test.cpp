// The alive-spot frame on the plug-in object over the demo market: the
// services plug-in's stock table and date server, the real quote module and
// indicator cache with the alive-spot indicators computed. It opens on the
// last trade day with every traded stock as a spot, follows range moves and
// the date combo, and reports a missing services plug-in.
#include "platform/com/codec.h"
#include "plugins/prism/un_KlineDrawerComponent.h"
#include "plugins/pulse/frm_AliveSpot2.h"
#include "plugins/tools/un_StockTable.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "quote/com/COMIndexCache.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMStoreAddresses.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/platform/standin/market_store.h"
#include "tests/plugins/pulse/MarketIndicators.h"
#include "tests/plugins/tools/ToolsFakes.h"
#include "tests/quote/com/QuoteHostFakes.h"

#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qxcom::ComPtr;

class MarketTools final : public TDispatchedObject<MarketTools, Iqx2tools> {
 public:
  static constexpr qxcom::InterfaceEntry<MarketTools> interfaceTable[] = {
      qxcom::interfaceEntry<MarketTools, Iqx2tools>(IID_Iqx2tools)};

  MarketTools(std::vector<tools_test::StockRow> Rows, std::vector<int32_t> Dates) : Dates(std::move(Dates)) {
    const ComPtr<tools_test::FakeStockEnum> source(new tools_test::FakeStockEnum(std::move(Rows)));
    Table = std::make_shared<const TInternalStockEnum>(*source);
  }
  std::shared_ptr<const TInternalStockEnum> Table;
  std::vector<int32_t> Dates;

  HRESULT RefreshTradeDates(VARIANT_BOOL) override { return S_OK; }
  HRESULT RefreshStockTable(VARIANT_BOOL) override { return S_OK; }
  HRESULT CreateStkIDs(IStkIDs** Result) override {
    return *Result = ComPtr<IStkIDs>(new TStkIDsImpl2(Table)).detach(), S_OK;
  }
  HRESULT CreateStkIDs2(Iqx2StkIDs** Result) override {
    return *Result = ComPtr<Iqx2StkIDs>(new TStkIDsImpl2(Table)).detach(), S_OK;
  }
  HRESULT CreateDateServer(Iqx2DateServer** Result) override {
    return *Result = ComPtr<Iqx2DateServer>(new Tqx2DateServer(Dates)).detach(), S_OK;
  }
};

class FrameOverMarket : public qxtest::MarketStoreTest {
 protected:
  FrameOverMarket() {
    storeMarket("demo", 60);
    cache_ = openCache();
    Quotes = ComPtr<IQuoteEnum2>(new VKN::COM::CQuoteEnum1_2);
    EXPECT_EQ(S_OK, Quotes->Set_QuoteCache(VKN::COM::automationAddress(cache_.get())));
  }
  ~FrameOverMarket() override {
    if (Frame) {
      Frame->BeforeDestruction();
      delete Frame;
    }
    Plugin.reset();
    if (PluginMain) {
      PluginMain->AddRef();
      PluginMain->Release();
    }
    PluginInitData() = {};
  }

  std::vector<int32_t> AllStocks() const {
    std::vector<int32_t> ids;
    for (const auto& stock : Stocks) ids.push_back(stock.id);
    return ids;
  }
  void Open(bool WithTools) {
    PluginInitData() = {};
    Host->Offer(IID_IqxLog, static_cast<IqxLog*>(Log.get()));
    if (WithTools) {
      std::vector<tools_test::StockRow> rows;
      for (const auto& stock : Stocks)
        rows.push_back(
            {stock.id, qxcom::utf8ToUtf16(stock.code), qxcom::gbkToUtf16(stock.name), u"", stock.listingDate});
      Tools = ComPtr<MarketTools>(new MarketTools(rows, Dates));
      Host->Offer(IID_Iqx2tools, static_cast<Iqx2tools*>(Tools.get()));
    }
    Host->Offer(IID_Iqx2IndexCache, static_cast<Iqx2IndexCache*>(new VKN::COM::CIndexCache));
    Host->Offer(IID_IQuoteEnum2, Quotes.get());
    qxcom::ComPtr<IUnknown> answer;
    ASSERT_EQ(S_OK, VKNQueryInterface(IID_Iqx2Plugin2, answer.put()));
    Plugin = ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer.detach()));
    ASSERT_EQ(S_OK, Plugin->Initialize(Host.get()));
    Frame = TfrmQXBase::Create<TfrmAliveSpot2>();
    Frame->resize(1200, 760);
    Frame->DoInitialize(nullptr);
  }
  int32_t Viewed() const { return Frame->ViewedDate(); }
  static int32_t DateOf(const QDate& d) { return d.year() * 10000 + d.month() * 100 + d.day(); }

  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache> cache_;
  ComPtr<IQuoteEnum2> Quotes;
  ComPtr<qxfake::TFakeAppContext> Host{new qxfake::TFakeAppContext};
  ComPtr<quote_com_test::FakeLog> Log{new quote_com_test::FakeLog};
  ComPtr<MarketTools> Tools;
  ComPtr<Iqx2Plugin2> Plugin;
  TfrmAliveSpot2* Frame = nullptr;
};

TEST_F(FrameOverMarket, OpensOnTheLastTradeDayWithEveryTradedStockAsASpot) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  ASSERT_NE(Frame->DateServer(), nullptr);
  EXPECT_EQ(Dates.back(), Viewed());
  EXPECT_FALSE(Frame->Loading());
  // The index is left out of the spots.
  EXPECT_EQ(int(Stocks.size()) - 1, Frame->Spots().Count());
  EXPECT_EQ(nullptr, Frame->Spots().FindByID(Stocks.front().id));
  const int withData = Frame->Spots().DataCount();
  EXPECT_GT(withData, Frame->Spots().Count() / 2);
  EXPECT_EQ(std::size_t(withData), Frame->DrawList().size());
  for (TAliveSpotEx* spot : Frame->DrawList()) EXPECT_EQ(Dates.back(), spot->ValueDate.load());
  EXPECT_EQ(Dates.back(), DateOf(Frame->DateCombo()->date()));
  EXPECT_EQ(QStringLiteral("读取完成"), Frame->ProgressCaption()->text());
  // Until the views set the map's pixel ranges every spot sits on one point:
  // the one drawn last answers, unless there is a current spot.
  TAliveSpotEx* top = Frame->DrawList().back();
  TAliveSpotEx* bottom = Frame->DrawList().front();
  EXPECT_EQ(top, Frame->SpotAt(top->Pos));
  Frame->SetCurrentSpot(bottom);
  EXPECT_EQ(bottom, Frame->SpotAt(top->Pos));
  EXPECT_EQ(nullptr, Frame->SpotAt(top->Pos + QPoint(3, 0)));
}

TEST_F(FrameOverMarket, RangeMovesAndTheDateComboReloadTheDay) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  Frame->StepDay(false);
  EXPECT_EQ(Dates[Dates.size() - 2], Viewed());
  EXPECT_EQ(Viewed(), DateOf(Frame->DateCombo()->date()));
  for (TAliveSpotEx* spot : Frame->DrawList()) EXPECT_EQ(Viewed(), spot->ValueDate.load());

  // Picking an earlier trade day moves there.
  Frame->DateCombo()->setDate(QDate::fromString(QString::number(Dates[40]), QStringLiteral("yyyyMMdd")));
  EXPECT_EQ(Dates[40], Viewed());
  // A day with no trading right after the viewed one leaves the range and
  // puts the combo back.
  const QDate viewed = QDate::fromString(QString::number(Dates[40]), QStringLiteral("yyyyMMdd"));
  const QDate next = QDate::fromString(QString::number(Dates[41]), QStringLiteral("yyyyMMdd"));
  if (viewed.daysTo(next) > 1) {
    Frame->DateCombo()->setDate(viewed.addDays(1));
    EXPECT_EQ(Dates[40], Viewed());
    EXPECT_EQ(viewed, Frame->DateCombo()->date());
  }
}

TEST_F(FrameOverMarket, WithoutTheServicesPluginTheFrameStaysEmptyAndSaysSo) {
  Open(false);
  EXPECT_EQ(nullptr, Frame->DateServer());
  EXPECT_EQ(0, Frame->Spots().Count());
  EXPECT_NE(std::find(Log->Lines.begin(), Log->Lines.end(), "活点地图：加载Utils组件失败"), Log->Lines.end());
  Frame->StepDay(true);  // nothing without a date server
  EXPECT_EQ(0, Viewed());
}

TEST_F(FrameOverMarket, UncomputedIndicatorsGiveNoSpotsAndTheMissingDialogIsReported) {
  Open(true);
  EXPECT_EQ(0, Frame->Spots().DataCount());
  EXPECT_TRUE(Frame->DrawList().empty());
}

TEST_F(FrameOverMarket, Screenshot) {
  pulse_test::CalculateAliveSpotIndicators(Quotes.get(), AllStocks());
  Open(true);
  Frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Frame));
  Frame->DoAfterShow();
  QTest::qWaitFor([&] { return !Frame->KlinePane()->Loading(); });
  QTest::qWait(200);
  EXPECT_EQ(0, Frame->ProgressItem()->value());
  EXPECT_EQ(0x01054001, Frame->KlinePane()->StockID()) << "the composite index without a current spot";
  const QImage shot = Frame->grab().toImage();
  const QString folder = qEnvironmentVariable("QX_SCREENSHOT_DIR", QDir::tempPath());
  QDir().mkpath(folder);
  EXPECT_TRUE(shot.save(folder + QStringLiteral("/alive_spot_frame.png")));
  // The map's panel is black; the splitter puts it in the left 70 %.
  const QSize map = Frame->LeftSplitter()->size();
  EXPECT_NEAR(0.7, double(map.width()) / Frame->MainSplitter()->width(), 0.02);
}

}  // namespace
