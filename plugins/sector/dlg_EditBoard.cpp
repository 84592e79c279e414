/*
 * Builds the dialog that creates a new board or edits an existing one, and the Iqx2CreateNewBoard
 * object that drives that dialog for other callers. TdlgEditBoard holds the name field, the
 * location of a new board, a stocks editor and a hidden set-operation panel. SetupNew or SetupEdit
 * decide which of these can be edited. Save either makes the board under Location through
 * MakeBoardUnder or writes the editor's added and removed stocks into the existing board.
 * Tqx2CreateNewBoard makes the dialog on first need in Window() with packs from a
 * TTaskSectorLoader; when the dialog finishes, it saves the modified packs, keeps the board and
 * drops both the dialog and the loader.
 */
#include "plugins/sector/dlg_EditBoard.h"

#include "platform/ui/dialogs.h"
#include "plugins/sector/dlg_BrowseForBoard.h"
#include "qx2base/objects/un_qx2Task.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The dialog height while the operations panel is open.
constexpr int kOpenHeight = 508;
// Added to the button bar's hinted height to give the closed height; a bar hinted at 30 px gives a
// 358 px dialog.
constexpr int kClosedExtra = 328;

}  // namespace

// ---- TdlgEditBoard ----

TdlgEditBoard::TdlgEditBoard(QWidget* Parent)
    : QDialog(Parent),
      txtedtName(new TBoardNameEdit(this)),
      btnEdtPos(new QLineEdit(this)),
      btnBrowse(new QToolButton(this)),
      Editor(new TfrmStocksEditor(this)),
      Panel(new TfrmBoardOperations(this)),
      btnOperations(new QPushButton(this)),
      cbStayOnTop(new QCheckBox(QStringLiteral("总在最前(&T)"), this)),
      btnSave(new QPushButton(QStringLiteral("保存(&S)"), this)),
      ButtonBar(new QWidget(this)) {
  // This is only a starting size; the height is set to the closed height once the layout exists.
  resize(640, kOpenHeight);
  btnEdtPos->setReadOnly(true);
  btnBrowse->setText(QStringLiteral("..."));
  connect(btnBrowse, &QToolButton::clicked, this, &TdlgEditBoard::BrowseLocation);
  // Only textEdited marks the name as changed, because Qt does not emit it for setText. So loading
  // a name in SetupEdit or showing the prompt leaves NameChanged false and Save disabled.
  connect(txtedtName, &QLineEdit::textEdited, this, [this] {
    NameChanged = true;
    EnableSave();
  });
  // Every change in the editor enables Save; the flag the editor passes is ignored here.
  Editor->OnChange = [this](int) { EnableSave(); };
  // The links go in before the stretch of the result caption bar, so they appear as 添加 then 替换.
  Panel->AddResultLink(QStringLiteral("添加"), [this] { AddResult(); });
  Panel->AddResultLink(QStringLiteral("替换"), [this] { ReplaceResult(); });

  auto* location = new QHBoxLayout;
  location->addWidget(btnEdtPos, 1);
  location->addWidget(btnBrowse);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("板块名称："), txtedtName);
  fields->addRow(QStringLiteral("板块位置："), location);

  auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), ButtonBar);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnSave, &QPushButton::clicked, this, &TdlgEditBoard::Save);
  connect(btnOperations, &QPushButton::clicked, this, &TdlgEditBoard::ToggleOperations);
  // Changing a window flag hides a visible widget in Qt, so show() brings the dialog back with the
  // new flag.
  connect(cbStayOnTop, &QCheckBox::toggled, this, [this](bool on) {
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    show();
  });
  btnSave->setParent(ButtonBar);
  btnOperations->setParent(ButtonBar);
  cbStayOnTop->setParent(ButtonBar);
  auto* buttons = new QHBoxLayout(ButtonBar);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(btnOperations);
  buttons->addWidget(cbStayOnTop);
  buttons->addStretch(1);
  buttons->addWidget(btnSave);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(Editor, 3);
  layout->addWidget(ButtonBar);
  layout->addWidget(Panel, 2);
  // The panel starts hidden, so OperationsOpen() is false and the button shows the closed arrow.
  Panel->hide();
  btnOperations->setText(QStringLiteral("板块运算↓"));
  // The height is now based on the button bar's real size hint, because the panel is closed.
  resize(width(), ButtonBar->sizeHint().height() + kClosedExtra);
  // The dialog starts in new-board state: no Board, the name prompt showing and Save disabled.
  SetupNew();
}

