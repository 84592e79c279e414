#include "plugins/shell/dlg_UpdateData.h"

#include "platform/ui/dialogs.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/dlg_DownloadOption.h"
#include "plugins/shell/dlg_IndexCalculator.h"
#include "plugins/shell/un_UpdateItemFetch.h"
#include "plugins/shell/un_qxshellText.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

enum TColumn { colCaption, colState, colSpeed, colPercent, colSubPercent };
// Pumping the window's events while the queue runs in this thread, at most
// this often: repainting must not slow the download down.
constexpr int kPumpIntervalMs = 40;

QPointer<TdlgUpdateData> Instance;

// The two progress columns hold a percentage while the kind runs.
class TProgressDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    const QVariant value = Index.data(Qt::UserRole);
    if (!value.isValid()) return QStyledItemDelegate::paint(Painter, Option, Index);
    QStyleOptionProgressBar bar;
    bar.rect = Option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = value.toInt();
    bar.text = QString::number(bar.progress) + u'%';
    bar.textVisible = true;
    bar.state = Option.state | QStyle::State_Horizontal;
    bar.palette = Option.palette;
    QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, Painter);
  }
};

QPushButton* Button(const QString& Text, const char* Name, QWidget* Parent) {
  auto* button = new QPushButton(Text, Parent);
  button->setObjectName(QString::fromLatin1(Name));
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TdlgUpdateData::TdlgUpdateData(IIndexCalcSite& Site, QWidget* Owner)
    : QDialog(Owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint),
      List(new QTreeWidget(this)),
      GroupRow(new QTreeWidgetItem(List, {u"青霄50"_qs})),
      DownloadAllButton(Button(u"接收数据"_qs, "btnDownloadAll", this)),
      DownloadSelectedButton(Button(u"选择接收"_qs, "btnDownloadSelected", this)),
      CancelSelectedButton(Button(u"取消接收"_qs, "btnCancelSelected", this)),
      OptionsButton(Button(u"接收选项"_qs, "btnOptions", this)),
      CloseButton(Button(u"关闭(&C)"_qs, "btnClose", this)),
      CloseWhenDone(new QCheckBox(u"所有数据接收完毕后关闭窗口(&A)"_qs, this)),
      Site(Site) {
  setWindowTitle(u"数据接收"_qs);
  setObjectName(u"dlgUpdateData"_qs);
  ShowMessage = [this](const QString& Text, unsigned Flags) {
    return qxui::messageBox(this, Text, windowTitle(), Flags);
  };
  RunIndexCalculation = [this, &Site] {
    TdlgIndexCalculator calculator(Site, ModalOwner());
    calculator.AutoStart = true;
    calculator.CloseOnSuccess = true;
    calculator.exec();
  };
  OpenUpgrade = [this](TUpgradeRequest Request) {
    TdlgCheckQXUpdate upgrade(ModalOwner());
    if (Request == urClientVersion)
      upgrade.exec();
    else
      upgrade.RestartClient(Request == urResetData);
  };

  List->setObjectName(u"lvItems"_qs);
  List->setColumnCount(5);
  List->setHeaderLabels({u"接收项目"_qs, u"状态"_qs, u"平均速度"_qs, u"更新进度"_qs, u"当前进度"_qs});
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setSortingEnabled(false);
  List->setRootIsDecorated(true);
  List->setItemDelegate(new TProgressDelegate(List));
  List->header()->setSectionsMovable(false);
  for (const TUpdateKind& kind : kUpdateKinds) {
    auto item = std::make_unique<TqxUpdateItem>(kind, static_cast<IUpdateItemOwner&>(*this));
    item->Node = new QTreeWidgetItem(GroupRow, {item->Caption});
    Items_.push_back(std::move(item));
  }
  List->expandAll();
  List->setColumnWidth(colCaption, 120);
  List->setColumnWidth(colState, 240);
  List->setColumnWidth(colSpeed, 100);
  List->setColumnWidth(colPercent, 110);
  List->setColumnWidth(colSubPercent, 110);
  CloseWhenDone->setObjectName(u"chkCloseWhenDone"_qs);
  CloseWhenDone->setChecked(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(CloseWhenDone);
  buttons->addStretch(1);
  for (QPushButton* button :
       {DownloadAllButton, DownloadSelectedButton, CancelSelectedButton, OptionsButton, CloseButton})
    buttons->addWidget(button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(List, 1);
  layout->addLayout(buttons);
  resize(720, 300);

  connect(DownloadAllButton, &QPushButton::clicked, this, [this] {
    for (const auto& item : Items_) EnqueueItem(*item, false);
  });
  connect(DownloadSelectedButton, &QPushButton::clicked, this, [this] { EnqueueSelected(); });
  connect(CancelSelectedButton, &QPushButton::clicked, this, [this] { CancelSelected(); });
  connect(OptionsButton, &QPushButton::clicked, this, [this] { EditOptions(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { close(); });
}

// A queue running elsewhere works on the window's kinds: it ends before they
// go. Its end step, handed to this thread later, finds no window; one that
// comes while the window waits changes nothing.
TdlgUpdateData::~TdlgUpdateData() {
  if (Task && Task->GetTaskState() == Tqx2CustomTask::tsNew) Task.reset();  // never started
  if (!Task) return;
  Leaving = true;
  if (Current && Current->State() == usRunning) Current->SetState(usCanceling, u"正在取消..."_qs);
  Queue.clear();
  const qxcom::ComPtr<Tqx2UITask> running = Task;
  Site.CancelTask(running.get());
  // Until the run has ended: a cancelled task's state says so at once.
  qxui::waitWhilePumping([&] { return !Task || running->GetRunCount() == 0; });
}

QWidget* TdlgUpdateData::ModalOwner() {
  return isVisible() ? this : parentWidget();
}

TqxUpdateItem* TdlgUpdateData::ItemOf(const QTreeWidgetItem* Node) const {
  for (const auto& item : Items_)
    if (item->Node == Node) return item.get();
  return nullptr;
}

// ---- queueing and cancelling ----

void TdlgUpdateData::EnqueueItem(TqxUpdateItem& Item, bool Verbose) {
  switch (Item.State()) {
    case usIdle:
    case usFinished:
      Queue.push_back(&Item);
      SetItemState(Item, usWaiting, u"等待更新...."_qs);
      StartQueue();
      return;
    case usWaiting:
      return Inform(Verbose, u"下载项目“"_qs + Item.Caption + u"”已经加到列表中了，不用重复添加。"_qs);
    case usCanceling:
      if (std::find(Queue.begin(), Queue.end(), &Item) == Queue.end()) Queue.push_back(&Item);
      if (&Item == Current)
        SetItemState(Item, usRunning, u"正在更新...."_qs);
      else
        SetItemState(Item, usWaiting, u"等待更新...."_qs);
      StartQueue();
      return;
    case usRunning:
      return Inform(Verbose, u"下载项目“"_qs + Item.Caption + u"”正在执行，不用重复添加。"_qs);
  }
}

void TdlgUpdateData::CancelItem(TqxUpdateItem& Item, bool Verbose) {
  switch (Item.State()) {
    case usWaiting:
      std::erase(Queue, &Item);
      SetItemState(Item, usIdle, {});
      return;
    case usRunning:
      SetItemState(Item, usCanceling, u"正在取消..."_qs);
      return;
    case usCanceling:
      if (Verbose) ShowMessage(u"正在取消，请稍等。"_qs, qxui::MB_OK | qxui::MB_ICONINFORMATION);
      return;
    case usIdle:
    case usFinished:
      if (Verbose) ShowMessage(u"您只能取消排队中或者正在进行中的任务。"_qs, qxui::MB_OK | qxui::MB_ICONINFORMATION);
      return;
  }
}

void TdlgUpdateData::Inform(bool Verbose, const QString& Text) {
  if (Verbose) ShowMessage(Text, qxui::MB_OK | qxui::MB_ICONINFORMATION);
}

void TdlgUpdateData::SetItemState(TqxUpdateItem& Item, TUpdateState State, const QString& Text) {
  Item.SetState(State, Text);
}

std::vector<TqxUpdateItem*> TdlgUpdateData::SelectedItems() const {
  std::vector<TqxUpdateItem*> chosen;
  for (const auto& item : Items_)
    if (item->Node->isSelected() || GroupRow->isSelected()) chosen.push_back(item.get());
  return chosen;
}

void TdlgUpdateData::EnqueueSelected() {
  const bool verbose = List->selectedItems().size() == 1;
  for (TqxUpdateItem* item : SelectedItems()) EnqueueItem(*item, verbose);
}

void TdlgUpdateData::CancelSelected() {
  const bool verbose = List->selectedItems().size() == 1;
  for (TqxUpdateItem* item : SelectedItems()) CancelItem(*item, verbose);
}

void TdlgUpdateData::EditOptions() {
  const QList<QTreeWidgetItem*> selected = List->selectedItems();
  TqxUpdateItem* item = selected.size() == 1 ? ItemOf(selected.front()) : nullptr;
  const auto warn = [this](const QString& Text) { ShowMessage(Text, qxui::MB_OK | qxui::MB_ICONWARNING); };
  if (!item) return warn(u"请先选择需要设置选项的下载项目。"_qs);
  switch (item->State()) {
    case usWaiting:
      return warn(u"当前项目正在等待更新，请取消下载后再设置选项。"_qs);
    case usCanceling:
      return warn(u"当前项目正在取消中，请稍后再设置选项。"_qs);
    case usRunning:
      return warn(u"当前项目正在下载，不能设置选项。"_qs);
    case usIdle:
    case usFinished:
      break;
  }
  TdlgDownloadOption options(Site, this);
  options.ShowMessage = [this](const QString& Text, unsigned Flags) { ShowMessage(Text, Flags); };
  options.SetItem(*item);
  if (options.exec() == QDialog::Accepted) item->ChosenIDs = options.GetChosenIDs();
}

// ---- the queue ----

void TdlgUpdateData::StartQueue() {
  if (Task || Queue.empty()) return;
  NeedIndexCalculation = false;
  AllSucceeded = true;
  CloseButton->setText(u"隐藏(&H)"_qs);
  Task = qxcom::ComPtr<Tqx2UITask>(new Tqx2UITask(
      this, [this, services = DownloadServicesOf(Site)](Tqx2baseTask*) { RunQueue(services); },
      [this](Tqx2baseTask*) { QueueEnded(); }));
  if (Site.SubmitTask(Task.get())) return;
  // Without a task manager the run starts from the message loop, so that a
  // caller queueing several kinds queues them all before the first runs.
  QMetaObject::invokeMethod(
      this,
      [this, task = Task] {
        if (Task == task && task->GetTaskState() == Tqx2CustomTask::tsNew) RunUITaskInline(*task);
      },
      Qt::QueuedConnection);
}

void TdlgUpdateData::RunQueue(const TDownloadServices& Services) {
  RunningHere = QThread::currentThread() == thread();
  SincePump.start();
  qxui::sendMessage(this, WM_DOWNLOAD_NEXT);
  while (TqxUpdateItem* item = Current) {
    int32_t result = 0;
    try {
      const TItemRun run = DownloadItem(Services, *item);
      result = run.Ran ? 1 : 0;
      if (run.Upgrade != urNone) qxui::postMessage(this, WM_DOWNLOAD_NEED_UPGRADE, run.Upgrade);
      if (run.QuotesFetched) NeedIndexCalculation = true;
    } catch (const std::exception& error) {
      item->SetStatusText(DownloadFailureText(error));
    }
    qxui::sendMessage(this, WM_DOWNLOAD_DONE, result);
  }
  RunningHere = false;
}

void TdlgUpdateData::NextItem() {
  Current = Queue.empty() ? nullptr : Queue.front();
  if (Current) SetItemState(*Current, usRunning, u"正在更新...."_qs);
}

void TdlgUpdateData::FinishCurrent(bool Succeeded) {
  if (!Current) return;
  QString text;
  if (!Succeeded) {
    text = u"更新失败，错误信息："_qs + Current->StatusText();
    AllSucceeded = false;
  } else if (Current->State() == usCanceling) {
    text = u"已经取消"_qs;
    AllSucceeded = false;
  } else {
    text = u"更新完成"_qs;
  }
  SetItemState(*Current, usFinished, text);
  std::erase(Queue, Current);
  Current = nullptr;
}

void TdlgUpdateData::QueueEnded() {
  Task.reset();
  if (Leaving) return;
  CloseButton->setText(u"关闭(&C)"_qs);
  if (!Queue.empty()) return StartQueue();  // queued after the run had looked
  const std::function<void()> calculate = NeedIndexCalculation ? RunIndexCalculation : nullptr;
  if (AllSucceeded && CloseWhenDone->isChecked()) close();
  if (calculate) calculate();
}

void TdlgUpdateData::AskUpgrade(TUpgradeRequest Request) {
  if (Request == urClientVersion &&
      ShowMessage(u"客户端版本和服务器不匹配，您可能需要升级青霄50。\r\n\r\n点击”确定”开始升级。"_qs,
                  qxui::MB_OKCANCEL | qxui::MB_ICONINFORMATION) != qxui::IDOK)
    return;
  if (OpenUpgrade) OpenUpgrade(Request);
}

// ---- rows and messages ----

void TdlgUpdateData::ItemChanged(TqxUpdateItem& Item) {
  const auto index = static_cast<std::size_t>(
      std::find_if(Items_.begin(), Items_.end(), [&](const auto& item) { return item.get() == &Item; }) -
      Items_.begin());
  if (index < Items_.size() && !RefreshPosted[index].exchange(true))
    qxui::postMessage(this, WM_DOWNLOAD_REFRESH, static_cast<intptr_t>(index));
  PumpEvents();
}

void TdlgUpdateData::PumpEvents() {
  if (!RunningHere || QThread::currentThread() != thread() || SincePump.elapsed() < kPumpIntervalMs) return;
  SincePump.restart();
  QCoreApplication::processEvents();
}

void TdlgUpdateData::RefreshRow(std::size_t Index) {
  if (Index >= Items_.size()) return;
  RefreshPosted[Index] = false;
  const TqxUpdateItem& item = *Items_[Index];
  const TUpdateItemView view = item.View();
  const bool running = view.State == usRunning;
  item.Node->setText(colState, view.StatusText);
  item.Node->setToolTip(colState, view.StatusText);  // the whole text where the column cuts it
  item.Node->setText(colSpeed, running ? SpeedText(view.Speed) : QString());
  item.Node->setData(colPercent, Qt::UserRole, running ? QVariant(view.Percent) : QVariant());
  item.Node->setData(colSubPercent, Qt::UserRole, running ? QVariant(view.SubPercent) : QVariant());
}

bool TdlgUpdateData::event(QEvent* Event) {
  if (const auto* message = qxui::windowMessage(Event)) {
    switch (message->msg) {
      case WM_DOWNLOAD_NEXT:
        NextItem();
        return true;
      case WM_DOWNLOAD_DONE:
        FinishCurrent(message->wParam == 1);
        NextItem();
        return true;
      case WM_DOWNLOAD_REFRESH:
        RefreshRow(static_cast<std::size_t>(message->wParam));
        return true;
      case WM_DOWNLOAD_NEED_UPGRADE:
        AskUpgrade(static_cast<TUpgradeRequest>(message->wParam));
        return true;
      default:
        break;
    }
  }
  return QDialog::event(Event);
}

void TdlgUpdateData::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Task) return;
  for (std::size_t i = 0; i < Items_.size(); ++i) {
    Items_[i]->ClearView();
    RefreshRow(i);
  }
}

// Closed while it downloads, the window hides and the download goes on;
// otherwise it goes.
void TdlgUpdateData::closeEvent(QCloseEvent* Event) {
  setAttribute(Qt::WA_DeleteOnClose, !Task);
  if (Task) {
    const auto box = Site.QueryService(IID_Iqx2MessageBox).as<Iqx2MessageBox>(IID_Iqx2MessageBox);
    if (box) {
      box->Set_Text(WideOf(u"数据接收转入后台自动运行"_qs).get());
      box->Set_Delay(5);
      box->Set_AutoClose(VARIANT_TRUE);
      box->Show();
    }
  }
  QWidget::closeEvent(Event);  // a dialog's own would reject, which closes
}

TdlgUpdateData* GetUpdateDataDialog(IIndexCalcSite& Site, bool Create, QWidget* Owner) {
  if (!Instance && Create) Instance = new TdlgUpdateData(Site, Owner);
  return Instance;
}

void ShowUpdateDataDialog(IIndexCalcSite& Site) {
  TdlgUpdateData* dialog = GetUpdateDataDialog(Site, true);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}
