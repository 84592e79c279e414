// The board picker, the new-board dialog with Iqx2CreateNewBoard and the
// board operation window on the real widgets over stand-in sector packs.
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/sector_fakes.h"

#include "platform/ui/dialogs.h"
#include "plugins/sector/dlg_BoardBrowser.h"
#include "plugins/sector/dlg_BoardOperation.h"
#include "plugins/sector/dlg_BrowseForBoard.h"
#include "plugins/sector/dlg_EditBoard.h"
#include "plugins/sector/un_StocksIOFile.h"
#include "tests/fakes/owner_goes.h"
#include "tests/fakes/thread_tasks.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

using namespace sector_test;

// The name given to the user's pack in SetUp; store->Saved records pack names, so tests compare
// against this to check which pack was written.
const std::u16string kUserPackName = u"{DD543CF7-77F2-4640-9551-862B16D7BEEA}";

// Runs `act` on the next modal dialog that opens, then accepts it (unless
// act closed it).
void OnNextDialog(std::function<void(QDialog&)> act) {
  // A zero-delay single shot runs only after the caller has entered the dialog's own modal event
  // loop, so activeModalWidget is then the dialog the test waits for; a failing ASSERT_TRUE
  // returns from this lambda only.
  QTimer::singleShot(0, [act = std::move(act)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    act(*dialog);
    // act may already have saved, accepted or rejected the dialog; accepting only while it is
    // still shown keeps that outcome from being overwritten.
    if (dialog->isVisible()) dialog->accept();
  });
}

class BoardDialogsTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    // The store is handed over before any pack exists; the Add calls below, and those made later
    // in tests, still reach this same store object.
    offerBoardServices(table, ComPtr<ISectorPackEnum>(store));
    // Kept so tests can read the user's boards directly; its root starts with one board, ABC,
    // holding kPufa.
    userPack = store->Add(qxcom::makeGuid("{00000001-0000-4000-8000-000000000000}"), kUserPackName, u"alice");
    userPack->Root->Add(u"ABC", {kPufa});
    // Two boards in the system pack: the first has kPufa and kPingan, the second has kMaotai; the
    // operation tests combine them.
    auto* system = store->Add(DEFAULT_QX50_PACK, u"青霄板块");
    system->Root->Add(u"银行", {kPufa, kPingan});
    system->Root->Add(u"白酒", {kMaotai});
  }
  ComPtr<IStkIDs> table = MakeStockTable();
  ComPtr<FakeSectorPackEnum> store{new FakeSectorPackEnum};
  // Not owned here; set in SetUp and read by the tests.
  FakeSectorPack* userPack = nullptr;
};

TEST_F(BoardDialogsTest, ThePickerGivesAPacksRootAndItsShownName) {
  ComPtr<Tqx2BrowseForBoard> picker(new Tqx2BrowseForBoard);
  OnNextDialog([](QDialog& dialog) {
    auto* tree = static_cast<TdlgBrowseForBoard&>(dialog).Tree();
    // Both packs are rows, and the user's pack is already the current row when the dialog opens.
    EXPECT_EQ(tree->model()->rowCount(), 2) << "the system pack is shown";
    EXPECT_EQ(tree->currentIndex().data().toString(), QStringLiteral("我的板块"));
  });
  VARIANT_BOOL picked = VARIANT_FALSE;
  // Execute runs the dialog modally; the handler above lets OnNextDialog accept it, so picked
  // comes back VARIANT_TRUE.
  ASSERT_EQ(S_OK, picker->Execute(&picked));
  EXPECT_EQ(picked, VARIANT_TRUE);
  ComPtr<ISector> sector;
  ASSERT_EQ(S_OK, picker->Get_Sector(sector.put()));
  // The pointer comparison shows the picker hands out the pack's own root sector object.
  EXPECT_EQ(sector.get(), static_cast<ISector*>(userPack->Root.get()));
  qxcom::WideString name;
  ASSERT_EQ(S_OK, picker->Get_SectorName(name.put()));
  EXPECT_EQ(name.view(), u"我的板块");

  // A second, rejected run on the same picker reports VARIANT_FALSE and drops the earlier pick:
  // Get_Sector still returns S_OK but yields null.
  OnNextDialog([](QDialog& dialog) { dialog.reject(); });
  ASSERT_EQ(S_OK, picker->Execute(&picked));
  EXPECT_EQ(picked, VARIANT_FALSE);
  ASSERT_EQ(S_OK, picker->Get_Sector(sector.put()));
  EXPECT_FALSE(sector);
}

