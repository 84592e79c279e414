// The board manager over stand-in sector packs: the overlap analysis and
// its charts and hint, the analysis marks, renaming, deleting, adding and
// exporting boards, and committing the editor.
#include "tests/fakes/sector_fakes.h"

#include "platform/ui/dialogs.h"
#include "plugins/sector/dlg_BoardBrowser.h"
#include "plugins/sector/dlg_EditBoard.h"
#include "plugins/sector/un_StocksIOFile.h"

#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

using namespace sector_test;

// The name given to the user's pack in SetUp; store->Saved is checked against it.
const std::u16string kUserPackName = u"{DD543CF7-77F2-4640-9551-862B16D7BEEA}";

// count consecutive IDs with codes 1000+from onwards: Numbered(2, 3) gives codes 1002, 1003 and
// 1004, so overlaps between ranges are easy to count.
TIntArray Numbered(int from, int count) {
  TIntArray ids;
  for (int n = from; n < from + count; ++n) ids.push_back(StockID(0, 1000 + n));
  return ids;
}

TEST(BoardAnalysisTest, SharedCountsRatiosRankingsAndHint) {
  // Candidates are told apart by these pointer values; the one equal to analysed is the board
  // itself and must be left out.
  TSectorNode* analysed = reinterpret_cast<TSectorNode*>(1);
  std::vector<TOverlapCandidate> candidates{
      {analysed, "自己", Numbered(0, 12)},
      {reinterpret_cast<TSectorNode*>(2), "大板块", Numbered(2, 50)},  // shares 10 of 50
      {reinterpret_cast<TSectorNode*>(3), "无关", Numbered(60, 5)},
  };
  // Candidate n shares 1, 2 or 3 stocks by n % 3 (codes from 1011, 1010 or 1009 up to 1011), all
  // of it, so each of the 25 shares 100% of itself.
  for (int n = 0; n < 25; ++n)
    candidates.push_back({reinterpret_cast<TSectorNode*>(10 + n), QString::number(n), Numbered(11 - n % 3, 1 + n % 3)});
  const auto records = AnalyzeOverlap(Numbered(0, 12), candidates, analysed);
  // 大板块 plus the 25 small boards: the analysed board and 无关 (codes 1060-1064, nothing shared) drop
  // out.
  ASSERT_EQ(records.size(), 26u) << "neither the board itself nor boards sharing nothing";
  EXPECT_EQ(records[0].Name, QStringLiteral("大板块"));
  EXPECT_EQ(records[0].Count, 10);
  // 大板块 covers codes 1002-1051 and shares 1002-1011 with the analysed 1000-1011: 10 of 50, 20.00%.
  EXPECT_EQ(RatioText(records[0].Ratio), QStringLiteral("20.00%"));
  // At most 20 of the 26 records are kept for the charts.
  EXPECT_EQ(TopRecords(records, false).size(), 20u);
  EXPECT_EQ(TopRecords(records, false).front(), 0u);
  EXPECT_EQ(TopRecords(records, true).front(), 1u) << "100% of board 0 beats 20%";

  const auto table = MakeStockTable(12);
  // Count 12, ratio 30, with twelve shared stocks listed.
  TOverlapRecord record{nullptr, "甲", 12, 30, Numbered(0, 12)};
  record.Shared[1] = 0x7F000001;  // unknown: skipped, still one of the 10
  const QStringList lines = OverlapHint(record, table.get()).split(QStringLiteral("\r\n"));
  EXPECT_EQ(lines[0], QStringLiteral("甲 中有 12 只股票重复，占板块 30.00%"));
  EXPECT_EQ(lines[1], QString());
  EXPECT_EQ(lines[2], QStringLiteral("  610000  股票00"));
  // A heading and a blank line, then at most 10 shared stocks are listed; one of them is unknown
  // and skipped, leaving 9, and the ellipsis marks that 12 were shared.
  EXPECT_EQ(lines.size(), 2 + 9 + 1);
  EXPECT_EQ(lines.back(), QStringLiteral("……"));
}

