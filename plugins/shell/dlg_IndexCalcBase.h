// What the two index calculation dialogs share: the progress line and bar,
// the elapsed time, "开始" and "中止", the run as a task with its end step,
// and closing that cancels a run.
#pragma once

#include "plugins/shell/un_IndexCalculation.h"
#include "qx2base/routines/un_IndexCalcTurn.h"
#include "qxPublic/un_qxPublicTemp.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// Makes the engine a run uses; the given factory is handed on (or null).
using TCalcEngineMaker = std::function<std::unique_ptr<ICalcEngine>(qxcom::ComPtr<Iqx2IndexFactory2> GivenFactory)>;

class TIndexCalcDialogBase : public QDialog {
 public:
  // Messages go through this; by default a message box over the dialog (over
  // the program's box owner while the dialog is hidden).
  std::function<void(const QString& Text, unsigned Flags)> ShowMessage;
  TCalcEngineMaker EngineMaker;
  // A successful run ends the dialog with OK.
  bool CloseOnSuccess = false;

  bool Running() const { return static_cast<bool>(Task); }
  // The run in flight, or null.
  Tqx2UITask* RunTask() const { return Task.get(); }

  QProgressBar* const Progress;
  QLabel* const CurrentLine;
  QLabel* const ElapsedTime;
  QPushButton* const StartButton;
  QPushButton* const StopButton;

 protected:
  TIndexCalcDialogBase(IIndexCalcSite& Site, QWidget* Parent);
  ~TIndexCalcDialogBase() override;

  // Runs Work as a task (in this thread when no task manager takes it); the
  // end step follows on this thread while the dialog lives. Work touches
  // nothing of the dialog: it carries what it uses, made on this thread.
  void StartRun(std::function<void(IProgressEvent* Sink)> Work);
  // "中止": the engine stops at its next step; what it computed stays. A run
  // no worker has started is taken back and ends at once, its end step
  // included.
  void StopRun();
  // After the end step's own changes.
  virtual void RunEnded() {}

  bool event(QEvent* Event) override;
  // A calculation is asked for while the dialog shows.
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  // Esc and closing cancel a run and close once it has ended.
  void reject() override;

  IIndexCalcSite& Site;
  TCalcLists Lists;
  QVBoxLayout* const Body;       // the dialog's own controls, above the progress
  QHBoxLayout* const ButtonRow;  // "开始" and "中止" first

 private:
  void EndRun(Tqx2baseTask& Finished);
  void ShowElapsed();

  qxcom::ComPtr<Tqx2UITask> Task;
  // The running task's "中止", read by its engine.
  std::shared_ptr<std::atomic<bool>> CancelRequested;
  bool CloseWhenEnded = false;
  std::optional<TIndexCalcClaim> Claim;
  QElapsedTimer Clock;
  QTimer ElapsedTimer;
};
