// The calculation dialogs over the real quote module and services plug-in,
// bound by the host's plug-in manager over a store downloaded from the
// stand-in service serving the tiny market. They reach them through this
// program's own plug-in object, as qxshell does. A board the user made
// himself is calculated as the system's boards are, and the market browser
// finds what it shows once a run has ended.
#include "platform/ui/fonts.h"
#include "plugins/chart/un_MBLoader.h"
#include "plugins/shell/dlg_AdvanceIndexCalculator.h"
#include "plugins/shell/dlg_IndexCalculator.h"
#include "plugins/shell/dlg_Test.h"
#include "qxPublic/un_BoardPublic.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/store_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using qxcom::ComPtr;
using qxcom::WideString;

constexpr GUID kOwnPack = qxcom::makeGuid("{6D1E3F2A-58C4-4B7E-9A03-2F6B8C1D4E57}");

class CalcOverStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qxui::setupApplicationFonts(*qApp);
    host = new tools_test::StoreHost("tiny", std::filesystem::path(QX_TOOLS_PLUGIN).parent_path(), QX_MARKETGEN);
    PluginInitData() = {};
    IUnknown* answer = nullptr;
    ASSERT_EQ(VKNQueryInterface(IID_Iqx2Plugin2, &answer), S_OK);
    plugin = new ComPtr<Iqx2Plugin2>(ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer)));
    ASSERT_EQ((*plugin)->Initialize(static_cast<Iqx2AppContext*>(host->Manager.get())), S_OK);
  }
  static void TearDownTestSuite() {
    (*plugin)->Finalize();
    delete plugin;
    delete host;
  }

  static inline tools_test::StoreHost* host;
  static inline ComPtr<Iqx2Plugin2>* plugin;
  QStringList messages;
};

// What is checked here is that the dialog, the engine and the advanced dialog
// reach the real objects through the host, that a whole-market run over the
// downloaded store ends with success, and that the module takes every
// preparing call.
TEST_F(CalcOverStore, TheDialogReachesTheServicesThroughTheHost) {
  TdlgIndexCalculator dialog(ShellCalcSite());
  dialog.ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
  dialog.show();
  QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});
}

TEST_F(CalcOverStore, TheModuleTakesTheEnginesCalls) {
  const auto engine = NewQuoteCalcEngine(ShellCalcSite());
  engine->PrepareQuoteSide();
  const std::vector<TCalcPack> packs = engine->LoadPacks();
  for (const TCalcPack& pack : packs) EXPECT_FALSE(pack.Name.isEmpty());
  engine->CalculateRange(kIndexCommonPackName.Utf8, kSystemCompositeStockID, 20240131, 0, false);
  QObject window;
  const ComPtr<Tqx2UITask> run(new Tqx2UITask(&window, {}, {}));
  const ComPtr<TCalcProgressSink> sink(new TCalcProgressSink(*run, [] { return false; }));
  RunRequests(*engine, sink.get(), 0, 50);

  TdlgAdvanceIndexCalculator advanced(ShellCalcSite(), [](ComPtr<Iqx2IndexFactory2> Given) {
    return NewQuoteCalcEngine(ShellCalcSite(), std::move(Given));
  });
  EXPECT_EQ(advanced.Rows->topLevelItem(0)->text(0), "所有股票");
  EXPECT_EQ(advanced.Rows->topLevelItemCount(), 1 + static_cast<int>(packs.size()));
}

TEST_F(CalcOverStore, TheTestWindowWalksEveryStocksQuotes) {
  TdlgTest window(ShellCalcSite());
  window.ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
  QTest::mouseClick(window.WalkButton, Qt::LeftButton);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
  VARIANT list{};
  ASSERT_EQ(host->Ask<IQuoteEnum2>(IID_IQuoteEnum2)->Get_StockIDList(&list), S_OK);
  const int count = list.vt & VT_ARRAY ? static_cast<int>(qxcom::intArray(list.parray).size()) : 0;
  VariantClear(&list);
  ASSERT_GT(count, 0);
  EXPECT_EQ(window.Progress->maximum(), count);
  EXPECT_EQ(window.Progress->value(), count);
  EXPECT_TRUE(window.ResultLine->text().endsWith(" 秒")) << window.ResultLine->text().toStdString();
}

