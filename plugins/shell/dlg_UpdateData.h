// The data download manager "数据接收": five data kinds under "青霄50", a
// queue worked one kind at a time by a task (in this thread while no task
// manager takes it) with state, progress of the kind and of its current
// chunk and average speed per row. One modeless stay-on-top window; closed
// while it downloads it only hides.
#pragma once

#include "platform/ui/messages.h"
#include "plugins/shell/un_IndexCalculation.h"
#include "plugins/shell/un_UpdateItem.h"
#include "plugins/shell/un_UpdateItemFetch.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The dialog's private messages: the queue task sends the first two and
// posts the others.
inline constexpr uint32_t WM_DOWNLOAD_NEXT = qxui::WM_USER + 1125;
inline constexpr uint32_t WM_DOWNLOAD_DONE = qxui::WM_USER + 1126;          // wParam 1 success, 0 failure
inline constexpr uint32_t WM_DOWNLOAD_REFRESH = qxui::WM_USER + 1127;       // wParam the kind's index
inline constexpr uint32_t WM_DOWNLOAD_NEED_UPGRADE = qxui::WM_USER + 1128;  // wParam a TUpgradeRequest

class TdlgUpdateData final : public QDialog, private IUpdateItemOwner {
 public:
  explicit TdlgUpdateData(IIndexCalcSite& Site, QWidget* Owner = nullptr);
  ~TdlgUpdateData() override;

  void EnqueueItem(TqxUpdateItem& Item, bool Verbose);
  void CancelItem(TqxUpdateItem& Item, bool Verbose);
  // Sets the state with its text, clears the progress, repaints the row.
  void SetItemState(TqxUpdateItem& Item, TUpdateState State, const QString& Text);

  bool Running() const { return static_cast<bool>(Task); }
  // The queue's task, or null.
  Tqx2UITask* QueueTask() const { return Task.get(); }
  const std::vector<std::unique_ptr<TqxUpdateItem>>& Items() const { return Items_; }
  TqxUpdateItem* ItemOf(const QTreeWidgetItem* Node) const;

  // Messages go through this; by default a message box over the dialog.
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
  void ItemChanged(TqxUpdateItem& Item) override;
  void RefreshRow(std::size_t Index);
  // The kinds of the selected rows (a group row stands for all), each once.
  std::vector<TqxUpdateItem*> SelectedItems() const;
  void Inform(bool Verbose, const QString& Text);
  void EnqueueSelected();
  void CancelSelected();
  void EditOptions();

  void StartQueue();
  void RunQueue(const TDownloadServices& Services);
  void QueueEnded();
  void NextItem();
  void FinishCurrent(bool Succeeded);
  void AskUpgrade(TUpgradeRequest Request);
  // The owner of the windows this one opens: itself while shown, so that
  // they lie above it although it stays on top; else its own owner.
  QWidget* ModalOwner();
  // Keeps the window live while the queue runs in this thread.
  void PumpEvents();

  IIndexCalcSite& Site;
  std::vector<std::unique_ptr<TqxUpdateItem>> Items_;
  std::array<std::atomic<bool>, std::size(kUpdateKinds)> RefreshPosted{};
  std::deque<TqxUpdateItem*> Queue;
  TqxUpdateItem* Current = nullptr;
  qxcom::ComPtr<Tqx2UITask> Task;
  bool AllSucceeded = false;
  std::atomic<bool> NeedIndexCalculation{false};
  bool RunningHere = false;
  // Set while the window waits out its queue as it goes: the queue's end
  // then changes nothing.
  bool Leaving = false;
  QElapsedTimer SincePump;
};

// The single download manager: made (owned by Owner) when there is none and
// Create is true; null otherwise.
TdlgUpdateData* GetUpdateDataDialog(IIndexCalcSite& Site, bool Create, QWidget* Owner = nullptr);
// The main window's command: shows the manager.
void ShowUpdateDataDialog(IIndexCalcSite& Site);
