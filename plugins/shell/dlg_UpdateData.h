// The data download manager "数据接收": five data kinds under "青霄50", a
// queue worked one kind at a time by a task (in this thread while no task
// manager takes it) with state, progress of the kind and of its current
// chunk and average speed per row. One modeless stay-on-top window; closed
// while it downloads it only hides.
//
// A run of the queue takes the queued kinds (shared with the window) and the
// services when it starts and touches nothing of the window: it reports
// through its task, and the window ends the run on the main thread.
#pragma once

#include "platform/ui/messages.h"
#include "plugins/shell/un_IndexCalculation.h"
#include "plugins/shell/un_UpdateItem.h"
#include "plugins/shell/un_UpdateItemFetch.h"
#include "qx2base/routines/un_IndexCalcTurn.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The dialog's private messages from the queue's run, in this order for each
// kind it works; "the kind" is its index in the list.
inline constexpr uint32_t WM_DOWNLOAD_NEXT = qxui::WM_USER + 1125;     // wParam the kind: it now runs
inline constexpr uint32_t WM_DOWNLOAD_REFRESH = qxui::WM_USER + 1127;  // wParam the kind: its row changed
inline constexpr uint32_t WM_DOWNLOAD_DONE = qxui::WM_USER + 1126;     // wParam 1 success, 0 failure; lParam: the kind

struct TDownloadQueueRun;

class TdlgUpdateData final : public QDialog {
 public:
  explicit TdlgUpdateData(IIndexCalcSite& Site, QWidget* Owner = nullptr);
  ~TdlgUpdateData() override;

  void EnqueueItem(TqxUpdateItem& Item, bool Verbose);
  void CancelItem(TqxUpdateItem& Item, bool Verbose);
  // Sets the state with its text, clears the progress, repaints the row.
  void SetItemState(TqxUpdateItem& Item, TUpdateState State, const QString& Text);

  // True from the queue's start until its end.
  bool Running() const { return Task || RunPending; }
  // The program ends: the window hides, nothing is queued any more, the kind
  // that runs stops at its next safe point (what it fetched is stored), and
  // the end of the queue starts no calculation, upgrade or message.
  void CancelForQuit();
  // The task of the queue's run, or null.
  Tqx2UITask* QueueTask() const { return Task.get(); }
  const std::vector<std::shared_ptr<TqxUpdateItem>>& Items() const { return Items_; }
  TqxUpdateItem* ItemOf(const QTreeWidgetItem* Node) const;

  // Messages go through this; by default a message box over ModalOwner().
  std::function<int(const QString& Text, unsigned Flags)> ShowMessage;
  // After a run that brought day quotes; by default the index calculation
  // dialog, modal, starting and closing by itself.
  std::function<void()> RunIndexCalculation;
  // A version error: by default the program upgrade for the current user,
  // modal; a data-version error restarts the client through the upgrade
  // program (deleting the local database for urResetData).
  std::function<void(TUpgradeRequest Request)> OpenUpgrade;

  QTreeWidget* const List;
  QTreeWidgetItem* const GroupRow;
  QPushButton* const DownloadAllButton;
  QPushButton* const DownloadSelectedButton;
  QPushButton* const CancelSelectedButton;
  QPushButton* const OptionsButton;
  QPushButton* const CloseButton;
  QCheckBox* const CloseWhenDone;

 protected:
  bool event(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override { close(); }

 private:
  TqxUpdateItem* KindAt(intptr_t Index) const;
  std::size_t IndexOf(const TqxUpdateItem& Item) const;
  void RefreshRow(TqxUpdateItem& Item);
  // The kinds of the selected rows (a group row stands for all), each once.
  std::vector<TqxUpdateItem*> SelectedItems() const;
  void Inform(bool Verbose, const QString& Text);
  void EnqueueSelected();
  void CancelSelected();
  void EditOptions();

  void StartQueue();
  // A run starts from the message loop, so that a caller queueing several
  // kinds queues them all before the first runs.
  void ScheduleRun();
  void LaunchRun();
  void RunEnded(TDownloadQueueRun&& Run);
  void QueueEnded();
  void FinishItem(TqxUpdateItem& Item, bool Succeeded);
  void AskUpgrade(TUpgradeRequest Request);
  // The owner of the windows this one opens, so that they lie above it
  // although it stays on top: the program's box owner (which takes this one
  // while it shows, unless another that stays on top was active since),
  // else itself while shown, else its own owner.
  QWidget* ModalOwner();

  IIndexCalcSite& Site;
  std::vector<std::shared_ptr<TqxUpdateItem>> Items_;
  std::deque<TqxUpdateItem*> Queue;  // waiting or running, in the order queued
  qxcom::ComPtr<Tqx2UITask> Task;
  bool RunPending = false;
  // What the queue came to since it started, over the runs that take the
  // kinds queued while another run went.
  bool AllSucceeded = false;
  bool NeedIndexCalculation = false;
  std::vector<TUpgradeRequest> Upgrades;  // each once
  bool Quitting = false;
  // The download options ask: the window stays at its queue's end, so that
  // the choice made there takes effect. So it does while a kind holds a
  // choice that no download has fetched yet.
  bool EditingOptions = false;
  // From the queueing of a kind that brings day quotes until the end of the
  // calculation its queue ends with: windows ask for none of their own.
  std::unique_ptr<TIndexCalcClaim> CalculationDue;
};

// The single download manager: made (owned by Owner) when there is none and
// Create is true; null otherwise.
TdlgUpdateData* GetUpdateDataDialog(IIndexCalcSite& Site, bool Create, QWidget* Owner = nullptr);
// The main window's command: shows the manager.
void ShowUpdateDataDialog(IIndexCalcSite& Site);
