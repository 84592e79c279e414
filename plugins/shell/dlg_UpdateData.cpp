#include "plugins/shell/dlg_UpdateData.h"

#include "platform/com/thread_pump.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/main_thread_queue.h"
#include "platform/ui/messages.h"
#include "plugins/shell/dlg_CheckQXUpdate.h"
#include "plugins/shell/dlg_DownloadOption.h"
#include "plugins/shell/dlg_IndexCalculator.h"
#include "plugins/shell/un_UpdateItemFetch.h"
#include "plugins/shell/un_qxshellText.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

enum TColumn { colCaption, colState, colSpeed, colPercent, colSubPercent };
// Pumping the window's events while the queue runs in this thread, at most
// this often: repainting must not slow the download down.
constexpr int kPumpIntervalMs = 40;

const QString kRunningText = QStringLiteral("正在更新....");
const QString kWaitingText = QStringLiteral("等待更新....");
const QString kCancelingText = QStringLiteral("正在取消...");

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
    return qxui::messageBox(ModalOwner(), Text, windowTitle(), Flags);
  };
  RunIndexCalculation = [this, &Site] {
    TdlgIndexCalculator calculator(Site, ModalOwner());
    calculator.AutoStart = true;
    calculator.CloseOnSuccess = true;
    qxui::execBox(calculator);
  };
  OpenUpgrade = [this](TUpgradeRequest Request) {
    TdlgCheckQXUpdate upgrade(ModalOwner());
    if (Request == urClientVersion)
      qxui::execBox(upgrade);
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
    auto item = std::make_shared<TqxUpdateItem>(kind);
    item->Node = new QTreeWidgetItem(GroupRow, {item->Caption});
    Items_.push_back(std::move(item));
  }
  List->expandAll();
  // The state column is the widest: a failed kind's reason follows its prefix there.
  List->setColumnWidth(colCaption, 110);
  List->setColumnWidth(colState, 290);
  List->setColumnWidth(colSpeed, 96);
  List->setColumnWidth(colPercent, 100);
  List->setColumnWidth(colSubPercent, 100);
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

// A run still going is cancelled; its messages and its end find no window.
// The window goes once no body of the run works any more, since the body
// writes into the store, which must not close under it: a run no worker has
// started is taken back and ends here at once, one a worker runs is awaited
// with the events flowing. A run going at once below this call (the window
// closed from the events it keeps flowing) ends when control returns to it.
TdlgUpdateData::~TdlgUpdateData() {
  if (!Task) return;
  const qxcom::ComPtr<Tqx2UITask> run = Task;
  run->ReleaseOwner();
  Site.CancelTask(run.get());
  for (TqxUpdateItem* item : Queue)
    if (!item->ChangeState(usWaiting, usIdle, {})) item->ReplaceState(usRunning, usCanceling);
  qxui::waitWhilePumping([&] { return run->GetRunCount() == 0 || run->RunNowOrWait(0); });
}

QWidget* TdlgUpdateData::ModalOwner() { return qxui::boxOwner(isVisible() ? this : parentWidget()); }

TqxUpdateItem* TdlgUpdateData::ItemOf(const QTreeWidgetItem* Node) const {
  for (const auto& item : Items_)
    if (item->Node == Node) return item.get();
  return nullptr;
}

TqxUpdateItem* TdlgUpdateData::KindAt(intptr_t Index) const {
  return Index >= 0 && static_cast<std::size_t>(Index) < Items_.size() ? Items_[static_cast<std::size_t>(Index)].get()
                                                                       : nullptr;
}

std::size_t TdlgUpdateData::IndexOf(const TqxUpdateItem& Item) const {
  return static_cast<std::size_t>(
      std::find_if(Items_.begin(), Items_.end(), [&](const auto& item) { return item.get() == &Item; }) -
      Items_.begin());
}

// ---- queueing and cancelling ----

void TdlgUpdateData::EnqueueItem(TqxUpdateItem& Item, bool Verbose) {
  if (Quitting) return;
  switch (Item.State()) {
    case usIdle:
    case usFinished:
      Queue.push_back(&Item);
      if (BringsDayQuotes(Item) && !CalculationDue) CalculationDue = std::make_unique<TIndexCalcClaim>();
      SetItemState(Item, usWaiting, kWaitingText);
      StartQueue();
      return;
    case usWaiting:
      return Inform(Verbose, u"下载项目“"_qs + Item.Caption + u"”已经加到列表中了，不用重复添加。"_qs);
    case usCanceling:  // the kind a run works: it goes on
      SetItemState(Item, usRunning, kRunningText);
      return;
    case usRunning:
      return Inform(Verbose, u"下载项目“"_qs + Item.Caption + u"”正在执行，不用重复添加。"_qs);
  }
}