// A board of the user's own has no code: the run must name it by its number
// in the store, under which the views look its indicators up.
TEST_F(CalcOverStore, AUsersOwnBoardIsCalculatedUnderItsNumber) {
  TCalcLists lists;
  lists.Make(ShellCalcSite());
  std::vector<int32_t> stocks;
  for (int32_t i = 0; i < lists.StockCount() && stocks.size() < 2; ++i)
    if ((lists.StockIDAt(i) & 0xFF0000) == 0x010000) stocks.push_back(lists.StockIDAt(i));
  ASSERT_EQ(stocks.size(), 2u);

  const auto packs = host->Ask<ISectorPackEnum>(IID_ISectorPackEnum);
  ASSERT_TRUE(packs);
  packs->Open(UserPackID, "");
  ComPtr<ISectorPack> pack;
  ComPtr<ISector> root, board;
  ASSERT_EQ(packs->CreatePack(kOwnPack, WideString(u"自选").get(), WideString(u"").get(), pack.put()), S_OK);
  ASSERT_EQ(pack->Get_RootSector(root.put()), S_OK);
  ASSERT_EQ(root->AddSubSector(kOwnPack, WideString(u"我的银行").get(), board.put()), S_OK);
  for (const int32_t id : stocks) ASSERT_EQ(board->AddStock(id), S_OK);
  ASSERT_EQ(packs->SavePack(pack.get()), S_OK);
  int32_t code = -1, number = 0;
  ASSERT_EQ(board->Get_Code(&code), S_OK);
  ASSERT_EQ(board->Get_Index(&number), S_OK);
  EXPECT_EQ(code, 0);
  EXPECT_NE(number, 0);

  TdlgIndexCalculator dialog(ShellCalcSite());
  dialog.ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
  dialog.show();
  QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
  EXPECT_EQ(messages, QStringList{"计算指标成功完成！"});

  const auto cache = host->Ask<Iqx2IndexCache>(IID_Iqx2IndexCache);
  ASSERT_TRUE(cache);
  const WideString sectorPack(kSectorCommonPackName.Utf16);
  EXPECT_NE(cache->FindPackEntry(number, sectorPack.get()), 0) << "the board's progress record";
  int32_t length = 0;
  const void* values = nullptr;
  EXPECT_EQ(cache->GetValues(number, lists.LastTradeDate(), sectorPack.get(), &length, &values), S_OK);
  EXPECT_GT(length, 0) << "the board's value on the last trade date";
}

// The market browser opened right after the calculation that follows a
// download: its load, over the host's objects as its window wires them,
// finds every value it shows on the last trade date (the cost distribution
// of each stock's day before among them), so it offers no calculation.
TEST_F(CalcOverStore, TheMarketBrowserAfterTheRunFindsNothingToCalculate) {
  TdlgIndexCalculator dialog(ShellCalcSite());
  dialog.CloseOnSuccess = true;  // as the download dialog shows it
  dialog.ShowMessage = [this](const QString& Text, unsigned) { messages << Text; };
  dialog.show();
  QTest::mouseClick(dialog.StartButton, Qt::LeftButton);
  ASSERT_EQ(messages, QStringList{"计算指标成功完成！"});

  TCalcLists lists;
  lists.Make(ShellCalcSite());
  int32_t count = 0;
  ASSERT_EQ(lists.Dates->Get_DateCount(&count), S_OK);
  ASSERT_GT(count, 2);
  std::vector<int32_t> dates(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) ASSERT_EQ(lists.Dates->Get_Dates(i, &dates[i]), S_OK);
  mb::TMBQuoteObjects objects{
      host->Ask<IQuoteEnum2>(IID_IQuoteEnum2), host->Ask<Iqx2CacheFactory>(IID_Iqx2CacheFactory),
      host->Ask<Iqx2IndexCache>(IID_Iqx2IndexCache), host->Ask<Iqx2IndexCache>(IID_Iqx2IndexCache),
      host->Ask<Iqx2IndexFactory2>(IID_Iqx2IndexFactory2)};
  mb::WireQuoteObjects(objects);
  mb::TMBDataCollection items;
  for (int32_t i = 0; i < lists.StockCount(); ++i) items.Add(lists.StockIDAt(i), i);
  mb::TMBLoader loader(objects);
  ASSERT_TRUE(loader.Load(items, dates, count - 1, {}));

  int32_t pending = -1;
  ASSERT_EQ(objects.IndexFactory->Get_State(&pending), S_OK);
  EXPECT_EQ(pending, 0) << "requests of the browser's own";
  EXPECT_FALSE(loader.ValuesMissing());
  std::size_t withChange = 0;
  for (std::size_t i = 0; i < items.Count(); ++i)
    if (items.Items(i)->CostDist() && items.Items(i)->PrevCostDist()) ++withChange;
  EXPECT_GT(withChange, 0u) << "the cost distribution of the day before";
}

}  // namespace