void TdlgEditBoard::SetPacks(TSectorPacks* Value) {
  // Passing the same packs again does nothing, because refilling would untick every board in the
  // panel.
  if (Value == Packs) return;
  Packs = Value;
  // false opens only the top-level pack rows of the tree.
  Panel->SetPacks(Packs, false);
}

void TdlgEditBoard::SetStockTable(qxcom::ComPtr<IStkIDs> Table) {
  StockTable = Table;
  Editor->SetStockTable(Table);
  Panel->SetStockTable(Table);
}

void TdlgEditBoard::SetupNew() {
  // With Board empty, Save creates a board instead of updating one.
  Board.reset();
  setWindowTitle(QStringLiteral("新建板块"));
  Editor->LoadStocks({});
  // The prompt counts as text, but NameChanged stays false, so Save still asks for a name while
  // the prompt is showing.
  txtedtName->ShowPrompt();
  txtedtName->setEnabled(true);
  NameChanged = false;
  btnEdtPos->setEnabled(true);
  btnBrowse->setEnabled(true);
  btnSave->setEnabled(false);
}

void TdlgEditBoard::SetupEdit(qxcom::ComPtr<ISector> Value) {
  // A null board falls back to the new-board state.
  if (!Value) return SetupNew();
  Board = Value;
  const QString name = QString::fromStdU16String(SectorName(*Board));
  setWindowTitle(QStringLiteral("编辑板块——") + name);
  txtedtName->setText(name);
  TStkIDArray stocks;
  GetSectorStocks(Board.get(), &stocks, true);
  // LoadStocks drops duplicates and IDs unknown to the stock table, so the editor's baseline is
  // what it can show.
  Editor->LoadStocks(stocks);
  NameChanged = false;
  // An existing board keeps its place and name, so the location and name fields are disabled.
  btnEdtPos->setEnabled(false);
  btnBrowse->setEnabled(false);
  txtedtName->setEnabled(false);
  btnSave->setEnabled(false);
}

void TdlgEditBoard::SetLocation(int PackIndex, qxcom::ComPtr<ISector> Sector) {
  LocationPack = PackIndex;
  Location = std::move(Sector);
  // The path is empty when the packs or the sector are missing or the pack index is negative.
  btnEdtPos->setText(Packs && Location && PackIndex >= 0 ? LocationPath(*Packs->Item(PackIndex), *Location)
                                                         : QString());
}

void TdlgEditBoard::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The close is posted through a zero timer so that it runs after the show has finished.
  if (!Packs || !StockTable) {
    QTimer::singleShot(0, this, &QWidget::close);
    return;
  }
  // Each showing starts with the operations panel closed.
  if (OperationsOpen()) ToggleOperations();
  // The default location is the root board of the first pack that is not a system pack. If every
  // pack is a system pack, Location stays null and Save refuses.
  if (!Location)
    for (int i = 0; i < Packs->Count(); ++i)
      if (!Packs->Item(i)->IsSystemPack) {
        SetLocation(i, Packs->Item(i)->RootSector);
        break;
      }
}

bool TdlgEditBoard::OperationsOpen() const { return !Panel->isHidden(); }

void TdlgEditBoard::ToggleOperations() {
  const bool open = !OperationsOpen();
  Panel->setVisible(open);
  btnOperations->setText(open ? QStringLiteral("板块运算↑") : QStringLiteral("板块运算↓"));
  // The open height is fixed; the closed height follows the button bar, as in the constructor.
  resize(width(), open ? kOpenHeight : ButtonBar->sizeHint().height() + kClosedExtra);
}

// Only SetupNew, SetupEdit and Save disable the button again.
void TdlgEditBoard::EnableSave() { btnSave->setEnabled(true); }

void TdlgEditBoard::AddResult() {
  auto* result = Panel->ResultEditor();
  // AddStocks returns only the count of stocks new to the editor, so 0 means every stock in the
  // result was already there.
  if (result->StockCount() == 0) return ShowBoardInformation(this, QStringLiteral("板块运算结果不包含股票。"));
  if (Editor->AddStocks(result->CurrentStocks()) == 0)
    ShowBoardInformation(this,
                         QStringLiteral("板块运算结果中的股票已经都包含在当前板块中了，本次操作没有添加新股票。"));
}

