// The board manager over the real quote module's sector store: a pack, a
// board and its stocks made in the window are in the store when it is read
// again. And the screenshots of the board windows over the demo market's
// stocks and industry boards.
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/sector_fakes.h"

#include "plugins/sector/dlg_BoardBrowser.h"
#include "plugins/sector/dlg_BoardOperation.h"
#include "plugins/sector/dlg_BrowseForBoard.h"
#include "plugins/sector/dlg_EditBoard.h"
#include "quote/com/COMSectorObjects.h"
#include "testbed/marketgen/Market.h"
#include "tests/quote/com/quote_store_fixture.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTreeView>

namespace {

using namespace sector_test;

// ---- the real store ----

class BoardStoreTest : public quote_objects_test::QuoteStoreTest {
 protected:
  // The quote store comes up first and then the plug-in fixture. The plug-in is then offered the
  // current user "alice", the fake stock table and a real internal sector pack enum over that
  // store.
  void SetUp() override {
    quote_objects_test::QuoteStoreTest::SetUp();
    plugin.SetUp();
    plugin.offer<Iqx2CurrentUser>(IID_Iqx2CurrentUser, ComPtr<FakeCurrentUser>(new FakeCurrentUser(u"alice")));
    plugin.offer<IStkIDs>(IID_IStkIDs, MakeStockTable());
    plugin.offer<ISectorPackEnum>(IID_ISectorPackEnum, ComPtr<ISectorPackEnum>(new VKN::COM::CInternalSectorPackEnum));
  }
  // Shuts down in the reverse order, so the plug-in releases its store objects before the store
  // goes away.
  void TearDown() override {
    plugin.TearDown();
    quote_objects_test::QuoteStoreTest::TearDown();
  }
  // A PluginFixture held as a member rather than as a base. The using lines open its protected
  // SetUp, TearDown and offer to the outer fixture. gtest's TestBody is pure virtual, so the empty
  // override is needed before the member can be made.
  struct Plugin : PluginFixture {
    using PluginFixture::offer;
    using PluginFixture::SetUp;
    using PluginFixture::TearDown;
    void TestBody() override {}
  } plugin;
};

// Builds a pack, a board and two stocks through the manager window, closes it, then reads the
// store through a fresh enum. The saved pack must carry its name, the current user as owner, one
// board, two stocks and Maotai first.
TEST_F(BoardStoreTest, APackMadeInTheManagerIsInTheStoreWithItsBoardAndStocks) {
  {
    QPointer<TdlgBoardBrowser> browser(new TdlgBoardBrowser);
    ASSERT_TRUE(browser->LoadPacks(false));
    browser->NewPack();
    // NewPack appends the pack as the last top-level row of the tree.
    auto* node = SectorNodeOf(browser->TreeModel()->item(browser->TreeModel()->rowCount() - 1));
    TypeLabel(*browser->Tree(), QStringLiteral("测试分类"));
    ASSERT_TRUE(node->PackItem);
    browser->Tree()->setCurrentIndex(node->index());
    // Queued with a zero timeout, this runs only once AddBoard's modal name dialog spins an event
    // loop. It types the board name and accepts, so that AddBoard never waits for a person.
    QTimer::singleShot(0, [] {
      auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_TRUE(input);
      input->setTextValue(QStringLiteral("自选一"));
      input->accept();
    });
    browser->AddBoard();
    auto* board = SectorNodeOf(node->child(0));
    ASSERT_TRUE(board);
    browser->Tree()->setCurrentIndex(board->index());
    browser->StocksEditor()->AddStock(kMaotai, false);
    browser->StocksEditor()->AddStock(kPufa, false);
    browser->close();
    // Deletion after the close is posted as a DeferredDelete event. Delivering it here lets the
    // QPointer check see the window gone before the block ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(browser) << "closing frees the window";
  }

  // A fresh enum reads the store from scratch, so the checks see what was saved and not the
  // manager's objects in memory.
  ComPtr<ISectorPackEnum> again(new VKN::COM::CInternalSectorPackEnum);
  again->Open(SystemPackID, "");
  again->Open(UserPackID, "");
  int32_t count = 0;
  ASSERT_EQ(S_OK, again->Refresh(&count));
  ComPtr<ISectorPack> found;
  for (int32_t i = 0; i < count && !found; ++i) {
    ComPtr<ISectorPack> pack;
    ASSERT_EQ(S_OK, again->Get_Item(i, pack.put()));
    // Matched on name because the new pack's ID is not known to the test.
    if (PackName(*pack) == u"测试分类") found = pack;
  }
  ASSERT_TRUE(found) << "the pack was saved";
  qxcom::WideString owner;
  ASSERT_EQ(S_OK, found->Reserved9(owner.put()));
  EXPECT_EQ(owner.view(), u"alice");
  ComPtr<ISector> root;
  ASSERT_EQ(S_OK, found->Get_RootSector(root.put()));
  ASSERT_EQ(SubSectorCount(*root), 1);
  const auto board = SubSector(*root, 0);
  EXPECT_EQ(SectorName(*board), u"自选一");
  int32_t stocks = 0;
  ASSERT_EQ(S_OK, board->Get_StockIDCount(&stocks));
  ASSERT_EQ(stocks, 2);
  int32_t first = 0;
  ASSERT_EQ(S_OK, board->Get_StockValue(0, &first));
  EXPECT_EQ(first, kMaotai);
}

// ---- screenshots over the demo market ----

class BoardScreenshots : public PluginFixture {
 protected:
  // Fixes the font so that the screenshots render the same way on each run. Each generated stock
  // goes into the stock table, into its industry's list and into all. The user pack owned by
  // "alice" and the system pack are then built by slicing all. These slices need at least 150
  // stocks in the demo market.
  void SetUp() override {
    PluginFixture::SetUp();
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    const Testbed::Market market(Testbed::marketSize("demo", Testbed::testDemoLastDate), 1);
    std::vector<tools_test::StockRow> rows;
    std::vector<TIntArray> industries(Testbed::industries().size());
    for (const auto& stock : market.stocks()) {
      rows.push_back({stock.entry.id, qxcom::utf8ToUtf16(stock.entry.code), qxcom::gbkToUtf16(stock.entry.name),
                      qxcom::utf8ToUtf16(stock.entry.pinyin), stock.entry.listingDate});
      industries[size_t(stock.industry)].push_back(stock.entry.id);
      all.push_back(stock.entry.id);
    }
    ComPtr<tools_test::FakeStockEnum> source(new tools_test::FakeStockEnum(rows));
    table = ComPtr<IStkIDs>(new TStkIDsImpl2(std::make_shared<const TInternalStockEnum>(*source)));
    offerBoardServices(table, ComPtr<ISectorPackEnum>(store));

    auto* user = store->Add(qxcom::makeGuid("{00000001-0000-4000-8000-000000000000}"),
                            u"{DD543CF7-77F2-4640-9551-862B16D7BEEA}", u"alice");
    // 自选股 holds stocks 0 to 39 with a sub-board 短线 of stocks 0 to 7. 观察 holds 30 to 69, so the two
    // share 30 to 39.
    auto* mine = user->Root->Add(u"自选股", TIntArray(all.begin(), all.begin() + 40));
    mine->Add(u"短线", TIntArray(all.begin(), all.begin() + 8));
    user->Root->Add(u"观察", TIntArray(all.begin() + 30, all.begin() + 70));
    auto* system = store->Add(DEFAULT_QX50_PACK, u"青霄板块");
    auto* industryRoot = system->Root->Add(u"行业");
    for (size_t i = 0; i < industries.size(); ++i)
      industryRoot->Add(qxcom::gbkToUtf16(Testbed::industries()[i]), industries[i]);
    auto* areas = system->Root->Add(u"地域");
    areas->Add(u"上海", TIntArray(all.begin(), all.begin() + 60));
    areas->Add(u"深圳", TIntArray(all.begin() + 60, all.begin() + 150));
  }
  // Lets pending layout and paint events run before the grab, then saves the image under the file
  // name given. A blank window is caught by sampling every fourth pixel in each direction and
  // counting those darker than gray 100. A 1000 by 640 grab gives 250 × 160 = 40000 samples, of
  // which more than leastDark must be dark.
  void Save(QWidget& window, const char* name, int leastDark = 200) {
    QApplication::processEvents();
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(qxtest::screenshotFolder() + u'/' + QString::fromUtf8(name)));
    int dark = 0;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) dark += qGray(image.pixel(x, y)) < 100;
    EXPECT_GT(dark, leastDark) << name << ": text and lines drawn";
  }

  ComPtr<IStkIDs> table;
  ComPtr<FakeSectorPackEnum> store{new FakeSectorPackEnum};
  TIntArray all;
};