TEST_F(BoardDialogsTest, ThePickerShowsNewPacksOnlyAfterRefresh) {
  ComPtr<Tqx2BrowseForBoard> picker(new Tqx2BrowseForBoard);
  VARIANT_BOOL picked = VARIANT_FALSE;
  std::vector<int> shown;
  // shown is captured by reference, so each run appends the row count of the dialog then open.
  const auto count = [&](QDialog& dialog) {
    shown.push_back(static_cast<TdlgBrowseForBoard&>(dialog).Tree()->model()->rowCount());
  };
  OnNextDialog(count);
  ASSERT_EQ(S_OK, picker->Execute(&picked));
  // Added after the first run; the second run still shows 2 rows and only the run after Refresh
  // shows 3, giving {2, 2, 3}.
  store->Add(qxcom::makeGuid("{00000002-0000-4000-8000-000000000000}"), u"新分类");
  OnNextDialog(count);
  ASSERT_EQ(S_OK, picker->Execute(&picked));
  ASSERT_EQ(S_OK, picker->Refresh());
  OnNextDialog(count);
  ASSERT_EQ(S_OK, picker->Execute(&picked));
  EXPECT_EQ(shown, (std::vector<int>{2, 2, 3}));
}

TEST_F(BoardDialogsTest, TheLocationPickerLeavesOutTheSystemPack) {
  TTaskSectorLoader loader;
  loader.Execute();
  TdlgBrowseForBoard picker;
  // Execute filled loader.Packs above; of the two packs only the user's pack becomes a row.
  picker.SetPacks(loader.Packs.get());
  ASSERT_EQ(picker.Tree()->model()->rowCount(), 1);
  EXPECT_EQ(picker.Tree()->model()->index(0, 0).data().toString(), QStringLiteral("我的板块"));
}

TEST_F(BoardDialogsTest, SavingANewBoardOverASameNamedOneAsksAndReplacesIt) {
  ComPtr<Tqx2CreateNewBoard> creator(new Tqx2CreateNewBoard);
  // "abc" differs from the existing "ABC" only in case, and the test shows it counts as the same
  // name: one question is asked and one board remains afterwards.
  ASSERT_EQ(S_OK, creator->Set_BoardName(qxcom::WideString(std::u16string_view(u"abc")).get()));
  VARIANT scalar;
  scalar.vt = VT_I4;
  scalar.lVal = kMaotai;
  // A plain VT_I4 is accepted with S_OK yet adds nothing; only the array below reaches the editor.
  ASSERT_EQ(S_OK, creator->AddStockIDs(scalar));
  VARIANT list;
  list.vt = VT_ARRAY | VT_I4;
  // Of these three IDs only kVanke and kPingan end up in the editor; 0x7F000001 is not kept.
  list.parray = qxcom::makeIntArray(std::vector<int32_t>{kVanke, kPingan, 0x7F000001});
  ASSERT_EQ(S_OK, creator->AddStockIDs(list));
  // Releases the SAFEARRAY made by makeIntArray once AddStockIDs has returned.
  VariantClear(&list);

  // Texts collects each message box's text; the label passed names the button that answers the
  // question.
  MessageBoxWatcher boxes(QStringLiteral("否(&N)"));
  OnNextDialog([](QDialog& dialog) {
    auto& edit = static_cast<TdlgEditBoard&>(dialog);
    // With no location given, a new board goes under the root of the user's pack, shown as a path.
    EXPECT_EQ(edit.LocationField()->text(), QStringLiteral("/我的板块/"));
    EXPECT_EQ(edit.StocksEditor()->CurrentStocks(), (TIntArray{kVanke, kPingan})) << "a scalar variant is ignored";
    edit.Save();
  });
  VARIANT_BOOL made = VARIANT_FALSE;
  ASSERT_EQ(S_OK, creator->Execute(&made));
  EXPECT_EQ(made, VARIANT_TRUE);
  // One box only: the question about the existing ABC.
  EXPECT_EQ(boxes.Texts.size(), 1) << "the question about the existing ABC";
  ASSERT_EQ(userPack->Root->Children.size(), 1u);
  EXPECT_EQ(userPack->Root->Children[0]->Name, u"abc");
  EXPECT_EQ(userPack->Root->Children[0]->Stocks, (std::vector<int32_t>{kVanke, kPingan}));
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName}) << "only the pack the board went into";
  ComPtr<ISector> board;
  ASSERT_EQ(S_OK, creator->Get_Board(board.put()));
  // Get_Board yields the very child object now stored in the user's pack.
  EXPECT_EQ(board.get(), static_cast<ISector*>(userPack->Root->Children[0].get()));
}

