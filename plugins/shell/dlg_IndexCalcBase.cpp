/*
 * Shared machinery of the index calculation dialogs. StartRun wraps a work function in a UI task
 * that takes a calculation turn and reports through a progress sink. StopRun raises the cancel
 * flag and takes back a run that is still queued. EndRun restores the buttons, reports the outcome
 * and closes the dialog when asked to. Progress arrives as WM_CALC_PROGRESS window messages,
 * decoded against Lists. The dialog holds a TIndexCalcClaim while it is shown.
 */
#include "plugins/shell/dlg_IndexCalcBase.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TIndexCalcDialogBase::TIndexCalcDialogBase(IIndexCalcSite& Site, QWidget* Parent)
    : QDialog(Parent),
      Progress(new QProgressBar(this)),
      CurrentLine(new QLabel(this)),
      ElapsedTime(new QLabel(this)),
      StartButton(new QPushButton(u"开始"_qs, this)),
      StopButton(new QPushButton(u"中止"_qs, this)),
      Site(Site),
      Body(new QVBoxLayout),
      ButtonRow(new QHBoxLayout) {
  // Over the dialog; hidden (the advanced one runs in its place), where the
  // program's boxes open.
  ShowMessage = [this](const QString& Text, unsigned Flags) {
    qxui::messageBox(isVisible() ? this : qxui::boxOwner(parentWidget()), Text, windowTitle(), Flags);
  };
  EngineMaker = [this](qxcom::ComPtr<Iqx2IndexFactory2> Given) {
    return NewQuoteCalcEngine(this->Site, std::move(Given));
  };

  Progress->setRange(0, 100);
  Progress->setValue(0);
  ElapsedTime->setText(u"00:00:00"_qs);
  ElapsedTime->hide();
  StopButton->hide();
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(CurrentLine, 1);
  progressRow->addWidget(ElapsedTime);
  ButtonRow->addStretch(1);
  ButtonRow->addWidget(StartButton);
  ButtonRow->addWidget(StopButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(Body, 1);
  layout->addLayout(progressRow);
  layout->addWidget(Progress);
  layout->addLayout(ButtonRow);

  connect(StopButton, &QPushButton::clicked, this, [this] { StopRun(); });
  connect(&ElapsedTimer, &QTimer::timeout, this, [this] { ShowElapsed(); });
}

// A run still going is stopped and left to end alone; its end step finds no
// dialog.
TIndexCalcDialogBase::~TIndexCalcDialogBase() {
  // ReleaseOwner comes first, so the task's end step no longer reaches this dialog; StopRun then
  // cancels the task.
  if (Task) Task->ReleaseOwner();
  StopRun();
}

void TIndexCalcDialogBase::StartRun(std::function<void(IProgressEvent* Sink)> Work) {
  if (Task) return;
  // Each run gets a new flag shared with its work lambda. A later run never sees an earlier run's
  // stop, and the flag stays alive as long as the work holds it.
  CancelRequested = std::make_shared<std::atomic<bool>>(false);
  StartButton->hide();
  StopButton->show();
  Clock.start();
  ShowElapsed();
  ElapsedTime->show();
  ElapsedTimer.start(1000);
  const qxcom::ComPtr<Tqx2UITask> task(new Tqx2UITask(
      this,
      [Work, canceled = CancelRequested](Tqx2baseTask* Running) {
        const qxcom::ComPtr<TCalcProgressSink> sink(
            new TCalcProgressSink(*static_cast<Tqx2UITask*>(Running), [canceled] { return canceled->load(); }));
        // A run that is stopped while another writes ends without writing.
        const TIndexCalcTurn turn([&] { return canceled->load() || Running->GetIsCanceled(); });
        if (turn.Taken()) Work(sink.get());
      },
      [this](Tqx2baseTask* Finished) { EndRun(*Finished); }));
  Task = task;
  SubmitUITask(*task, TaskSubmitterOf(Site));
}

void TIndexCalcDialogBase::StopRun() {
  if (!Task) return;
  *CancelRequested = true;
  // This local reference keeps the task alive. RunNowOrWait can end the task at once, and its end
  // step, EndRun, resets Task.
  const qxcom::ComPtr<Tqx2UITask> run = Task;
  Site.CancelTask(run.get());
  run->RunNowOrWait(0);  // one still queued behind busy workers ends here at once
}

void TIndexCalcDialogBase::EndRun(Tqx2baseTask& Finished) {
  // Holds the finished task while Task is reset, so Finished stays valid for the reads below.
  const qxcom::ComPtr<Tqx2baseTask> keep(&Finished);
  Task.reset();
  StartButton->show();
  StopButton->hide();
  ElapsedTimer.stop();
  RunEnded();
  // A run counts as canceled when either the dialog's flag or the task says so; canceled runs end
  // without a message.
  const bool canceled = *CancelRequested || Finished.GetIsCanceled();
  // CloseWhenEnded, set by reject, comes first: the dialog closes without a message even when the
  // run succeeded.
  if (CloseWhenEnded) {
    CloseWhenEnded = false;
    // Calls the base QDialog::reject directly, which skips this class's reject and any override in
    // a derived class.
    QDialog::reject();
  } else if (Finished.GetIsRunOk() && !canceled) {
    ShowMessage(u"计算指标成功完成！"_qs, qxui::MB_OK | qxui::MB_ICONINFORMATION);
    if (CloseOnSuccess) accept();
  } else if (!canceled) {
    ShowMessage(u"计算指标出现错误："_qs + QString::fromStdString(Finished.GetErrorMessage()),
                qxui::MB_OK | qxui::MB_ICONINFORMATION);
  }
  Progress->setValue(0);
  CurrentLine->clear();
  ElapsedTime->setText(u"00:00:00"_qs);
  ElapsedTime->hide();
}

void TIndexCalcDialogBase::ShowElapsed() {
  // Example: 3725 s elapsed shows 01:02:05, from 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60
  // = 5.
  const qint64 seconds = Clock.isValid() ? Clock.elapsed() / 1000 : 0;
  ElapsedTime->setText(
      QString::asprintf("%2.2d:%2.2d:%2.2d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60)));
}

bool TIndexCalcDialogBase::event(QEvent* Event) {
  if (const auto* message = qxui::windowMessage(Event); message && message->msg == WM_CALC_PROGRESS) {
    // A progress message is consumed even when no run is going, so a late message after EndRun
    // does not touch the cleared bar or line.
    if (Task) {
      const TCalcProgress progress = DescribeProgress(message->wParam, message->lParam, Lists);
      Progress->setValue(progress.Percent);
      CurrentLine->setText(progress.Line);
    }
    return true;
  }
  return QDialog::event(Event);
}

void TIndexCalcDialogBase::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The claim is made once per show and dropped on hide, so a hidden dialog holds no claim.
  if (!Claim) Claim.emplace();
}

void TIndexCalcDialogBase::hideEvent(QHideEvent* Event) {
  QDialog::hideEvent(Event);
  Claim.reset();
}

void TIndexCalcDialogBase::reject() {
  // With no run the dialog closes now. Otherwise the run is stopped, and EndRun closes the dialog
  // once the end step arrives.
  if (!Task) return QDialog::reject();
  CloseWhenEnded = true;
  StopRun();
}
