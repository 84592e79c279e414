// The stock popup menu: its items for each set of bits, what each item does
// with the host's services, a handler in place of an item's default, and a
// picture of the whole menu.
#include "platform/ui/fonts.h"
#include "qxPublic/un_StockUI.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/qxPublic/plugin_fixture.h"
#include "tests/fakes/service_fakes.h"

#include <QApplication>
#include <QClipboard>
#include <QSet>

namespace {

using qxcom::ComPtr;
using namespace qxpublic_test;

// The menu as texts, "|" for a separator.
QStringList entriesOf(const QMenu& menu) {
  // Separators become "|" so that each case shows where one group ends and the next begins.
  QStringList entries;
  for (const QAction* action : menu.actions())
    entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
  return entries;
}

// Returns the first action with exactly this text, or nullptr when there is none.
QAction* actionOf(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

// Each test gets a plug-in from initialized() and holds it until TearDown, which drops it before
// the base fixture's own teardown.
class StockPopupTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    plugin = initialized();
  }
  void TearDown() override {
    plugin.reset();
    PluginTest::TearDown();
  }
  ComPtr<Iqx2Plugin2> plugin;
};

// Bits 1 and 2 add the chart and browse items as one group, 4 adds copy in its own group and 8
// adds save-as-board. Each group opens with a separator, so 0 gives an empty menu.
TEST_F(StockPopupTest, ItemsByBitsWithTheirGroups) {
  const struct {
    int32_t flags;
    QStringList entries;
  } cases[] = {
      {0, {}},
      {7, {"|", "图线分析", "行情浏览", "|", "复制"}},
      {15, {"|", "图线分析", "行情浏览", "|", "复制", "|", "保存板块"}},
      {8, {"|", "保存板块"}},
  };
  for (const auto& c : cases) {
    QMenu menu;
    TStockPopupUI popup({1, 2});
    popup.AddMenuItems(&menu, nullptr, c.flags);
    EXPECT_EQ(entriesOf(menu), c.entries) << c.flags;
  }
  // Actions kept in the caller's list outlive the popup object; the popup's own go with it.
  QMenu menu;
  std::vector<std::unique_ptr<QAction>> kept;
  {
    TStockPopupUI popup({1});
    // With a list, the actions for bits 1 and 2 go into kept, so it holds 2. The copy action added
    // without a list leaves the menu along with the popup, but its separator stays.
    popup.AddMenuItems(&menu, &kept, 3);
    popup.AddMenuItems(&menu, nullptr, 4);
  }
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(entriesOf(menu), (QStringList{"|", "图线分析", "行情浏览", "|"}));
}

TEST_F(StockPopupTest, DefaultActionsUseTheHostsServices) {
  ComPtr<FakeKlineFactory> kline(new FakeKlineFactory);
  ComPtr<FakeBrowserFactory> browser(new FakeBrowserFactory);
  ComPtr<FakeNewBoard> board(new FakeNewBoard);
  offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, kline);
  offer<Iqx2MarketBrowserFactory>(IID_Iqx2MarketBrowserFactory, browser);
  offer<Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard, board);

  // CurrentStock starts as the first ID and BrowseDate as 2147483647.
  TStockPopupUI popup({11, 12, 13});
  EXPECT_EQ(popup.CurrentStock, 11);
  EXPECT_EQ(popup.BrowseDate, 2147483647);
  popup.CurrentStock = 12;
  popup.BrowseDate = 20240105;
  QMenu menu;
  popup.AddMenuItems(&menu, nullptr, 15);
  actionOf(menu, "图线分析")->trigger();
  actionOf(menu, "行情浏览")->trigger();
  actionOf(menu, "保存板块")->trigger();
  // Both factories are cleared and given every ID in order. The K-line frame then gets 2147483647
  // and the current stock even though BrowseDate was set, while the browser frame gets BrowseDate
  // alone.
  EXPECT_EQ(kline->Calls, (std::vector<std::string>{"Clear", "AddStock 11", "AddStock 12", "AddStock 13",
                                                    "CreateFrame 2147483647 12"}));
  EXPECT_EQ(browser->Calls,
            (std::vector<std::string>{"Clear", "AddStock 11", "AddStock 12", "AddStock 13", "CreateFrame 20240105"}));
  // The board dialog takes all IDs in one call before it runs.
  EXPECT_EQ(board->Calls, (std::vector<std::string>{"AddStockIDs 11 12 13", "Execute"}));
}