TEST_F(BoardDialogsTest, ExecuteWhileShownModelessAnswersFalseAtOnce) {
  ComPtr<Tqx2CreateNewBoard> creator(new Tqx2CreateNewBoard);
  // Show opens the creator modeless; Execute while it is shown returns S_OK at once with made set
  // to VARIANT_FALSE and opens no second dialog.
  ASSERT_EQ(S_OK, creator->Show());
  VARIANT_BOOL visible = VARIANT_FALSE, made = VARIANT_TRUE;
  ASSERT_EQ(S_OK, creator->Get_Visible(&visible));
  EXPECT_EQ(visible, VARIANT_TRUE);
  ASSERT_EQ(S_OK, creator->Execute(&made));
  EXPECT_EQ(made, VARIANT_FALSE);
  ASSERT_EQ(S_OK, creator->Close());
  EXPECT_TRUE(store->Saved.empty()) << "cancelled: nothing to save";
}

TEST_F(BoardDialogsTest, TheEditDialogAddsOrReplacesWithTheResult) {
  TTaskSectorLoader loader;
  loader.Execute();
  TdlgEditBoard dialog;
  dialog.SetPacks(loader.Packs.get());
  dialog.SetStockTable(table);
  // item(0)->child(0) is ABC in the user's pack; editing it puts its name in the title and
  // disables the name field.
  dialog.SetupEdit(SectorNodeOf(dialog.Operations()->TreeModel()->item(0)->child(0))->Sector);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("编辑板块——ABC"));
  EXPECT_FALSE(dialog.NameField()->isEnabled());
  // The first board of the system pack, holding kPufa and kPingan; the union of that board alone
  // is those two stocks.
  auto* banks = SectorNodeOf(dialog.Operations()->TreeModel()->item(1)->child(0));
  dialog.Operations()->Toggle(banks);
  dialog.Operations()->Run(TBoardOperation::Union);

  MessageBoxWatcher boxes(QStringLiteral("否(&N)"));
  // The editor held ABC's {kPufa}; adding the union {kPufa, kPingan} gives {kPufa, kPingan} with
  // no duplicate.
  dialog.AddResult();
  EXPECT_EQ(dialog.StocksEditor()->CurrentStocks(), (TIntArray{kPufa, kPingan}));
  dialog.ReplaceResult();
  EXPECT_EQ(boxes.Texts, QStringList{"确信要删除原有的股票吗？"});
  // Replacing asks first; afterwards Added lists kPingan only, the one stock not in ABC's saved
  // {kPufa}.
  EXPECT_EQ(dialog.StocksEditor()->Added(), TIntArray{kPingan});

  dialog.Save();
  EXPECT_EQ(userPack->Root->Children[0]->Stocks, (std::vector<int32_t>{kPufa, kPingan}));
  // Save writes the stocks to the board and clears the editor's modified flag.
  EXPECT_FALSE(dialog.StocksEditor()->Modified());
}