void TdlgEditBoard::ReplaceResult() {
  auto* result = Panel->ResultEditor();
  if (result->StockCount() == 0) return ShowBoardInformation(this, QStringLiteral("板块运算结果不包含股票。"));
  // The question is asked only when there are stocks to lose.
  if (Editor->StockCount() > 0 &&
      qxui::messageBox(this, QStringLiteral("确信要删除原有的股票吗？"), qxui::applicationTitle(),
                       qxui::MB_YESNO | qxui::MB_ICONQUESTION) != qxui::IDYES)
    return;
  Editor->ClearCommand();
  Editor->AddStocks(result->CurrentStocks());
}

void TdlgEditBoard::BrowseLocation() {
  TdlgBrowseForBoard picker(this);
  picker.StateLabel()->setText(QStringLiteral("选择新建板块位置"));
  picker.SetPacks(Packs);
  // A cancelled pick keeps the previous location.
  if (picker.Pick()) SetLocation(picker.ChosenPackIndex(), picker.ChosenSector());
}

void TdlgEditBoard::Save() {
  // Nothing to write, so the dialog closes rather than accepts; a dialog run with exec() then does
  // not report Accepted.
  if (!NameChanged && !Editor->Modified()) return void(close());
  const QString name = txtedtName->text();
  if (name.isEmpty()) {
    ShowBoardInformation(this, QStringLiteral("板块名称不能为空，请输入板块名称。"));
    return txtedtName->setFocus();
  }
  if (!Board) {
    // A new board whose name was never typed may still hold the prompt.
    if (!NameChanged) {
      ShowBoardInformation(this, QStringLiteral("请输入板块名称。"));
      return txtedtName->setFocus();
    }
    if (!Location) {
      ShowBoardInformation(this, QStringLiteral("没有设置板块保存的位置，不能保存板块。"));
      return btnEdtPos->setFocus();
    }
    // MakeBoardUnder returns null when the user answers Yes or Cancel about a name that exists
    // already, so the focus goes back to the name.
    Board = MakeBoardUnder(this, *Location, name, Editor->CurrentStocks());
    if (!Board) return txtedtName->setFocus();
  } else {
    // The edit is written as a diff. With a baseline of {1,2} and current stocks {2,3}, stock 3 is
    // added and stock 1 is removed.
    if (Editor->Modified()) {
      qxcom::check(Board->Reserved16(qxcom::newGuid()));
      for (const auto id : Editor->Added()) qxcom::check(Board->AddStock(id));
      for (const auto id : Editor->Removed()) RemoveSectorStock(Board.get(), id);
    }
    // The rename runs only when the name was typed or set through Set_BoardName.
    if (NameChanged) qxcom::check(Board->Set_Name(qxcom::WideString(name.toStdU16String()).get()));
  }
  NameChanged = false;
  // A copy of the current stocks is reloaded and becomes the new baseline, so Modified() turns
  // false and Added/Removed turn empty. The copy is made before LoadStocks clears the editor's
  // lists.
  Editor->LoadStocks(TIntArray(Editor->CurrentStocks()));
  btnSave->setEnabled(false);
  // accept() makes exec() return Accepted, which Execute needs to report a board.
  if (isModal())
    accept();
  else
    close();
}

// ---- Tqx2CreateNewBoard ----

Tqx2CreateNewBoard::Tqx2CreateNewBoard() = default;

// The dialog is disconnected first so that none of its signals reaches this object while it is
// being destroyed.
Tqx2CreateNewBoard::~Tqx2CreateNewBoard() {
  if (Dialog) {
    Dialog->disconnect();
    delete Dialog.data();
  }
}

TdlgEditBoard& Tqx2CreateNewBoard::Window() {
  // The dialog is made on first need; the loader runs before the dialog gets its packs and stock
  // table.
  if (!Dialog) {
    Loader = std::make_unique<TTaskSectorLoader>();
    Loader->Execute();
    Dialog = new TdlgEditBoard;
    // finished fires on accept, reject and close alike, so DialogClosed handles every way the
    // dialog ends.
    QObject::connect(Dialog.data(), &QDialog::finished, [this] { DialogClosed(); });
    Dialog->SetPacks(Loader->Packs.get());
    Dialog->SetStockTable(Loader->StockTable);
    Dialog->SetupNew();
  }
  return *Dialog;
}