TEST(OverlapChartTest, DrawsTheFocusedRecordsBarInBlueAndHintsAtTheBar) {
  const std::vector<TOverlapRecord> records{{nullptr, "甲", 8, 40, {}}, {nullptr, "乙", 4, 80, {}}};
  TOverlapChart chart(QStringLiteral("覆盖数目"), false);
  chart.resize(300, 120);
  chart.SetBars({&records[0], &records[1]});
  chart.SetFocused(&records[1]);
  chart.HintOf = [](const TOverlapRecord& record) { return record.Name; };
  const QImage image = chart.grab().toImage();
  // Scans a row from the right for the first strongly saturated pixel, skipping the neutral
  // background and text, to find a bar's fill.
  const auto barColour = [&](int y) {
    for (int x = image.width() - 1; x >= 0; --x)
      if (const QColor c = image.pixelColor(x, y); c.saturation() > 100) return c;
    return QColor();
  };
  // Bars start below a title line of one font height plus 6 pixels.
  const int top = chart.fontMetrics().height() + 6;
  EXPECT_NE(barColour(top + 10), QColor(Qt::blue)) << "the first bar";
  EXPECT_EQ(barColour(top + 34), QColor(Qt::blue)) << "the focused second bar";
  EXPECT_EQ(chart.RecordAt({200, top + 10}), &records[0]);
  EXPECT_EQ(chart.RecordAt({200, top + 34}), &records[1]);
  // Below the last bar no record is hit.
  EXPECT_EQ(chart.RecordAt({200, top + 90}), nullptr);
}

class BoardManagerTest : public PluginFixture {
 protected:
  // Three packs: the user's with 自选 (codes 1000-1011) and its sub-board 子板, the system pack with
  // 大板块, and 其他 with 甲 (codes 1000-1002).
  void SetUp() override {
    PluginFixture::SetUp();
    offerBoardServices(table, ComPtr<ISectorPackEnum>(store));
    offer<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager, manager);
    manager->Add(ComPtr<Iqx2StocksIOFile>(new TStocksIOFileText).get(), nullptr);
    userPack = store->Add(qxcom::makeGuid("{00000001-0000-4000-8000-000000000000}"), kUserPackName, u"alice");
    mine = userPack->Root->Add(u"自选", Numbered(0, 12));
    mine->Add(u"子板", {kPufa});
    auto* system = store->Add(DEFAULT_QX50_PACK, u"青霄板块");
    system->Root->Add(u"大板块", Numbered(2, 50));
    other = store->Add(qxcom::makeGuid("{00000002-0000-4000-8000-000000000000}"), u"其他");
    other->Root->Add(u"甲", Numbered(0, 3));
    browser = new TdlgBoardBrowser;
    ASSERT_TRUE(browser->LoadPacks(false));
  }
  void TearDown() override {
    // delete on a null pointer does nothing, so this also holds when the manager has already
    // deleted itself.
    delete browser.data();
    PluginFixture::TearDown();
  }
  // Row pack of the tree, then one child row per path entry: Node(0, {0, 0}) is 子板 under 自选.
  TSectorNode* Node(int pack, std::initializer_list<int> path = {}) {
    QStandardItem* item = browser->TreeModel()->item(pack);
    for (const int row : path) item = item->child(row);
    return SectorNodeOf(item);
  }
  void Select(TSectorNode* node) { browser->Tree()->setCurrentIndex(node->index()); }

  ComPtr<IStkIDs> table = MakeStockTable(60);
  ComPtr<FakeSectorPackEnum> store{new FakeSectorPackEnum};
  ComPtr<TStocksIOFileManager> manager{new TStocksIOFileManager};
  FakeSectorPack* userPack = nullptr;
  FakeSectorPack* other = nullptr;
  FakeSector* mine = nullptr;
  QPointer<TdlgBoardBrowser> browser;
};