TEST_F(BoardDialogsTest, TheOperationWindowSavesItsResultAsANewBoardAndStartsEmptyAgain) {
  TdlgBoardOperation window;
  window.show();
  auto* panel = window.Operations();
  // Two rows: the user's pack and the system pack.
  ASSERT_EQ(panel->TreeModel()->rowCount(), 2);
  EXPECT_EQ(window.LocationField()->text(), QStringLiteral("/我的板块/"));
  // Save stays disabled until an operation has produced a result.
  EXPECT_FALSE(window.SaveButton()->isEnabled());
  panel->Toggle(SectorNodeOf(panel->TreeModel()->item(1)->child(0)));
  // Both system boards are toggled, so the union holds three stocks: kPufa, kPingan and kMaotai.
  panel->Toggle(SectorNodeOf(panel->TreeModel()->item(1)->child(1)));
  panel->Run(TBoardOperation::Union);
  EXPECT_TRUE(window.SaveButton()->isEnabled());

  MessageBoxWatcher boxes(QStringLiteral("否(&N)"));
  // The name field still holds the prompt, so Save asks for a name and stores nothing.
  window.Save();
  EXPECT_EQ(boxes.Texts, QStringList{"请输入板块名称。"});
  window.NameField()->setText(QStringLiteral("Abc"));
  // "Abc" matches ABC ignoring case, so two more boxes follow: the question about replacing and
  // the success report, three in all.
  window.Save();
  EXPECT_EQ(boxes.Texts.size(), 3) << "the question and the success";
  EXPECT_EQ(boxes.Texts.back(), QStringLiteral("板块“Abc”保存成功。"));
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName});
  ASSERT_EQ(userPack->Root->Children.size(), 1u);
  std::vector<int32_t> all{kPufa, kPingan, kMaotai};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(userPack->Root->Children[0]->Stocks, all) << "the union, ascending";
  // A successful save hides the window.
  EXPECT_FALSE(window.isVisible());

  // Shown again, the window has reset: an empty result, the prompt back in the name field and no
  // board selected.
  window.show();
  EXPECT_EQ(window.Operations()->ResultEditor()->StockCount(), 0);
  EXPECT_EQ(window.NameField()->text(), QStringLiteral("<输入板块名称>"));
  EXPECT_TRUE(window.Operations()->SelectedBoards().empty());
  window.close();
}

// Both windows that make a new board show the prompt in the name field; a
// name typed there replaces it, whether the field had the focus from the
// start or the user clicked into it first.
TEST_F(BoardDialogsTest, ANameTypedOverThePromptReplacesIt) {
  TTaskSectorLoader loader;
  loader.Execute();
  struct Window {
    std::unique_ptr<QDialog> Dialog;
    QLineEdit* Name;
  };
  // Each maker builds a fresh window; the edit dialog needs packs and the stock table before
  // showing, the operation window is built bare.
  const std::function<Window()> makers[] = {
      [&] {
        auto dialog = std::make_unique<TdlgEditBoard>();
        dialog->SetPacks(loader.Packs.get());
        dialog->SetStockTable(table);
        QLineEdit* name = dialog->NameField();
        return Window{std::move(dialog), name};
      },
      [] {
        auto window = std::make_unique<TdlgBoardOperation>();
        QLineEdit* name = window->NameField();
        return Window{std::move(window), name};
      },
  };
  // Four runs: each window once with the prompt focused on showing and once after a click.
  for (const auto& make : makers)
    for (const bool click : {false, true}) {
      Window window = make();
      window.Dialog->show();
      SCOPED_TRACE(window.Dialog->windowTitle().toStdString() + (click ? ", clicked into" : ", focused at showing"));
      // Focus and key clicks are checked only once the window is active, so they reach its
      // widgets.
      ASSERT_TRUE(QTest::qWaitForWindowActive(window.Dialog.get()));
      ASSERT_EQ(window.Name->text(), QStringLiteral("<输入板块名称>"));
      EXPECT_EQ(QApplication::focusWidget(), window.Name);
      if (click)
        QTest::mouseClick(window.Name, Qt::LeftButton, {}, QPoint(window.Name->width() - 4, window.Name->height() / 2));
      QTest::keyClicks(window.Name, "AI50");
      EXPECT_EQ(window.Name->text().toStdString(), "AI50");
      window.Dialog->close();
    }
}

