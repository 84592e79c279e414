/*
 * The simple index calculation dialog and the service object that shows it. Start builds the lists
 * and the engine on the main thread and hands copies to StartRun. The work then runs only the
 * given factory's requests, or requests the whole market first. A countdown in the title can start
 * the run by itself, and 高级 hands over to the advanced dialog. Execute refuses while a claim is
 * held; otherwise it runs a new dialog modally and returns true only on OK.
 */
#include "plugins/shell/dlg_IndexCalculator.h"

#include "platform/ui/dialogs.h"
#include "plugins/shell/dlg_AdvanceIndexCalculator.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

const QString kCaption = u"指标计算"_qs;
constexpr int kCountdownSeconds = 9;

QString CountdownCaption(int Seconds) {
  // Example: with 5 seconds left the title reads 指标计算 ( 5 ).
  return kCaption + QStringLiteral(" ( ") + QString::number(Seconds) + QStringLiteral(" )");
}

// The run: with a given factory only its requests; otherwise the whole
// market up to the last trade date (nothing without trade dates).
void Calculate(ICalcEngine& Engine, const TCalcLists& Lists, bool GivenFactory, IProgressEvent* Sink) {
  if (!GivenFactory) {
    const int32_t lastDate = Lists.LastTradeDate();
    // A last trade date of zero means there are no trade dates; the work returns without
    // requesting or running anything.
    if (lastDate == 0) return;
    Engine.PrepareQuoteSide();
    RequestWholeMarket(Engine, Lists, Engine.LoadPacks(), lastDate);
  }
  RunRequests(Engine, Sink, 0, 50);
}

// One line to the host's log, when it has one.
void LogToHost(IIndexCalcSite& Site, const char16_t* Line) {
  // Nothing is logged when the site offers no IqxLog service.
  if (const auto log = Site.QueryService(IID_IqxLog).as<IqxLog>(IID_IqxLog)) log->Log(qxcom::WideString(Line).get());
}

}  // namespace

TdlgIndexCalculator::TdlgIndexCalculator(IIndexCalcSite& Site, QWidget* Parent)
    : TIndexCalcDialogBase(Site, Parent), AdvancedButton(new QPushButton(u"高级"_qs, this)) {
  setWindowTitle(kCaption);
  auto* hint = new QLabel(u"指标计算会耗用您一点时间。"_qs, this);
  auto* note = new QLabel(u"您可以随时中止指标计算过程，已经计算的结果会及时保存，不会重复计算。"_qs, this);
  note->setWordWrap(true);
  Body->addWidget(hint);
  Body->addWidget(note);
  Body->addStretch(1);
  ButtonRow->addWidget(AdvancedButton);
  setMinimumWidth(420);
  qxui::fixDialogSize(*this);

  Countdown.setInterval(1000);
  connect(&Countdown, &QTimer::timeout, this, [this] {
    // Counts down from kCountdownSeconds (9): the title shows 8 after the first tick, and Start
    // runs on the ninth tick, when the count reaches 0.
    setWindowTitle(CountdownCaption(--SecondsLeft));
    if (SecondsLeft <= 0) Start();
  });
  connect(StartButton, &QPushButton::clicked, this, [this] { Start(); });
  connect(AdvancedButton, &QPushButton::clicked, this, [this] { ShowAdvanced(); });
}

void TdlgIndexCalculator::showEvent(QShowEvent* Event) {
  TIndexCalcDialogBase::showEvent(Event);
  if (GivenFactory) {
    // With a given factory, the run starts from the event loop once the show has finished;
    // AutoStart is not consulted.
    QTimer::singleShot(0, this, [this] { Start(); });
  } else if (AutoStart) {
    SecondsLeft = kCountdownSeconds;
    setWindowTitle(CountdownCaption(SecondsLeft));
    Countdown.start();
  }
}

void TdlgIndexCalculator::StopCountdown() {
  Countdown.stop();
  setWindowTitle(kCaption);
}

