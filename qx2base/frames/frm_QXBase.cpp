#include "qx2base/frames/frm_QXBase.h"

#include "platform/ui/fonts.h"
#include "platform/ui/messages.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/frames/un_ClientFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <QtGlobal>

void ApplicationHandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    qCritical("%s", e.what());
  } catch (...) {
    qCritical("unknown exception");
  }
}

TfrmQXBase::TfrmQXBase(QWidget* parent) : QWidget(parent), Layout(new QVBoxLayout(this)) {
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  setFont(qxui::makeFont(QStringLiteral("宋体"), -12));
  setFocusPolicy(Qt::TabFocus);
  resize(320, 240);
}

TfrmQXBase::~TfrmQXBase() {
  // Items first, then the bar they sit on.
  ToolBarItems.clear();
  delete ToolBar_;
}

void TfrmQXBase::AfterConstruction() {
  try {
    DoCreate();
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

void TfrmQXBase::BeforeDestruction() {
  if (Destroying) return;
  Destroying = true;
  try {
    DoDestroy();
  } catch (...) {
    ApplicationHandleException(std::current_exception());
  }
}

bool TfrmQXBase::event(QEvent* event) {
  if (qxui::WindowMessageEvent* message = qxui::windowMessage(event); message && message->msg == QXM_SETFRAMEEVENTS) {
    OnSetFrameEvent(reinterpret_cast<TqxFrameEvents*>(message->wParam));
    return true;
  }
  if (event->type() == QEvent::DeferredDelete) {
    if (CheckingStore || qxui::waitRunning()) {
      HoldDeletion();
      return true;
    }
    BeforeDestruction();
  }
  // Also sent to a page when its main window is active again (after a download in a dialog).
  if (event->type() == QEvent::WindowActivate) CheckStore();
  return QWidget::event(event);
}

void TfrmQXBase::OnSetFrameEvent(TqxFrameEvents* Bridge) {
  Events = Bridge;
  if (!Events) return;
  Events->OnAfterShow = [this] { DoAfterShow(); };
  Events->OnBeforeHide = [this] { DoBeforeHide(); };
  Events->OnInitialize = [this] { DoInitialize(nullptr); };
  Events->OnCloseQuery = [this](VARIANT_BOOL, VARIANT_BOOL& CanClose) {
    CanClose = QueryClose(nullptr) ? VARIANT_TRUE : VARIANT_FALSE;
  };
  Events->OnGetTitle = [this] { return Get_Title(); };
  Events->OnGetCaption = [this] { return Get_Caption(); };
  Events->OnGetImageIndex = [this] { return Get_ImageIndex(); };
}

bool TfrmQXBase::DoInitialize(Iqxshell*) { return true; }

bool TfrmQXBase::QueryClose(Iqxshell*) { return false; }

void TfrmQXBase::DoCreate() {}

void TfrmQXBase::DoDestroy() {}

// The tool bar sits in the frame, so it hides and shows with the page; it
// never floats (docking anywhere else is refused), so there is nothing to
// keep while the page is hidden.
void TfrmQXBase::DoAfterShow() { CheckStore(); }

void TfrmQXBase::CheckStore() {
  if (CheckingStore) return;
  {
    const QScopedValueRollback checking(CheckingStore, true);
    try {
      StoreMayHaveChanged();
    } catch (...) {
      ApplicationHandleException(std::current_exception());
    }
  }
  // Posted: whoever called the check may still use the page on its way back.
  if (DeleteAfterCheck) QCoreApplication::postEvent(this, new QDeferredDeleteEvent);
}

void TfrmQXBase::HoldDeletion() {
  if (CheckingStore) {
    DeleteAfterCheck = true;  // CheckStore posts it again
    return;
  }
  qxui::afterWaits([page = QPointer<TfrmQXBase>(this)] {
    if (page) QCoreApplication::postEvent(page, new QDeferredDeleteEvent);
  });
}

void TfrmQXBase::DoBeforeHide() {}

int32_t TfrmQXBase::Get_FrameID() { return 0; }

QString TfrmQXBase::Get_Caption() { return FrameCaption; }

QString TfrmQXBase::Get_Title() { return Get_Caption(); }

int32_t TfrmQXBase::Get_ImageIndex() { return FrameImageIndex; }

void TfrmQXBase::DoUpdateSelf() {
  if (Events) Events->UpdateqxFrame();
}

bool TfrmQXBase::CreateFrameToolBar() {
  if (!ToolBar_ && dlgResGlobal()) {
    ToolBar_ = new qxui::ToolBar(this);
    Layout->insertWidget(0, ToolBar_);
    dlgResGlobal()->dxBarManager()->AddBar(ToolBar_);
  }
  return ToolBar_ != nullptr;
}

void TfrmQXBase::SetToolBarCaption(const QString& Caption) {
  if (ToolBar_) ToolBar_->setWindowTitle(Caption);
}