void Tqx2CreateNewBoard::SavePacks() {
  // Only packs flagged Modified are written, and each flag is cleared once its pack is saved.
  for (int i = 0; i < Loader->Packs->Count(); ++i) {
    auto* item = Loader->Packs->Item(i);
    if (!item->Modified) continue;
    qxcom::check(Loader->Packs->PackEnum->SavePack(item->Pack.get()));
    item->Modified = false;
  }
}

void Tqx2CreateNewBoard::DialogClosed() {
  auto* dialog = Dialog.data();
  // The pack is marked only when a board exists and the location came from a known pack.
  if (dialog->Board && dialog->LocationPack >= 0) {
    Loader->Packs->Item(dialog->LocationPack)->Modified = true;
    const qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
        0, [this](Tqx2baseTask*) { SavePacks(); }, nullptr, false));
    // If the plug-in host accepts the task, this waits for it; otherwise the packs are saved on
    // this thread.
    if (PluginMain->SubmitTask(task.get(), 0))
      task->RunNowOrWait();
    else
      SavePacks();
  }
  // The board is kept before the dialog is dropped. deleteLater is used because this runs inside
  // the dialog's own finished signal.
  Board = dialog->Board;
  Dialog = nullptr;
  dialog->disconnect();
  dialog->deleteLater();
  // Dropping the loader means the next Window() loads fresh packs.
  Loader.reset();
}

HRESULT Tqx2CreateNewBoard::Get_BoardName(BSTR* Result) {
  // Reading the name creates the dialog if it does not exist yet.
  return safeCall([&] { *Result = qxcom::WideString(Window().NameField()->text().toStdU16String()).detach(); });
}

HRESULT Tqx2CreateNewBoard::Set_BoardName(BSTR Value) {
  return safeCall([&] {
    auto& window = Window();
    // A null BSTR gives an empty name. Unlike typing, this path sets NameChanged and enables Save
    // directly.
    window.NameField()->setText(QString::fromStdU16String(std::u16string(Value ? Value : u"", SysStringLen(Value))));
    window.NameChanged = true;
    window.SaveButton()->setEnabled(true);
  });
}

HRESULT Tqx2CreateNewBoard::ClearStocks() {
  // LoadStocks({}) empties the baseline as well, so the stocks cleared here are not reported as
  // removed.
  return safeCall([&] { Window().StocksEditor()->LoadStocks({}); });
}

HRESULT Tqx2CreateNewBoard::AppendStock(int32_t StockID) {
  // An ID unknown to the stock table is ignored; focusing selects the card and scrolls to it.
  return safeCall([&] { Window().StocksEditor()->AddStock(StockID, true); });
}

HRESULT Tqx2CreateNewBoard::Execute(VARIANT_BOOL* Result) {
  return safeCall([&] {
    *Result = VARIANT_FALSE;
    // The result of an earlier run is dropped so a failed run reports no board.
    Board.reset();
    auto& window = Window();
    // A dialog already shown modelessly through Show is not run again, and the result stays false.
    if (window.isVisible()) return;
    // Board is filled by DialogClosed, which runs on finished before exec() returns.
    if (window.exec() != QDialog::Accepted) return;
    *Result = Board ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT Tqx2CreateNewBoard::Get_Board(ISector** Result) {
  // The caller receives its own reference; it is null when no board was saved.
  return safeCall([&] { *Result = qxcom::ComPtr<ISector>(Board).detach(); });
}

HRESULT Tqx2CreateNewBoard::Show() {
  return safeCall([&] { Window().show(); });
}

HRESULT Tqx2CreateNewBoard::Close() {
  return safeCall([&] { Window().close(); });
}

HRESULT Tqx2CreateNewBoard::Get_Visible(VARIANT_BOOL* Result) {
  return safeCall([&] { *Result = Window().isVisible() ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT Tqx2CreateNewBoard::Set_Visible(VARIANT_BOOL Value) { return Value ? Show() : Close(); }

HRESULT Tqx2CreateNewBoard::AddStockIDs(VARIANT IDs) {
  return safeCall([&] {
    auto& window = Window();
    // Variants that are not arrays are ignored, though the dialog has been created by then.
    if (!(IDs.vt & VT_ARRAY)) return;
    window.StocksEditor()->AddStocks(qxcom::intArray(IDs.parray));
  });
}