TEST_F(BoardManagerTest, LoadsWithTheUsersPackShownAndTheSystemPackIncluded) {
  ASSERT_EQ(browser->TreeModel()->rowCount(), 3);
  EXPECT_EQ(browser->CurrentNode, Node(0));
  EXPECT_EQ(browser->windowTitle(), QStringLiteral("板块管理器——我的板块"));
  // The system pack and its board start included in the analysis; 其他 does not.
  EXPECT_EQ(Node(1)->checkState(), Qt::Checked);
  EXPECT_EQ(Node(1, {0})->checkState(), Qt::Checked);
  EXPECT_EQ(Node(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(browser->CardModel()->rowCount(), 1);
  // Opened lists pack IDs in load order: the system pack first, then the user's.
  EXPECT_EQ(store->Opened, (std::vector<std::string>{SystemPackID, UserPackID}));
}

TEST_F(BoardManagerTest, AnalysesTheSelectedBoardAgainstTheIncludedBoards) {
  browser->ShowPage(TdlgBoardBrowser::tsSectorParse);
  Select(Node(0, {0}));
  ASSERT_EQ(browser->AnalysisNode, Node(0, {0}));
  ASSERT_EQ(browser->AnalysisRecords().size(), 1u) << "only the system pack is included";
  // Column 3 shows the ratio: 自选 shares codes 1002-1011, 10 of 大板块's 50.
  EXPECT_EQ(browser->AnalysisTable()->model()->index(0, 3).data().toString(), QStringLiteral("20.00%"));
  EXPECT_EQ(browser->CountChart()->BarCount(), 1);
  EXPECT_EQ(browser->SharedList()->model()->rowCount(), 10);

  browser->Toggle(Node(2, {0}));  // include 甲 of 其他
  // 甲 is the only board of 其他, so including it marks the pack fully.
  EXPECT_EQ(Node(2)->checkState(), Qt::Checked);
  EXPECT_EQ(browser->AnalysisRecords().size(), 2u);
  EXPECT_EQ(browser->AnalysisRecords()[1].Name, QStringLiteral("甲"));
  // Including the user's pack brings in 自选 itself and 子板, yet there are still two records.
  browser->Toggle(Node(0));  // the analysed board itself becomes included
  ASSERT_EQ(browser->AnalysisRecords().size(), 2u);
  for (const auto& record : browser->AnalysisRecords()) EXPECT_NE(record.Node, Node(0, {0})) << "never itself";
}

TEST_F(BoardManagerTest, MarksSpreadDownAndSummariseUp) {
  auto* system = Node(1);
  // A second, checked board is added under the system pack so its pack mark can be mixed.
  system->appendRow(new TSectorNode(system->PackItem, system->Sector, "x", 31));
  SectorNodeOf(system->child(1))->setCheckState(Qt::Checked);
  browser->Toggle(Node(1, {0}));
  // One board on, one off: the pack shows partly marked; with both off it shows unmarked, and
  // marking the pack marks both boards.
  EXPECT_EQ(Node(1)->checkState(), Qt::PartiallyChecked);
  browser->Toggle(Node(1, {1}));
  EXPECT_EQ(Node(1)->checkState(), Qt::Unchecked);
  browser->Toggle(Node(1));
  EXPECT_EQ(Node(1, {0})->checkState(), Qt::Checked);
  EXPECT_EQ(Node(1, {1})->checkState(), Qt::Checked);
}

TEST_F(BoardManagerTest, RenamesAreCheckedAgainstSiblingsInAnyCase) {
  MessageBoxWatcher boxes;
  mine->Parent->Add(u"Abc");
  // Reloaded so the tree shows the sibling Abc added to the store.
  ASSERT_TRUE(browser->LoadPacks(true));
  auto* board = Node(0, {0});
  // aBC equals the sibling Abc ignoring case, so the rename is refused, the text goes back and the
  // board keeps its name.
  board->setText(QStringLiteral("aBC"));
  EXPECT_EQ(board->text(), QStringLiteral("自选"));
  EXPECT_EQ(boxes.Texts, QStringList{"板块“aBC”已经存在，不能新建重名板块。"});
  EXPECT_EQ(mine->Name, u"自选");

  board->setText(QStringLiteral("新名"));
  EXPECT_EQ(mine->Name, u"新名");
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName});
}

TEST_F(BoardManagerTest, ANewPackGetsItsNameFromTheLabel) {
  browser->NewPack();
  auto* node = Node(3);
  ASSERT_TRUE(node);
  // The new row has no pack until its label is typed; the pack is then created under that name,
  // owned like the user's pack by alice, and saved.
  TypeLabel(*browser->Tree(), QStringLiteral("新分类"));
  ASSERT_TRUE(node->PackItem);
  EXPECT_EQ(store->Created, std::vector<std::u16string>{u"新分类"});
  EXPECT_EQ(store->Packs.back()->Owner, u"alice");
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{u"新分类"});
}

TEST_F(BoardManagerTest, DeletingAPackWithOneOfItsBoardsDeletesThePackOnly) {
  // Holds 其他 after the store deletes it, so other->Root can still be read below.
  const ComPtr<FakeSectorPack> kept(other);
  // Only 其他 is deleted: its board goes with the pack, while the user's root and the system board
  // are refused.
  browser->DeleteNodes({Node(2, {0}), Node(2), Node(0), Node(1, {0})});
  EXPECT_EQ(store->Deleted.size(), 1u);
  EXPECT_EQ(store->Deleted[0], other->Guid);
  EXPECT_TRUE(store->Saved.empty()) << "no board of a kept pack was removed";
  EXPECT_EQ(browser->TreeModel()->rowCount(), 2) << "the user's pack and the system pack stay";
  EXPECT_EQ(other->Root->Children.size(), 1u);

  // Removing 子板 changes the user's pack, so that pack is saved.
  browser->DeleteNodes({Node(0, {0, 0})});
  EXPECT_TRUE(mine->Children.empty());
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName});
}

TEST_F(BoardManagerTest, TheUsersPackRootCannotBeDeleted) {
  MessageBoxWatcher boxes;
  Select(Node(0));
  browser->DeleteTreeNode();
  browser->DeletePackCommand();
  // Both the tree command and the pack command refuse the user's root, each with its own box.
  EXPECT_EQ(boxes.Texts, (QStringList{"您不能删除这个分类。", "板块树“我的板块”不能删除。"}));
  Select(Node(1, {0}));
  browser->DeleteTreeNode();
  EXPECT_EQ(boxes.Texts.back(), QStringLiteral("您不能修改青霄板块中的内容。"));
  EXPECT_TRUE(store->Deleted.empty());
}