TEST_F(BoardScreenshots, BoardManagerOnBothPages) {
  QPointer<TdlgBoardBrowser> browser(new TdlgBoardBrowser);
  ASSERT_TRUE(browser->LoadPacks(false));
  browser->resize(1000, 640);
  browser->show();
  browser->Tree()->expandAll();
  // Selects 自选股, the first board of the first top-level row, whose 40 stocks fill the cards, then
  // selects the third card.
  browser->Tree()->setCurrentIndex(browser->TreeModel()->item(0)->child(0)->index());
  EXPECT_EQ(browser->StocksEditor()->StockCount(), 40);
  browser->StocksEditor()->CardView()->selectionModel()->select(browser->StocksEditor()->CardModel()->index(2),
                                                                QItemSelectionModel::Select);
  Save(*browser, "board_manager_stocks.png");

  // The analysis page needs more than two rows and more than two bars before its screenshot is
  // taken.
  browser->ShowPage(TdlgBoardBrowser::tsSectorParse);
  EXPECT_GT(browser->AnalysisTable()->model()->rowCount(), 2);
  EXPECT_GT(browser->CountChart()->BarCount(), 2);
  Save(*browser, "board_manager_analysis.png");
  // The window is deleted through the QPointer's target so that it is gone before the fixture's
  // services are torn down.
  delete browser.data();
}

