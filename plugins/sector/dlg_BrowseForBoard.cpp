/*
 * Implements the board picker dialog and the Iqx2BrowseForBoard object around it. The dialog shows
 * only a pack list handed to SetPacks. Pick runs it modally and records the current tree node,
 * which the Chosen accessors read. The object builds its window on first use and loads the packs
 * once with a TTaskSectorLoader, keeping them until Refresh drops them. It passes the recursion
 * check box properties straight to the window, and each method runs its body through safeCall to
 * get its HRESULT.
 */
#include "plugins/sector/dlg_BrowseForBoard.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

// ---- TdlgBrowseForBoard ----

TdlgBrowseForBoard::TdlgBrowseForBoard(QWidget* Parent)
    : QDialog(Parent),
      lblState(new QLabel(QStringLiteral("选择板块"), this)),
      tvBoards(new QTreeView(this)),
      Model(new QStandardItemModel(this)),
      cbRecursion(new QCheckBox(QStringLiteral("包含子板块(&R)"), this)) {
  setWindowTitle(QStringLiteral("浏览板块树"));
  resize(300, 380);
  tvBoards->setModel(Model);
  tvBoards->setHeaderHidden(true);
  tvBoards->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvBoards->setIconSize({16, 16});
  tvBoards->setStyleSheet(QStringLiteral("QTreeView::item { height: 18px; }"));
  // Activating a node ends the dialog as OK, so Pick takes that node as the choice.
  connect(tvBoards, &QTreeView::activated, this, &QDialog::accept);
  // The check box stays hidden until Set_RecursionVisible shows it.
  cbRecursion->hide();

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblState);
  layout->addWidget(tvBoards, 1);
  layout->addWidget(cbRecursion);
  layout->addWidget(buttons);
}

void TdlgBrowseForBoard::SetPacks(TSectorPacks* Value) {
  // Passing the same list returns early and keeps the tree, its expansion and its selection as
  // they were.
  if (Value == Packs) return;
  Packs = Value;
  Chosen = nullptr;
  Model->clear();
  if (!Packs) return;
  Packs->FillTree(*Model);
  // removeRow(row--) steps back so the row that moves up is checked too. For example, removing row
  // 0 of 3 leaves 2 rows, and the new row 0 is tested next.
  if (!IncludeSystemPack && Packs->SystemPack)
    for (int row = 0; row < Model->rowCount(); ++row)
      if (SectorNodeOf(Model->item(row))->PackItem == Packs->SystemPack) Model->removeRow(row--);
  // Only the top-level pack nodes are expanded.
  for (int row = 0; row < Model->rowCount(); ++row) tvBoards->expand(Model->index(row, 0));
  if (Model->rowCount() > 0) tvBoards->setCurrentIndex(Model->index(0, 0));
}

void TdlgBrowseForBoard::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Without packs the dialog rejects itself once the event loop runs.
  if (!Packs) QTimer::singleShot(0, this, &QDialog::reject);
}

bool TdlgBrowseForBoard::Pick() {
  Chosen = nullptr;
  if (!Packs) return false;
  if (exec() != QDialog::Accepted) return false;
  // The choice is whatever node is current when the dialog ends with OK, by button or by
  // activation.
  Chosen = SectorNodeOf(Model->itemFromIndex(tvBoards->currentIndex()));
  return Chosen != nullptr;
}

// -1 when nothing was chosen or no packs are set.
int TdlgBrowseForBoard::ChosenPackIndex() const { return Chosen && Packs ? Packs->IndexOf(Chosen->PackItem) : -1; }

qxcom::ComPtr<ISector> TdlgBrowseForBoard::ChosenSector() const { return Chosen ? Chosen->Sector : nullptr; }

QString TdlgBrowseForBoard::ChosenText() const { return Chosen ? Chosen->text() : QString(); }

// ---- Tqx2BrowseForBoard ----

Tqx2BrowseForBoard::Tqx2BrowseForBoard() = default;
Tqx2BrowseForBoard::~Tqx2BrowseForBoard() = default;

TdlgBrowseForBoard& Tqx2BrowseForBoard::Window() {
  // Made without a parent; this object owns it.
  if (!Dialog) Dialog = std::make_unique<TdlgBrowseForBoard>();
  return *Dialog;
}

