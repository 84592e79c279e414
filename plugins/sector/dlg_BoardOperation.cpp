/*
 * Implements the board operation dialog and the single window the plug-in makes on first use and
 * frees when asked. Each showing disables Save and calls Reload. Reload fetches the stock table
 * and the pack enumerator, rebuilds the pack list, defaults the location to the first non-system
 * pack's root and empties the result editor. The operations panel reporting a result, or any edit
 * of the name, enables Save. Save checks the name and location, makes the board under the
 * location, saves only that pack and then ends the dialog.
 */
#include "plugins/sector/dlg_BoardOperation.h"

#include "platform/ui/dialogs.h"
#include "plugins/sector/dlg_BrowseForBoard.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The shared window; the destructor clears it, so BoardOperationWindow builds a fresh one after it
// is deleted.
TdlgBoardOperation* TheWindow = nullptr;

}  // namespace

TdlgBoardOperation& BoardOperationWindow() {
  if (!TheWindow) TheWindow = new TdlgBoardOperation;
  return *TheWindow;
}

void FreeBoardOperationWindow() { delete TheWindow; }

TdlgBoardOperation::TdlgBoardOperation(QWidget* Parent)
    : QDialog(Parent),
      txtName(new TBoardNameEdit(this)),
      txtLocation(new QLineEdit(this)),
      btnBrowse(new QToolButton(this)),
      Panel(new TfrmBoardOperations(this)),
      btnSave(new QPushButton(QStringLiteral("保存(&S)"), this)) {
  setWindowTitle(QStringLiteral("板块运算"));
  resize(720, 480);
  txtLocation->setReadOnly(true);
  btnBrowse->setText(QStringLiteral("..."));
  connect(btnBrowse, &QToolButton::clicked, this, &TdlgBoardOperation::BrowseLocation);
  connect(txtName, &QLineEdit::textEdited, this, [this] { btnSave->setEnabled(true); });
  connect(btnSave, &QPushButton::clicked, this, &TdlgBoardOperation::Save);
  Panel->OnResult = [this] { btnSave->setEnabled(true); };

  auto* location = new QHBoxLayout;
  location->addWidget(txtLocation, 1);
  location->addWidget(btnBrowse);
  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("名称："), txtName);
  fields->addRow(QStringLiteral("板块位置："), location);

  auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnSave);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(Panel, 1);
  layout->addLayout(buttons);
}

TdlgBoardOperation::~TdlgBoardOperation() {
  // Clearing the pointer keeps BoardOperationWindow from handing out a deleted window.
  if (TheWindow == this) TheWindow = nullptr;
  // PackList is freed before the base destructor deletes the child panel, so the panel lets go of
  // the list first.
  Panel->SetPacks(nullptr, false);
}

void TdlgBoardOperation::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  btnSave->setEnabled(false);
  // The close is queued rather than done inside the show event, so the window shows and then
  // closes at once.
  if (!Reload()) QTimer::singleShot(0, this, &QWidget::close);
}

bool TdlgBoardOperation::Reload() {
  // A stock table or pack enumerator set on the public fields is used before the plug-in's
  // service.
  auto table = StockTable ? StockTable : PluginMain->QueryService<IStkIDs>(IID_IStkIDs);
  if (!table) {
    PluginMain->Log("板块运算：IStkIDs 创建失败");
    return false;
  }
  Panel->SetStockTable(table);
  auto packEnum = PackEnum ? PackEnum : PluginMain->QueryService<ISectorPackEnum>(IID_ISectorPackEnum);
  if (!packEnum) {
    PluginMain->Log("板块运算：IID_ISectorPackEnum 创建失败");
    return false;
  }
  // The old location belongs to the list about to be replaced, and the panel is detached before
  // that list is freed.
  Location.reset();
  packEnum->Open(SystemPackID, "");
  packEnum->Open(UserPackID, "");
  Panel->SetPacks(nullptr, false);
  PackList = std::make_unique<TSectorPacks>();
  PackList->Load(packEnum);
  // With no user pack, Location stays null and Save refuses with its message.
  for (int i = 0; i < PackList->Count(); ++i)
    if (!PackList->Item(i)->IsSystemPack) {
      SetLocation(i, PackList->Item(i)->RootSector);
      break;
    }
  Panel->SetPacks(PackList.get(), true);
  txtName->ShowPrompt();
  Panel->ResultEditor()->LoadStocks({});
  txtName->setFocus();
  return true;
}

void TdlgBoardOperation::SetLocation(int PackIndex, qxcom::ComPtr<ISector> Sector) {
  LocationPack = PackIndex;
  Location = std::move(Sector);
  txtLocation->setText(Location ? LocationPath(*PackList->Item(PackIndex), *Location) : QString());
}

void TdlgBoardOperation::BrowseLocation() {
  TdlgBrowseForBoard picker(this);
  picker.StateLabel()->setText(QStringLiteral("选择新建板块位置"));
  picker.SetPacks(PackList.get());
  // Cancelling the picker leaves the current location unchanged.
  if (picker.Pick()) SetLocation(picker.ChosenPackIndex(), picker.ChosenSector());
}

void TdlgBoardOperation::Save() {
  const QString name = txtName->text();
  const auto refuse = [this](const QString& text, QWidget* focus) {
    ShowBoardInformation(this, text);
    focus->setFocus();
  };
  // The checks run in order: empty name, prompt still showing, no location. Each shows its message
  // and puts the focus back on the field at fault.
  if (name.isEmpty()) return refuse(QStringLiteral("板块名称不能为空，请输入板块名称。"), txtName);
  if (txtName->ShowsPrompt()) return refuse(QStringLiteral("请输入板块名称。"), txtName);
  if (!Location) return refuse(QStringLiteral("没有设置板块保存的位置，不能保存板块。"), txtLocation);
  auto* result = Panel->ResultEditor();
  // On failure the dialog stays open with the focus on the name.
  if (!MakeBoardUnder(this, *Location, name, result->CurrentStocks())) return txtName->setFocus();
  auto* pack = PackList->Item(LocationPack);
  qxcom::check(PackList->PackEnum->SavePack(pack->Pack.get()));
  pack->Modified = false;
  ShowBoardInformation(this, QStringLiteral("板块“%1”保存成功。").arg(name));
  result->LoadStocks(TIntArray(result->CurrentStocks()));
  btnSave->setEnabled(false);
  // A modal run returns Accepted; a modeless window just closes.
  if (isModal())
    accept();
  else
    close();
}