TEST_F(BoardManagerTest, EditedStocksReachTheStoreWhenAnotherBoardIsShown) {
  Select(Node(0, {0}));
  browser->StocksEditor()->AddStock(kMaotai, false);
  browser->StocksEditor()->ClearCommand();
  browser->StocksEditor()->AddStock(kVanke, false);
  // Edits are committed when another node is selected: 自选 ends with kVanke only.
  Select(Node(2));
  EXPECT_EQ(mine->Stocks, std::vector<int32_t>{kVanke});
  // The clear also removed kPufa from 子板.
  EXPECT_TRUE(mine->Children[0]->Stocks.empty()) << "removed from the sub-boards too";
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName});
}

TEST_F(BoardManagerTest, AddsABoardAsACardAndSavesIt) {
  // Runs once AddBoard's input dialog is modal, gives the name and accepts.
  QTimer::singleShot(0, [] {
    auto* input = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(input);
    input->setTextValue(QStringLiteral("新板块"));
    input->accept();
  });
  browser->AddBoard();
  ASSERT_EQ(userPack->Root->Children.size(), 2u);
  EXPECT_EQ(userPack->Root->Children[1]->Name, u"新板块");
  EXPECT_EQ(browser->CardModel()->rowCount(), 2);
  EXPECT_EQ(Node(0, {1})->text(), QStringLiteral("新板块"));
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName});
}

TEST_F(BoardManagerTest, ABoardMadeWithTheDialogIsSavedAtOnce) {
  QTimer::singleShot(0, [] {
    auto* dialog = dynamic_cast<TdlgEditBoard*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->LocationField()->text(), QStringLiteral("/我的板块/"));
    // A board made from the manager always goes into the user's root; the location cannot be
    // changed.
    EXPECT_FALSE(dialog->LocationField()->isEnabled());
    dialog->NameField()->setText(QStringLiteral("新建一"));
    emit dialog->NameField()->textEdited(dialog->NameField()->text());  // as typing does
    dialog->StocksEditor()->AddStock(kPufa, false);
    dialog->Save();
  });
  browser->CreateBoard();
  ASSERT_EQ(userPack->Root->Children.size(), 2u);
  EXPECT_EQ(userPack->Root->Children[1]->Name, u"新建一");
  EXPECT_EQ(userPack->Root->Children[1]->Stocks, std::vector<int32_t>{kPufa});
  EXPECT_EQ(Node(0, {1})->text(), QStringLiteral("新建一"));
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName});
}

// Opened from the main window's menu, the manager opens over the middle of
// that window, not at the screen's corner over its menu bar.
TEST_F(BoardManagerTest, OpensCentredOverTheMainWindow) {
  QWidget mainWindow;
  mainWindow.setGeometry(300, 200, 1200, 800);
  mainWindow.show();
  mainWindow.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&mainWindow));
  browser->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(browser.data()));
  const QPoint offset = browser->frameGeometry().center() - mainWindow.frameGeometry().center();
  // Centres may differ by at most 2 pixels in Manhattan length.
  EXPECT_LE(offset.manhattanLength(), 2) << "the manager's middle is off the main window's by " << offset.x() << ", "
                                         << offset.y();
  EXPECT_TRUE(mainWindow.frameGeometry().contains(browser->frameGeometry()));
}

TEST_F(BoardManagerTest, ExportTellsHowManyStocksWereWrittenUnderTheApplicationTitle) {
  const QString previousTitle = qxui::applicationTitle();
  qxui::setApplicationTitle(QStringLiteral("青霄50 [demo]"));
  MessageBoxWatcher boxes;
  QTemporaryDir folder;
  const QString file = folder.filePath("b.txt");
  auto& handler = *HandlersOf(manager.get()).front();
  // Both IDs are written, so the success box follows.
  browser->ExportTo(handler, file, {kPufa, kNorth});
  // Only one of two IDs is written, so the box reports the count.
  browser->ExportTo(handler, file, {kPufa, 0x7F000001});
  // Nothing written: the failure box.
  browser->ExportTo(handler, file, {0x7F000001});
  EXPECT_EQ(boxes.Texts, (QStringList{QStringLiteral("板块股票保存到“%1”成功。").arg(file),
                                      QStringLiteral("有 1 只股票保存到了文件“%1”。").arg(file),
                                      QStringLiteral("导出失败，没有导出任何股票。")}));
  EXPECT_EQ(boxes.Captions, QStringList(3, QStringLiteral("青霄50 [demo]")));
  // Restores the title so later tests see the one they started with.
  qxui::setApplicationTitle(previousTitle);
}

}  // namespace