TEST_F(BoardDialogsTest, TheOperationWindowClosesWithoutItsServices) {
  // With every host service removed, the window cannot work and closes itself after showing.
  host->Services.clear();
  TdlgBoardOperation window;
  window.show();
  // qWaitFor is bounded by the hang guard, so a window that stays open fails the test instead of
  // stalling it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, qxtest::kHangGuardMs));
}

// With every worker of the task manager busy, a new board's packs are loaded
// and the board is saved at once: neither waits for a worker.
TEST_F(BoardDialogsTest, ANewBoardIsLoadedAndSavedWhileEveryWorkerIsBusy) {
  qxtest::TestThreadTasks threads;
  // The ComPtr wraps the manager owned by threads; offering it makes the board code use this
  // manager.
  offer<Iqx2ThreadTaskManager>(IID_Iqx2ThreadTaskManager, ComPtr<TThreadTaskManager>(&threads.manager()));
  // Occupies all kWorkers workers for as long as busy lives.
  qxtest::BusyWorkers busy(threads.manager(), qxtest::TestThreadTasks::kWorkers);
  ComPtr<Tqx2CreateNewBoard> creator(new Tqx2CreateNewBoard);
  ASSERT_EQ(S_OK, creator->Set_BoardName(qxcom::WideString(std::u16string_view(u"新板块")).get()));
  OnNextDialog([](QDialog& dialog) { static_cast<TdlgEditBoard&>(dialog).Save(); });
  VARIANT_BOOL made = VARIANT_FALSE;
  ASSERT_EQ(S_OK, creator->Execute(&made));
  EXPECT_TRUE(busy.Held()) << "the load or the save waited for a worker";
  EXPECT_EQ(made, VARIANT_TRUE);
  // Two boards: ABC from SetUp and the new one appended after it.
  ASSERT_EQ(userPack->Root->Children.size(), 2u);
  EXPECT_EQ(userPack->Root->Children[1]->Name, u"新板块");
  EXPECT_EQ(store->Saved, std::vector<std::u16string>{kUserPackName});
}

