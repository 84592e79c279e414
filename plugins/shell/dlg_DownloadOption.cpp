#include "plugins/shell/dlg_DownloadOption.h"

#include "platform/ui/check_tree.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/language.h"
#include "platform/ui/messages.h"
#include "plugins/shell/un_UpdateItemFetch.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kChangedColor(0xC0, 0xDC, 0xC0);

void MakeCheckable(QTreeWidgetItem& Node, bool Checked) {
  Node.setFlags(Node.flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  Node.setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

void CollectChecked(const QTreeWidgetItem& Node, std::vector<int32_t>& IDs) {
  const auto* row = dynamic_cast<const TIDTreeNode*>(&Node);
  if (row && !row->IsGroup && Node.checkState(0) == Qt::Checked) IDs.push_back(row->ID);
  for (int i = 0; i < Node.childCount(); ++i) CollectChecked(*Node.child(i), IDs);
}

}  // namespace

QString ChunkIDText(int32_t ID) {
  const QDate date(ID / 10000, ID / 100 % 100, ID % 100);
  return ID > 0 && date.isValid() ? qxui::programLocale().toString(date, QLocale::ShortFormat) : QString::number(ID);
}

TdlgDownloadOption::TdlgDownloadOption(IIndexCalcSite& Site, QWidget* Parent)
    : QDialog(Parent),
      CaptionLabel(new QLabel(this)),
      Tree(new qxui::CheckTree(this)),
      OkButton(new QPushButton(u"确定(&O)"_qs, this)),
      CancelButton(new QPushButton(u"取消(&C)"_qs, this)),
      Site(Site) {
  setWindowTitle(u"下载设置"_qs);
  setObjectName(u"dlgDownloadOption"_qs);
  Tree->setObjectName(u"tvIDs"_qs);
  OkButton->setObjectName(u"btnOK"_qs);
  CancelButton->setObjectName(u"btnCancel"_qs);
  ShowMessage = [this](const QString& Text, unsigned Flags) { qxui::messageBox(this, Text, windowTitle(), Flags); };
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(OkButton, QDialogButtonBox::AcceptRole);
  buttons->addButton(CancelButton, QDialogButtonBox::RejectRole);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CaptionLabel);
  layout->addWidget(Tree, 1);
  layout->addWidget(buttons);
  resize(320, 420);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

TdlgDownloadOption::~TdlgDownloadOption() { StopListing(); }

void TdlgDownloadOption::SetItem(const TqxUpdateItem& Value) {
  StopListing();
  Item = &Value;
  CaptionLabel->setText(Value.Caption);
  Task = qxcom::ComPtr<Tqx2baseTask>(new Tqx2baseTask(
      0, [this](Tqx2baseTask*) { List(); }, [this](Tqx2baseTask* Finished) { ShowListing(*Finished); }, false));
  if (!Site.SubmitTask(Task.get())) qxcom::ComPtr<Tqx2baseTask>(Task)->RunInCurrentThread();
}

void TdlgDownloadOption::StopListing() {
  if (!Task) return;
  const qxcom::ComPtr<Tqx2baseTask> running = Task;
  Site.CancelTask(running.get());
  qxui::waitWhilePumping([&] { return !Task || running->GetTaskState() >= Tqx2CustomTask::tsDone; });
  Task.reset();
}

void TdlgDownloadOption::done(int Result) {
  StopListing();
  QDialog::done(Result);
}

// The task's work: the changed ids and every id of the kind.
void TdlgDownloadOption::List() {
  ErrorText.clear();
  AllIDs.clear();
  ChangedIDs.clear();
  const TUserSession user = CurrentUserSession(Site, Item->Key.c_str());
  if (!user.Session) {
    ErrorText = user.ErrorText;
    return;
  }
  const qxcom::ComPtr<IChunkClient> client = ChunkClientOf(*user.Session, Item->Key);
  VARIANT list{};
  qxcom::check(client->Get_DueChunks(&list));
  for (int32_t id : TakeIdList(list)) ChangedIDs.insert(id);
  qxcom::check(client->CheckUpdate(&list));
  AllIDs = TakeIdList(list);
}

void TdlgDownloadOption::ShowListing(Tqx2baseTask& Finished) {
  const qxcom::ComPtr<Tqx2baseTask> keep(&Finished);
  Task.reset();
  if (Finished.GetIsCanceled()) return;
  if (!Finished.GetIsRunOk() || !ErrorText.isEmpty()) {
    const QString reason = Finished.GetIsRunOk() ? ErrorText : QString::fromUtf8(Finished.GetErrorMessage());
    ShowMessage(u"刷新列表错误："_qs + reason, qxui::MB_OK | qxui::MB_ICONWARNING);
    return;
  }
  Tree->clear();
  Years.clear();
  Months.clear();
  for (int32_t id : AllIDs) AddLeaf(id);
}

TIDTreeNode* TdlgDownloadOption::GroupRow(int32_t ID, TIDTreeNode* Parent, const QString& Text,
                                          std::map<int32_t, TIDTreeNode*>& Rows) {
  TIDTreeNode*& row = Rows[ID];
  if (row) return row;
  row = new TIDTreeNode(ID, false, true);
  if (Parent)
    Parent->addChild(row);
  else
    Tree->addTopLevelItem(row);
  row->setText(0, Text);
  MakeCheckable(*row, false);
  row->setExpanded(true);
  return row;
}

void TdlgDownloadOption::AddLeaf(int32_t ID) {
  const bool changed = ChangedIDs.count(ID) != 0;
  auto* leaf = new TIDTreeNode(ID, changed, false);
  if (Item->DateIDs) {
    const int32_t year = ID / 10000;
    TIDTreeNode* yearRow = GroupRow(year, nullptr, QString::number(year) + u" 年"_qs, Years);
    const QString month = QString::number(year) + u" 年 "_qs + QString::number(ID / 100 % 100) + u" 月"_qs;
    GroupRow(ID / 100, yearRow, month, Months)->addChild(leaf);
  } else {
    Tree->addTopLevelItem(leaf);
  }
  leaf->setText(0, ChunkIDText(ID));
  MakeCheckable(*leaf, changed);
  if (changed) leaf->setBackground(0, kChangedColor);
}

std::vector<int32_t> TdlgDownloadOption::GetChosenIDs() const {
  std::vector<int32_t> ids;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) CollectChecked(*Tree->topLevelItem(i), ids);
  std::sort(ids.begin(), ids.end());
  return ids;
}
