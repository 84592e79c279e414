// The stock list editor on the real widget: the baseline and its
// differences, the cards, pasting, importing, copying and the keys.
#include "tests/fakes/sector_fakes.h"

#include "plugins/sector/frm_StocksEditor.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace sector_test;

// Records each change flag the editor reports through OnChange, so tests can check how many
// changes happened and of which kind. The editor is resized so that its card view has a size for
// key presses to act on.
class StocksEditorTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    offer<IStkIDs>(IID_IStkIDs, table);
    editor = std::make_unique<TfrmStocksEditor>();
    editor->SetStockTable(table);
    editor->OnChange = [this](int flag) { changes.push_back(flag); };
    editor->resize(420, 200);
  }
  // The shown text of each card, in card order.
  QStringList Cards() const {
    QStringList texts;
    for (int row = 0; row < editor->CardModel()->rowCount(); ++row)
      texts << editor->CardModel()->index(row).data().toString();
    return texts;
  }
  void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(editor->CardView(), Qt::Key(key), modifiers);
  }
  // Adds the row to the current selection without clearing it.
  void SelectCard(int row) {
    editor->CardView()->selectionModel()->select(editor->CardModel()->index(row), QItemSelectionModel::Select);
  }

  ComPtr<IStkIDs> table = MakeStockTable();
  std::unique_ptr<TfrmStocksEditor> editor;
  std::vector<int> changes;
};

// Each case reloads the same baseline first, so edits from one case never carry into the next.
// Added and Removed are the net difference from that baseline. Added keeps the order of adding and
// Removed keeps baseline order: deleting Pingan before Pufa still gives {Pufa, Pingan}. Clearing
// leaves 0x7F000001 out of Removed. Modified is true exactly when either list is non-empty.
TEST_F(StocksEditorTest, WorksOutAddedAndRemovedAgainstTheBaseline) {
  struct Case {
    const char* what;
    std::function<void(TfrmStocksEditor&)> edit;
    TIntArray added, removed;
  };
  // Deletes through the card selection and DeleteCommand, the same way the user would, rather than
  // by a direct call.
  const auto deleteStock = [](TfrmStocksEditor& e, int32_t id) {
    e.CardView()->clearSelection();
    e.CardView()->selectionModel()->select(e.CardModel()->index(e.CardModel()->RowOfID(id)),
                                           QItemSelectionModel::Select);
    e.DeleteCommand();
  };
  const Case cases[] = {
      {"loading alone changes nothing", [](TfrmStocksEditor&) {}, {}, {}},
      {"add then delete", [&](TfrmStocksEditor& e) { e.AddStock(kVanke, false), deleteStock(e, kVanke); }, {}, {}},
      {"delete a baseline stock and add it back",
       [&](TfrmStocksEditor& e) { deleteStock(e, kPufa), e.AddStock(kPufa, false); },
       {},
       {}},
      {"added in the order they came, removed in baseline order",
       [&](TfrmStocksEditor& e) {
         e.AddStock(kMaotai, false), e.AddStock(kVanke, false);
         deleteStock(e, kPingan), deleteStock(e, kPufa);
       },
       {kMaotai, kVanke},
       {kPufa, kPingan}},
      {"clearing removes the whole baseline", [](TfrmStocksEditor& e) { e.ClearCommand(); }, {}, {kPufa, kPingan}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    editor->LoadStocks({kPufa, 0x7F000001, kPingan});
    c.edit(*editor);
    EXPECT_EQ(editor->Added(), c.added);
    EXPECT_EQ(editor->Removed(), c.removed);
    EXPECT_EQ(editor->Modified(), !c.added.empty() || !c.removed.empty());
  }
}

// Duplicates and 0x7F000001 get no card, and the cards sort by code: 000001, 600000, 600519,
// numbered from 1. CurrentStocks keeps the load order of what remains, and loading reports no
// change. Adding Vanke with true returns its card row 1 and selects it, which pushes Maotai to
// card 4. Adding Vanke again returns that row without a change, and 0x7F000001 gives -1.
TEST_F(StocksEditorTest, ShowsKnownStocksAsCardsInCodeOrder) {
  editor->LoadStocks({kMaotai, 0x7F000001, kPufa, kPingan, kPufa});
  EXPECT_EQ(Cards(), (QStringList{"1. 000001  平安银行", "2. 600000  浦发银行", "3. 600519  贵州茅台"}));
  EXPECT_EQ(editor->CurrentStocks(), (TIntArray{kMaotai, kPufa, kPingan}));
  EXPECT_TRUE(changes.empty()) << "loading is no change";

  EXPECT_EQ(editor->AddStock(kVanke, true), 1);
  EXPECT_EQ(Cards()[3], QStringLiteral("4. 600519  贵州茅台")) << "the numbers follow the cards";
  EXPECT_EQ(editor->AddStock(kVanke, false), 1) << "shown already: its row";
  EXPECT_EQ(editor->AddStock(0x7F000001, false), -1);
  EXPECT_EQ(changes, std::vector<int>{1});
  EXPECT_EQ(editor->SelectedStocks(), TIntArray{kVanke}) << "focus selects the card";
}

// The pasted text names 600519 three times and 600000 once. Maotai is added once, Pufa was already
// there, and one change is reported. Both named stocks end up selected, listed in card order.
TEST_F(StocksEditorTest, PastingAddsEachCodeOnceAndSelectsWhatItNamed) {
  editor->LoadStocks({kPufa});
  QGuiApplication::clipboard()->setText(QStringLiteral("600519 600519\r\n600519 600000"));
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(editor->CurrentStocks(), (TIntArray{kPufa, kMaotai}));
  EXPECT_EQ(editor->SelectedStocks(), (TIntArray{kPufa, kMaotai}));
  EXPECT_EQ(changes, std::vector<int>{1});
}

// Importing only stocks already shown adds nothing and leaves Modified false, but still selects
// them in card order, Pingan before Pufa. Importing into a board holding only Pufa adds Pingan and
// reports one stock added. A missing file gives two boxes: a read error and then a failed import
// that names the path.
TEST_F(StocksEditorTest, ImportingTellsWhatItAddedAndSelectsTheFilesStocks) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("board.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("600000\r\n000001\r\n");
  file.close();

  MessageBoxWatcher boxes;
  editor->LoadStocks({kPufa, kPingan, kMaotai});
  editor->ImportFile(path, 1);
  EXPECT_EQ(editor->SelectedStocks(), (TIntArray{kPingan, kPufa}));
  EXPECT_FALSE(editor->Modified());

  editor->LoadStocks({kPufa});
  editor->ImportFile(path, 1);
  EXPECT_EQ(editor->CurrentStocks(), (TIntArray{kPufa, kPingan}));

  editor->ImportFile(folder.filePath(QStringLiteral("none.txt")), 1);
  EXPECT_EQ(boxes.Texts.mid(0, 2), (QStringList{"文件中的股票已经都包含在当前板块中了，本次操作没有添加新股票。",
                                                "已经成功的从文件添加了 1 支股票。"}));
  ASSERT_EQ(boxes.Texts.size(), 4) << "the read error, then the failed import";
  EXPECT_EQ(boxes.Texts[3], QStringLiteral("导入失败，文件“%1”没有找到任何股票。").arg(folder.filePath("none.txt")));
}

// Delete with no selection only asks for one. After card 0 (Pingan, lowest code) is selected it is
// deleted, and the change comes with flag 0, where adding reported 1.
TEST_F(StocksEditorTest, DeletingNeedsASelection) {
  MessageBoxWatcher boxes;
  editor->LoadStocks({kPufa, kPingan});
  Press(Qt::Key_Delete);
  EXPECT_EQ(boxes.Texts, QStringList{"请先选择需要删除的股票。"});
  SelectCard(0);
  Press(Qt::Key_Delete);
  EXPECT_EQ(editor->CurrentStocks(), TIntArray{kPufa});
  EXPECT_EQ(changes, std::vector<int>{0});
}

// Inverting a full selection leaves nothing selected. Inverting card 0 alone selects the other two
// in card order. Copy writes code, tab and name per stock, with CRLF between lines and none after
// the last.
TEST_F(StocksEditorTest, SelectionCommandsAndCopy) {
  editor->LoadStocks({kMaotai, kPufa, kPingan});
  editor->SelectAll();
  editor->InvertSelection();
  EXPECT_TRUE(editor->SelectedStocks().empty());
  SelectCard(0);
  editor->InvertSelection();
  EXPECT_EQ(editor->SelectedStocks(), (TIntArray{kPufa, kMaotai}));
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("600000\t浦发银行\r\n600519\t贵州茅台"));
}