void TdlgIndexCalculator::Start() {
  // The countdown stops first, so a click does not leave the timer running to call Start again.
  StopCountdown();
  if (Running()) return;
  AdvancedButton->setEnabled(false);
  // The lists and the engine are made here, on the main thread; without the
  // services plug-in the run fails naming it.
  std::exception_ptr missing;
  try {
    // A failure to make the lists is kept and rethrown inside the work. The run still starts and
    // ends through EndRun, which shows that error's message.
    Lists.Make(Site);
  } catch (const std::exception&) {
    missing = std::current_exception();
  }
  const std::shared_ptr<ICalcEngine> engine = EngineMaker(GivenFactory);
  // The work captures copies of the lists, the engine and whether a factory was given, so it
  // reaches nothing of the dialog while it runs.
  StartRun([missing, engine, lists = Lists, given = bool(GivenFactory)](IProgressEvent* Sink) {
    if (missing) std::rethrow_exception(missing);
    Calculate(*engine, lists, given, Sink);
  });
}

void TdlgIndexCalculator::RunEnded() { AdvancedButton->setEnabled(true); }

void TdlgIndexCalculator::ShowAdvanced() {
  StopCountdown();
  if (Running()) return;
  std::unique_ptr<TdlgAdvanceIndexCalculator> advanced;
  try {
    // If the advanced dialog cannot be built, the failure is shown as a warning and this dialog
    // stays.
    advanced = std::make_unique<TdlgAdvanceIndexCalculator>(Site, EngineMaker, parentWidget());
  } catch (const std::exception& e) {
    ShowMessage(QString::fromUtf8(e.what()), qxui::MB_OK | qxui::MB_ICONWARNING);
    return;
  }
  advanced->ShowMessage = ShowMessage;
  advanced->CloseOnSuccess = CloseOnSuccess;
  // Hiding drops this dialog's claim before the advanced dialog shows. This dialog then ends with
  // the advanced dialog's result, folded to Accepted or Rejected.
  hide();
  done(qxui::execBox(*advanced) == QDialog::Accepted ? QDialog::Accepted : QDialog::Rejected);
}

// Esc and close also stop the countdown, so the countdown cannot start a run while the dialog is
// closing.
void TdlgIndexCalculator::reject() {
  StopCountdown();
  TIndexCalcDialogBase::reject();
}

// ---- the service object ----

Tqx2SimpleIndexCalculateDialog::Tqx2SimpleIndexCalculateDialog(IIndexCalcSite& Site,
                                                               std::function<void(TdlgIndexCalculator&)> Prepare)
    : Site(Site), PrepareDialog(std::move(Prepare)) {}

HRESULT Tqx2SimpleIndexCalculateDialog::Get_IndexFactory(Iqx2IndexFactory2** Result) {
  if (!Result) return E_POINTER;
  *Result = qxcom::ComPtr<Iqx2IndexFactory2>(IndexFactory).detach();
  return S_OK;
}

HRESULT Tqx2SimpleIndexCalculateDialog::Set_IndexFactory(Iqx2IndexFactory2* Value) {
  IndexFactory = qxcom::ComPtr<Iqx2IndexFactory2>(Value);
  return S_OK;
}

HRESULT Tqx2SimpleIndexCalculateDialog::Get_AutoStart(VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  *Result = AutoStart ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Tqx2SimpleIndexCalculateDialog::Set_AutoStart(VARIANT_BOOL Value) {
  // Any nonzero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
  AutoStart = Value != VARIANT_FALSE;
  return S_OK;
}

HRESULT Tqx2SimpleIndexCalculateDialog::Execute(VARIANT_BOOL* Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = Execute() ? VARIANT_TRUE : VARIANT_FALSE; });
}

// Asked while a calculation runs or is due (a download's), it shows nothing:
// that one stores what the caller lacks, and the caller reads again once the
// store's progress has moved.
bool Tqx2SimpleIndexCalculateDialog::Execute() {
  if (TIndexCalcClaim::Held()) {
    LogToHost(Site, u"指标计算正在进行或将在数据接收完成后进行，不再另开指标计算");
    return false;
  }
  // Keeps this object alive while the modal dialog runs its own event loop.
  const qxcom::ComPtr<Iqx2IndexCalculateDialog> alive(this);
  TdlgIndexCalculator dialog(Site, qxui::boxOwner());
  // A factory set through Set_IndexFactory makes the dialog start as soon as it shows.
  // CloseOnSuccess makes a successful run end with OK, so Execute returns true for it.
  dialog.GivenFactory = IndexFactory;
  dialog.CloseOnSuccess = true;
  dialog.AutoStart = AutoStart;
  if (PrepareDialog) PrepareDialog(dialog);
  return qxui::execBox(dialog) == QDialog::Accepted;
}