TEST_F(StockPopupTest, AnEmptySelectionOpensWindowsWithNoStocks) {
  ComPtr<FakeKlineFactory> kline(new FakeKlineFactory);
  offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, kline);
  // With no IDs, CurrentStock is 0 and the K-line frame still opens, with stock 0; the services
  // not offered make the other two actions do nothing rather than throw.
  TStockPopupUI popup(TStkIDArray{});
  EXPECT_EQ(popup.CurrentStock, 0);
  popup.OpenKline();
  popup.OpenMarketBrowser();  // no factory: nothing
  popup.SaveAsBoard();        // no dialog: nothing
  EXPECT_EQ(kline->Calls, (std::vector<std::string>{"Clear", "CreateFrame 2147483647 0"}));
}

TEST_F(StockPopupTest, CopyWritesTheKnownStocks) {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText(QStringLiteral("原有内容"));
  TStockPopupUI popup({1, 99, 2});
  // No stock table is offered yet, so copying throws.
  EXPECT_THROW(popup.CopyToClipboard(), EQXCompError);

  ComPtr<FakeStockTable> table(new FakeStockTable);
  table->Rows = {{1, u"600000", u"浦发银行"}, {2, u"000002", u"万科Ａ"}};
  offer<IStkIDs>(IID_IStkIDs, table);
  TStockPopupUI unknown({99});
  // IDs the table does not know are skipped; with none known, nothing is written and the old
  // clipboard text stays.
  unknown.CopyToClipboard();
  EXPECT_EQ(clipboard->text(), QStringLiteral("原有内容"));
  popup.CopyToClipboard();
  // Each known stock, in ID order, becomes code, tab, name and CRLF, with 99 dropped from between
  // them.
  EXPECT_EQ(clipboard->text(), QStringLiteral("600000\t浦发银行\r\n000002\t万科Ａ\r\n"));
}

TEST_F(StockPopupTest, AHandlerReplacesTheDefaultAndFailuresStayInTheMenu) {
  ComPtr<FakeKlineFactory> kline(new FakeKlineFactory);
  offer<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory, kline);
  TStockPopupUI popup({5});
  TStockPopupUI* sender = nullptr;
  // The handler, keyed by the item, receives the popup and runs in place of the K-line default.
  popup.ItemHandlers[TStockPopupUI::piKline] = [&](TStockPopupUI* s) { sender = s; };
  QMenu menu;
  popup.AddMenuItems(&menu, nullptr, 15);
  actionOf(menu, "图线分析")->trigger();
  EXPECT_EQ(sender, &popup);
  EXPECT_TRUE(kline->Calls.empty());
  // Passing means the EQXCompError that copying throws without a table is caught inside the
  // action.
  actionOf(menu, "复制")->trigger();  // no stock table: reported, not thrown into Qt
}

TEST_F(StockPopupTest, Screenshot) {
  // Fonts are set before the menu is built, so its rows are measured and drawn with them.
  qxui::setupApplicationFonts(*qApp);
  QMenu menu;
  TStockPopupUI popup({1, 2});
  popup.AddMenuItems(&menu, nullptr, 15);
  menu.popup(QPoint(40, 40));
  const QImage shot = menu.grab().toImage();
  menu.close();

  ASSERT_TRUE(shot.save(qxtest::screenshotFolder() + "/stock_popup_menu.png"));
  // Four rows of text: each item's row holds more than the background.
  for (const char* text : {"图线分析", "行情浏览", "复制", "保存板块"}) {
    const QRect row = menu.actionGeometry(actionOf(menu, text));
    ASSERT_TRUE(row.isValid()) << text;
    QSet<QRgb> colours;
    for (int y = row.top(); y <= row.bottom(); ++y)
      for (int x = row.left(); x <= row.right(); ++x) colours.insert(shot.pixel(x, y));
    // More than two distinct colours in a row means something was drawn over a flat fill.
    EXPECT_GT(colours.size(), 2) << text;
  }
}

}  // namespace