HRESULT Tqx2BrowseForBoard::Get_UserData(IUnknown** Result) {
  return safeCall([&] { *Result = qxcom::ComPtr<IUnknown>(UserData).detach(); });
}

HRESULT Tqx2BrowseForBoard::Set_UserData(IUnknown* Value) {
  return safeCall([&] { UserData = qxcom::ComPtr<IUnknown>(Value); });
}

HRESULT Tqx2BrowseForBoard::Refresh() {
  return safeCall([&] {
    if (Dialog) Dialog->SetPacks(nullptr);
    // With the packs dropped, the next Execute loads them again. The window is detached first so
    // it never points at the freed list.
    Packs.reset();
  });
}

// Accepted and ignored; the packs always come from the loader.
HRESULT Tqx2BrowseForBoard::AddSectorPack(IUnknown*) { return S_OK; }

HRESULT Tqx2BrowseForBoard::Execute(VARIANT_BOOL* Result) {
  return safeCall([&] {
    *Result = VARIANT_FALSE;
    Sector.reset();
    SectorName.clear();
    auto& window = Window();
    if (!Packs) {
      TTaskSectorLoader loader;
      loader.Execute();
      window.SetPacks(nullptr);
      Packs = std::move(loader.Packs);
    }
    // Set before SetPacks because filling the tree is where the system pack gets filtered out.
    window.IncludeSystemPack = true;
    window.SetPacks(Packs.get());
    if (!window.Pick()) return;
    Sector = window.ChosenSector();
    SectorName = window.ChosenText();
    *Result = Sector ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

HRESULT Tqx2BrowseForBoard::Get_Sector(ISector** Result) {
  return safeCall([&] { *Result = qxcom::ComPtr<ISector>(Sector).detach(); });
}

HRESULT Tqx2BrowseForBoard::Get_RecursionVisible(VARIANT_BOOL* Result) {
  // isVisibleTo the window gives the visibility that was set even while the window itself is
  // hidden.
  return safeCall([&] { *Result = Window().Recursion()->isVisibleTo(&Window()) ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT Tqx2BrowseForBoard::Set_RecursionVisible(VARIANT_BOOL Value) {
  return safeCall([&] { Window().Recursion()->setVisible(Value != VARIANT_FALSE); });
}

HRESULT Tqx2BrowseForBoard::Get_Recursion(VARIANT_BOOL* Result) {
  return safeCall([&] { *Result = Window().Recursion()->isChecked() ? VARIANT_TRUE : VARIANT_FALSE; });
}

HRESULT Tqx2BrowseForBoard::Set_Recursion(VARIANT_BOOL Value) {
  return safeCall([&] { Window().Recursion()->setChecked(Value != VARIANT_FALSE); });
}

HRESULT Tqx2BrowseForBoard::Get_RecursionCaption(BSTR* Result) {
  return safeCall([&] { *Result = qxcom::WideString(Window().Recursion()->text().toStdU16String()).detach(); });
}

HRESULT Tqx2BrowseForBoard::Set_RecursionCaption(BSTR Value) {
  return safeCall([&] {
    // A null BSTR gives an empty caption, since SysStringLen returns zero for it.
    Window().Recursion()->setText(QString::fromStdU16String(std::u16string(Value ? Value : u"", SysStringLen(Value))));
  });
}

// The reserved properties always read false and ignore writes.
HRESULT Tqx2BrowseForBoard::Get_Reserved1(VARIANT_BOOL* Result) { return *Result = VARIANT_FALSE, S_OK; }
HRESULT Tqx2BrowseForBoard::Set_Reserved1(VARIANT_BOOL) { return S_OK; }
HRESULT Tqx2BrowseForBoard::Get_Reserved2(VARIANT_BOOL* Result) { return *Result = VARIANT_FALSE, S_OK; }
HRESULT Tqx2BrowseForBoard::Set_Reserved2(VARIANT_BOOL) { return S_OK; }

HRESULT Tqx2BrowseForBoard::Get_SectorName(BSTR* Result) {
  return safeCall([&] { *Result = qxcom::WideString(SectorName.toStdU16String()).detach(); });
}
