/*
 * Lists the chunk IDs of one update item as a checkable tree and returns the checked ones. SetItem
 * starts a listing task whose work, given a Listing of its own, opens the user's session and asks
 * the chunk client for the due IDs and the full list. ShowListing then rebuilds the tree, grouping
 * date IDs by year and month, and checking and shading the due ones. Task holds the running
 * listing: SetItem, done and the destructor cancel it, and an end that is no longer Task's is
 * ignored. GetChosenIDs returns the checked leaves in ascending order.
 */
#include "plugins/shell/dlg_DownloadOption.h"

#include "platform/ui/check_tree.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/language.h"
#include "plugins/shell/un_UpdateItemFetch.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Background of rows whose ID is among the due chunks.
const QColor kChangedColor(0xC0, 0xDC, 0xC0);

void MakeCheckable(QTreeWidgetItem& Node, bool Checked) {
  // Auto-tristate lets a group row's check state follow its children and set them all when it is
  // clicked.
  Node.setFlags(Node.flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  Node.setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

// Only checked rows that are not groups are collected; the recursion still enters partly checked
// groups, so their checked leaves count.
void CollectChecked(const QTreeWidgetItem& Node, std::vector<int32_t>& IDs) {
  const auto* row = dynamic_cast<const TIDTreeNode*>(&Node);
  if (row && !row->IsGroup && Node.checkState(0) == Qt::Checked) IDs.push_back(row->ID);
  for (int i = 0; i < Node.childCount(); ++i) CollectChecked(*Node.child(i), IDs);
}

}  // namespace

// What a listing works with (looked up on the main thread) and what it finds.
struct TdlgDownloadOption::Listing {
  TDownloadServices Services;
  std::string Key;
  QString ErrorText;
  std::vector<int32_t> AllIDs;
  std::set<int32_t> ChangedIDs;
};

QString ChunkIDText(int32_t ID) {
  // The ID is read as digits YYYYMMDD. An ID that is zero or below, or that makes no valid date,
  // e.g. 7, is shown as plain "7".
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

// The listing fills a result of its own: a running one is cancelled and left
// to end alone; its end step finds no dialog.
TdlgDownloadOption::~TdlgDownloadOption() {
  if (Task) Site.CancelTask(Task.get());
}

void TdlgDownloadOption::SetItem(const TqxUpdateItem& Value) {
  StopListing();
  Item = &Value;
  CaptionLabel->setText(Value.Caption);
  // The work only touches Listed, never the dialog, since it may run on the task submitter's
  // thread.
  Task = NewUILoad<Listing>(
      this, {DownloadServicesOf(Site), Value.Key, {}, {}, {}},
      [](Listing& Listed, Tqx2baseTask&) {
        const TUserSession user = CurrentUserSession(Listed.Services, Listed.Key.c_str());
        if (!user.Session) {
          Listed.ErrorText = user.ErrorText;
          return;
        }
        const qxcom::ComPtr<IChunkClient> client = ChunkClientOf(*user.Session, Listed.Key);
        VARIANT list{};
        qxcom::check(client->Get_DueChunks(&list));
        // The due IDs become ChangedIDs; the later CheckUpdate call fills the list of every ID.
        for (int32_t id : TakeIdList(list)) Listed.ChangedIDs.insert(id);
        qxcom::check(client->CheckUpdate(&list));
        Listed.AllIDs = TakeIdList(list);
      },
      [this](Listing&& Listed, Tqx2baseTask& Finished) { ShowListing(std::move(Listed), Finished); });
  // The local reference keeps the task alive while it is submitted, even when its end step resets
  // Task first.
  const qxcom::ComPtr<Tqx2UITask> listing = Task;  // the inline run clears Task
  SubmitUITask(*listing, TaskSubmitterOf(Site));
}

void TdlgDownloadOption::StopListing() {
  CancelUILoad(Task, [this](Tqx2UITask& Listing) { Site.CancelTask(&Listing); });
}

// Each way of ending the dialog passes through done, so a running listing is always cancelled
// before the dialog returns.
void TdlgDownloadOption::done(int Result) {
  StopListing();
  QDialog::done(Result);
}

void TdlgDownloadOption::ShowListing(Listing&& Listed, Tqx2baseTask& Finished) {
  // A listing replaced by a later SetItem ends here without touching the tree.
  if (Task.get() != &Finished) return;
  Task.reset();
  if (Finished.GetIsCanceled()) return;
  if (!Finished.GetIsRunOk() || !Listed.ErrorText.isEmpty()) {
    // A failed run shows the task's error, and a successful run shows the session error it
    // recorded.
    const QString reason = Finished.GetIsRunOk() ? Listed.ErrorText : QString::fromUtf8(Finished.GetErrorMessage());
    ShowMessage(u"刷新列表错误："_qs + reason, qxui::MB_OK | qxui::MB_ICONWARNING);
    return;
  }
  Tree->clear();
  // The group maps hold pointers into the tree, so they are cleared together with it.
  Years.clear();
  Months.clear();
  ChangedIDs = std::move(Listed.ChangedIDs);
  for (int32_t id : Listed.AllIDs) AddLeaf(id);
}

TIDTreeNode* TdlgDownloadOption::GroupRow(int32_t ID, TIDTreeNode* Parent, const QString& Text,
                                          std::map<int32_t, TIDTreeNode*>& Rows) {
  // The lookup adds an empty entry for a new key, and the reference then stores the new row in the
  // map.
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
  // Month rows are keyed by ID/100, so the same month number in different years gets separate
  // rows.
  if (Item->DateIDs) {
    const int32_t year = ID / 10000;
    TIDTreeNode* yearRow = GroupRow(year, nullptr, QString::number(year) + u" 年"_qs, Years);
    const QString month = QString::number(year) + u" 年 "_qs + QString::number(ID / 100 % 100) + u" 月"_qs;
    GroupRow(ID / 100, yearRow, month, Months)->addChild(leaf);
  } else {
    Tree->addTopLevelItem(leaf);
  }
  leaf->setText(0, ChunkIDText(ID));
  // Due IDs start out checked, so accepting without changes picks exactly the due chunks.
  MakeCheckable(*leaf, changed);
  if (changed) leaf->setBackground(0, kChangedColor);
}

std::vector<int32_t> TdlgDownloadOption::GetChosenIDs() const {
  std::vector<int32_t> ids;
  for (int i = 0; i < Tree->topLevelItemCount(); ++i) CollectChecked(*Tree->topLevelItem(i), ids);
  // The tree's order is not trusted; the result is sorted ascending.
  std::sort(ids.begin(), ids.end());
  return ids;
}