void TdlgUpdateData::CancelItem(TqxUpdateItem& Item, bool Verbose) {
  switch (Item.State()) {
    case usWaiting:
      // A run may take the kind up meanwhile: then it is cancelled running.
      if (!Item.ChangeState(usWaiting, usIdle, {})) return CancelItem(Item, Verbose);
      std::erase(Queue, &Item);
      RefreshRow(Item);
      return;
    case usRunning:
      SetItemState(Item, usCanceling, kCancelingText);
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

void TdlgUpdateData::CancelForQuit() {
  Quitting = true;
  hide();
  for (TqxUpdateItem* item : std::deque<TqxUpdateItem*>(Queue)) CancelItem(*item, false);
  if (Task) Site.CancelTask(Task.get());
}

void TdlgUpdateData::Inform(bool Verbose, const QString& Text) {
  if (Verbose) ShowMessage(Text, qxui::MB_OK | qxui::MB_ICONINFORMATION);
}

void TdlgUpdateData::SetItemState(TqxUpdateItem& Item, TUpdateState State, const QString& Text) {
  Item.SetState(State, Text);
  RefreshRow(Item);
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
  const QScopedValueRollback editing(EditingOptions, true);
  if (qxui::execBox(options) != QDialog::Accepted) return;
  item->ChosenIDs = options.GetChosenIDs();
  item->ChoiceToFetch = true;
}

// ---- the queue ----

// What a run of the queue works with, made on the main thread, and what it
// came to.
struct TDownloadQueueRun {
  struct TKind {
    intptr_t Index;  // in the list
    std::shared_ptr<TqxUpdateItem> Item;
  };
  TDownloadServices Services;
  std::vector<TKind> Kinds;
  bool QuotesFetched = false;
  std::vector<TUpgradeRequest> Upgrades;
};

namespace {

// Follows the kind a run works: a change of its row becomes a repaint
// message unless one still waits. A run in the main thread keeps the windows
// live meanwhile: their events get through at every change and while the
// quote module waits (for the check of a downloaded file in a child process).
class TRowFollower final : public IUpdateItemFollower {
 public:
  TRowFollower(const Tqx2UITask& Run, TqxUpdateItem& Item, intptr_t Index) : Run(Run), Item(Item), Index(Index) {
    Item.SetFollower(this);
    SincePump.start();
    if (qxui::onMainThread()) Pumping.emplace([this] { Pump(); });
  }
  ~TRowFollower() { Item.SetFollower(nullptr); }
  TRowFollower(const TRowFollower&) = delete;
  TRowFollower& operator=(const TRowFollower&) = delete;

  void ItemChanged(TqxUpdateItem& Changed) override {
    if (Changed.RequestRepaint()) Run.PostToOwner(WM_DOWNLOAD_REFRESH, Index);
    qxcom::pumpThreadEvents();
  }

 private:
  // The run began inside the event loop's delivery of posted events, and
  // events posted before it (the repaint that queueing the kinds asked for)
  // wait behind it: a pass of the loop alone takes none of them until
  // something new is posted, so they are delivered first.
  void Pump() {
    if (SincePump.elapsed() < kPumpIntervalMs) return;
    SincePump.restart();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  const Tqx2UITask& Run;
  TqxUpdateItem& Item;
  const intptr_t Index;
  QElapsedTimer SincePump;
  std::optional<qxcom::ThreadPumpScope> Pumping;
};

// Works the kinds in order, each unless it was cancelled while it waited;
// a failure of one goes into its text and the run goes on.
void RunQueue(TDownloadQueueRun& Run, Tqx2baseTask& Task) {
  const auto& run = static_cast<const Tqx2UITask&>(Task);
  for (const auto& [index, kind] : Run.Kinds) {
    if (Task.GetIsCanceled()) return;
    if (!kind->ChangeState(usWaiting, usRunning, kRunningText)) continue;
    TRowFollower follower(run, *kind, index);
    run.PostToOwner(WM_DOWNLOAD_NEXT, index);
    intptr_t ran = 0;
    try {
      const TItemRun outcome = DownloadItem(Run.Services, *kind);
      ran = outcome.Ran ? 1 : 0;
      if (outcome.Upgrade != urNone) Run.Upgrades.push_back(outcome.Upgrade);
      Run.QuotesFetched = Run.QuotesFetched || outcome.QuotesFetched;
    } catch (const std::exception& error) {
      kind->SetStatusText(DownloadFailureText(error));
    }
    run.PostToOwner(WM_DOWNLOAD_DONE, ran, index);
  }
}

}  // namespace

void TdlgUpdateData::StartQueue() {
  if (Running() || Queue.empty()) return;
  AllSucceeded = true;
  NeedIndexCalculation = false;
  Upgrades.clear();
  CloseButton->setText(u"隐藏(&H)"_qs);
  ScheduleRun();
}

void TdlgUpdateData::ScheduleRun() {
  RunPending = true;
  QMetaObject::invokeMethod(
      this, [this] { LaunchRun(); }, Qt::QueuedConnection);
}

void TdlgUpdateData::LaunchRun() {
  RunPending = false;
  if (Queue.empty()) return QueueEnded();  // every kind was cancelled before
  TDownloadQueueRun inputs;
  inputs.Services = DownloadServicesOf(Site);
  for (TqxUpdateItem* item : Queue) {
    const std::size_t index = IndexOf(*item);
    inputs.Kinds.push_back({static_cast<intptr_t>(index), Items_[index]});
  }
  Task = NewUILoad<TDownloadQueueRun>(this, std::move(inputs), RunQueue,
                                      [this](TDownloadQueueRun&& Run, Tqx2baseTask&) { RunEnded(std::move(Run)); });
  SubmitUITask(*Task, TaskSubmitterOf(Site));
}

void TdlgUpdateData::RunEnded(TDownloadQueueRun&& Run) {
  Task.reset();
  NeedIndexCalculation = NeedIndexCalculation || Run.QuotesFetched;
  for (const TUpgradeRequest request : Run.Upgrades)
    if (std::find(Upgrades.begin(), Upgrades.end(), request) == Upgrades.end()) Upgrades.push_back(request);
  // Kinds queued after the run had passed them.
  if (std::any_of(Queue.begin(), Queue.end(), [](const TqxUpdateItem* item) { return item->State() == usWaiting; }))
    return ScheduleRun();
  QueueEnded();
}

void TdlgUpdateData::QueueEnded() {
  // Held here: the window may be gone once the calculation has asked.
  const std::unique_ptr<TIndexCalcClaim> due = std::move(CalculationDue);
  CloseButton->setText(u"关闭(&C)"_qs);
  if (Quitting) return;
  const std::vector<TUpgradeRequest> upgrades = std::exchange(Upgrades, {});
  const std::function<void()> calculate = NeedIndexCalculation ? RunIndexCalculation : nullptr;
  // While a kind's options ask, or a choice made there waits for the kind's
  // next download, the window stays: closing would drop the choice.
  const bool choiceWaits =
      EditingOptions || std::any_of(Items_.begin(), Items_.end(), [](const auto& item) { return item->ChoiceToFetch; });
  if (AllSucceeded && CloseWhenDone->isChecked() && !choiceWaits) close();
  for (const TUpgradeRequest request : upgrades) AskUpgrade(request);
  if (calculate) calculate();
}

void TdlgUpdateData::FinishItem(TqxUpdateItem& Item, bool Succeeded) {
  QString text;
  if (!Succeeded) {
    text = u"更新失败，错误信息："_qs + Item.StatusText();
    AllSucceeded = false;
  } else if (Item.State() == usCanceling) {
    text = u"已经取消"_qs;
    AllSucceeded = false;
  } else {
    text = u"更新完成"_qs;
  }
  SetItemState(Item, usFinished, text);
  std::erase(Queue, &Item);
}

void TdlgUpdateData::AskUpgrade(TUpgradeRequest Request) {
  if (Request == urClientVersion &&
      ShowMessage(u"客户端版本和服务器不匹配，您可能需要升级青霄50。\r\n\r\n点击”确定”开始升级。"_qs,
                  qxui::MB_OKCANCEL | qxui::MB_ICONINFORMATION) != qxui::IDOK)
    return;
  if (OpenUpgrade) OpenUpgrade(Request);
}

// ---- rows and messages ----

void TdlgUpdateData::RefreshRow(TqxUpdateItem& Item) {
  const TUpdateItemView view = Item.View();
  const bool running = view.State == usRunning;
  Item.Node->setText(colState, view.StatusText);
  Item.Node->setToolTip(colState, view.StatusText);  // the whole text where the column cuts it
  Item.Node->setText(colSpeed, running ? SpeedText(view.Speed) : QString());
  Item.Node->setData(colPercent, Qt::UserRole, running ? QVariant(view.Percent) : QVariant());
  Item.Node->setData(colSubPercent, Qt::UserRole, running ? QVariant(view.SubPercent) : QVariant());
}

bool TdlgUpdateData::event(QEvent* Event) {
  if (const auto* message = qxui::windowMessage(Event)) {
    switch (message->msg) {
      case WM_DOWNLOAD_NEXT:
        if (TqxUpdateItem* item = KindAt(message->wParam)) {
          item->ChoiceToFetch = false;  // the run has taken it
          RefreshRow(*item);
        }
        return true;
      case WM_DOWNLOAD_REFRESH:
        if (TqxUpdateItem* item = KindAt(message->wParam)) {
          item->TakeRepaintRequest();
          RefreshRow(*item);
        }
        return true;
      case WM_DOWNLOAD_DONE:
        if (TqxUpdateItem* item = KindAt(message->lParam)) FinishItem(*item, message->wParam == 1);
        return true;
      default:
        break;
    }
  }
  return QDialog::event(Event);
}

void TdlgUpdateData::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (Running()) return;
  for (const auto& item : Items_) {
    item->ClearView();
    RefreshRow(*item);
  }
}

// Closed while it downloads, the window hides and the download goes on;
// otherwise it goes.
void TdlgUpdateData::closeEvent(QCloseEvent* Event) {
  setAttribute(Qt::WA_DeleteOnClose, !Running());
  if (Running()) {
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