// The board manager deletes itself on close. Whatever asks one of its boxes
// goes on with it when the box returns, also when it closed while the box
// asked: the box asks on above the main window, its answer is taken and
// saved, a box asked afterwards opens there too, and the manager goes once
// the caller has returned to the event loop.
TEST_F(BoardDialogsTest, TheManagersCallersGoOnWithItAfterItClosedWhileTheyAsked) {
  const ComPtr<TStocksIOFileManager> handlers(new TStocksIOFileManager);
  // Registering the text handler gives ExportCards a file format to offer.
  offer<Iqx2StocksIOManager>(IID_Iqx2StocksIOManager, handlers);
  handlers->Add(ComPtr<Iqx2StocksIOFile>(new TStocksIOFileText).get(), nullptr);
  QWidget main;
  main.resize(400, 300);
  main.show();
  // Boxes are given main as their top owner, which the checks below compare against.
  qxui::setBoxOwnerChoice(main, [&] { return &main; });
  QTemporaryDir folder;
  const QString exported = folder.filePath(QStringLiteral("abc.txt"));
  // A QPointer, because the manager deletes itself on close and this pointer must then read as
  // null.
  QPointer<TdlgBoardBrowser> browser;
  // Export and delete act on the current card, so each of those cases selects the first card
  // before asking.
  const auto selectCard = [&] { browser->Cards()->setCurrentIndex(browser->CardModel()->index(0, 0)); };
  const auto boards = [&] {
    QStringList names;
    for (const auto& board : userPack->Root->Children) names << QString::fromStdU16String(board->Name);
    return names;
  };
  // The box that tells how the export went, after the file dialog.
  QWidget* toldOver = nullptr;
  QTimer told;
  // Polls the active modal widget every 5 ms and ignores anything but the export outcome box, such
  // as the file dialog still closing; it records the box's parent and closes it.
  QObject::connect(&told, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->text().startsWith(QStringLiteral("板块股票保存到"))) return;
    told.stop();
    toldOver = box->parentWidget();
    box->close();
  });
  // Started inside Answer, before the file dialog is accepted, so polling runs while the outcome
  // box's modal loop is active.
  const auto thenTell = [&] { told.start(5); };
  const struct {
    const char* Name;
    std::function<void()> Ask;
    std::function<void(QWidget* Box)> Answer;
    QStringList Boards;  // the user's boards afterwards
    bool Saves;          // the user's pack is saved
  } cases[] = {
      {"adding a board",
       [&] { browser->AddBoard(); },
       [](QWidget* Box) {
         auto* input = qobject_cast<QInputDialog*>(Box);
         ASSERT_TRUE(input);
         input->setTextValue(QStringLiteral("新板块"));
         input->accept();
       },
       {"ABC", "新板块"},
       true},
      {"a board made with the dialog",
       [&] { browser->CreateBoard(); },
       [](QWidget* Box) {
         auto* dialog = dynamic_cast<TdlgEditBoard*>(Box);
         ASSERT_TRUE(dialog);
         dialog->NameField()->setText(QStringLiteral("新建一"));
         // setText alone does not emit textEdited.
         emit dialog->NameField()->textEdited(dialog->NameField()->text());  // as typing does
         dialog->StocksEditor()->AddStock(kPufa, false);
         dialog->Save();
       },
       {"ABC", "新板块", "新建一"},
       true},
      {"exporting a board",
       [&] {
         selectCard();
         browser->ExportCards();
       },
       [&](QWidget* Box) {
         auto* files = qobject_cast<QFileDialog*>(Box);
         ASSERT_TRUE(files);
         files->selectFile(exported);
         thenTell();
         static_cast<QDialog*>(files)->accept();
       },
       {"ABC", "新板块", "新建一"},
       false},
      {"deleting a board",
       [&] {
         selectCard();
         browser->DeleteCards();
       },
       [](QWidget* Box) {
         // Confirms the deletion by clicking the button with this label.
         for (QAbstractButton* button : qobject_cast<QMessageBox*>(Box)->buttons())
           if (button->text() == QStringLiteral("是(&Y)")) button->click();
       },
       {"新板块", "新建一"},
       true},
  };
  // The cases run in order on one store, so each expected board list builds on the last: add gives
  // 新板块, the dialog adds 新建一, export changes nothing and saves nothing, delete removes the first
  // card, ABC.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh manager each case, since the previous one deleted itself on close.
    browser = new TdlgBoardBrowser;
    ASSERT_TRUE(browser->LoadPacks(false));
    browser->show();
    // Cleared so each case's Saves expectation covers only its own writes.
    store->Saved.clear();
    const qxtest::BoxAfterItsOwner seen = qxtest::askWhileItsOwnerGoes(
        QPointer<QWidget>(browser), {.Ask = c.Ask, .Reach = {}, .End = [&] { browser->close(); }, .Answer = c.Answer});
    EXPECT_TRUE(seen.OwnerWent);
    EXPECT_TRUE(seen.AsksOn);
    EXPECT_EQ(seen.TopOwner, &main);
    EXPECT_TRUE(seen.OwnerLastedTheAsk) << "the caller went on with the manager";
    EXPECT_TRUE(seen.OwnerFreed);
    EXPECT_EQ(boards(), c.Boards);
    EXPECT_EQ(store->Saved, c.Saves ? std::vector<std::u16string>{kUserPackName} : std::vector<std::u16string>{});
  }
  // The export case wrote the file even though its manager had closed.
  EXPECT_TRUE(QFile::exists(exported));
  EXPECT_EQ(toldOver, &main) << "the outcome was told above the main window, not over the closed manager";
  // Undoes setBoxOwnerChoice before main goes out of scope.
  qxui::endBoxOwnerChoice(main);
}

}  // namespace