// Once SetEditable(false) is set, each editing key and ClearCommand leaves the stocks, the message
// boxes and the change list untouched. Copying still works on the selected card 1, Pufa.
TEST_F(StocksEditorTest, ANonEditableEditorOnlyCopies) {
  MessageBoxWatcher boxes;
  editor->LoadStocks({kPufa, kPingan});
  editor->SetEditable(false);
  SelectCard(1);
  QGuiApplication::clipboard()->setText(QStringLiteral("600519"));
  for (const auto& [key, modifiers] :
       std::vector<std::pair<int, Qt::KeyboardModifiers>>{{Qt::Key_Insert, {}},
                                                          {Qt::Key_Delete, {}},
                                                          {Qt::Key_V, Qt::ControlModifier},
                                                          {Qt::Key_E, Qt::ControlModifier},
                                                          {Qt::Key_Tab, {}},
                                                          {Qt::Key_I, Qt::ControlModifier}})
    Press(key, modifiers);
  editor->ClearCommand();
  EXPECT_EQ(editor->CurrentStocks(), (TIntArray{kPufa, kPingan}));
  EXPECT_TRUE(boxes.Texts.isEmpty());
  EXPECT_TRUE(changes.empty());
  Press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("600000\t浦发银行"));
}

// The fixture offers no service beyond the stock table, so Insert reports its failure in a single
// message box.
TEST_F(StocksEditorTest, AddingWithoutAQueryToolIsTold) {
  MessageBoxWatcher boxes;
  Press(Qt::Key_Insert);
  EXPECT_EQ(boxes.Texts, QStringList{"创建股票快速浏览器失败。"});
}

// Clearing a two-stock baseline removes both, so the label reports 2.
TEST_F(StocksEditorTest, TheRemovedCountLabelTellsTheNumber) {
  MessageBoxWatcher boxes;
  editor->LoadStocks({kPufa, kPingan});
  editor->ClearCommand();
  editor->ShowRemovedCount();
  EXPECT_EQ(boxes.Texts, QStringList{"2"});
}

}  // namespace