TEST_F(BoardScreenshots, OperationWindowWithAResult) {
  TdlgBoardOperation window;
  window.resize(800, 520);
  window.show();
  auto* panel = window.Operations();
  // Tree row 1 is the system pack. Its child 0 is the 行业 group, and the first industry board sits
  // under that.
  auto* industries = panel->TreeModel()->item(1)->child(0);
  panel->Toggle(SectorNodeOf(panel->TreeModel()->item(0)->child(0)));
  panel->Toggle(SectorNodeOf(industries->child(0)));
  // The union can pass 40 only if the industry board adds a stock outside 自选股's first 40.
  panel->Run(TBoardOperation::Union);
  window.NameField()->setText(QStringLiteral("自选与行业"));
  EXPECT_GT(panel->ResultEditor()->StockCount(), 40);
  Save(window, "board_operation.png");
  window.close();
}

TEST_F(BoardScreenshots, NewBoardDialogAndPicker) {
  // Execute loads the packs and the stock table before the loader's results are read. The
  // new-board dialog and the picker share them.
  TTaskSectorLoader loader;
  loader.Execute();
  TdlgEditBoard dialog;
  dialog.SetPacks(loader.Packs.get());
  dialog.SetStockTable(loader.StockTable);
  dialog.show();
  // Adds 14 stocks taken from every seventh index, 0 to 91.
  for (int n = 0; n < 14; ++n) dialog.StocksEditor()->AddStock(all[size_t(n * 7)], false);
  EXPECT_EQ(dialog.NameField()->selectedText(), QStringLiteral("<输入板块名称>")) << "shown selected, typing replaces it";
  Save(dialog, "new_board.png");
  // Opens the operations panel in the dialog, ticks the first two boards of its first top-level
  // row and intersects them for the second screenshot.
  dialog.ToggleOperations();
  dialog.Operations()->Toggle(SectorNodeOf(dialog.Operations()->TreeModel()->item(0)->child(0)));
  dialog.Operations()->Toggle(SectorNodeOf(dialog.Operations()->TreeModel()->item(0)->child(1)));
  dialog.Operations()->Run(TBoardOperation::Intersection);
  Save(dialog, "new_board_operations.png");
  dialog.close();

  TdlgBrowseForBoard picker;
  picker.IncludeSystemPack = true;
  picker.SetPacks(loader.Packs.get());
  picker.show();
  // The picker is smaller and draws less, so it needs only 60 dark samples instead of 200.
  Save(picker, "board_picker.png", 60);
}

}  // namespace
