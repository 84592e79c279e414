/*
 * Wraps a QWidget as an IqxFrame for the shell. If the widget carries a native IqxFrame in its
 * property, each call is forwarded to it. Otherwise a TqxFrameEventsImp bridge is sent to the
 * widget as QXM_SETFRAMEEVENTS, and the widget fills in its handlers. Every interface method runs
 * inside safeCall and returns an HRESULT. AddNewQXFrameEx builds the wrapper, registers it with
 * the shell's frame manager and activates it.
 */
#include "qx2base/frames/un_ClientFrame.h"

#include "platform/ui/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QVariant>

namespace {

constexpr const char* kNativeFrameProperty = "qxNativeFrame";

BSTR toBstr(const QString& text) {
  // Empty text gives a null BSTR. Otherwise the length is passed explicitly, so embedded nulls are
  // kept.
  if (text.isEmpty()) return nullptr;
  return SysAllocStringLen(reinterpret_cast<const char16_t*>(text.utf16()), uint32_t(text.size()));
}

// Frees a control as its owner would: a frame gets its DoDestroy first.
void FreeControl(QWidget* control) {
  QEvent deferredDelete(QEvent::DeferredDelete);
  // QObject handles DeferredDelete by deleting the object. A TfrmQXBase intercepts it first,
  // either running DoDestroy or holding the deletion until its store check or the waits are over.
  QCoreApplication::sendEvent(control, &deferredDelete);
}

}  // namespace

TqxFrameEvents::~TqxFrameEvents() = default;

void TqxFrameEventsImp::UpdateqxFrame() {
  // Frame is cleared once a close is accepted or forced, so after that no update reaches the
  // manager.
  if (!Frame || !Shell) return;
  qxcom::ComPtr<IqxFrameManager> manager;
  qxcom::check(Shell->Get_FrameManager(manager.put()));
  qxcom::check(manager->UpdateFrame(Frame));
}

void SetNativeFrame(QWidget* Control, IqxFrame* Frame) {
  // Only the address is stored, as an integer; the property holds no reference to the frame.
  if (Control) Control->setProperty(kNativeFrameProperty, QVariant::fromValue(reinterpret_cast<quintptr>(Frame)));
}

IqxFrame* NativeFrameOf(const QWidget* Control) {
  if (!Control) return nullptr;
  return reinterpret_cast<IqxFrame*>(Control->property(kNativeFrameProperty).value<quintptr>());
}

TqxFrameImp::TqxFrameImp(QWidget* Control, bool OwnsControl) : Control(Control), OwnsControl(OwnsControl) {
  NativeFrame = qxcom::ComPtr<IqxFrame>(NativeFrameOf(Control));
  if (!NativeFrame && Control) {
    Events_ = std::make_unique<TqxFrameEventsImp>(this);
    // Sent, not posted: the frame has filled the bridge when this returns.
    qxui::sendMessage(Control, QXM_SETFRAMEEVENTS, reinterpret_cast<intptr_t>(Events_.get()));
  }
}

TqxFrameImp::~TqxFrameImp() {
  // Control becomes null once the widget is destroyed; only then is there no widget left to
  // notify.
  if (Events_ && Control) {
    // Take the bridge back so that the frame never calls into a freed one.
    qxui::sendMessage(Control, QXM_SETFRAMEEVENTS, 0);
  }
  Events_.reset();
  NativeFrame.reset();
  // The bridge is withdrawn and released before the control is freed, so the frame's DoDestroy
  // cannot reach the bridge.
  if (OwnsControl && Control) FreeControl(Control);
}

HRESULT TqxFrameImp::DoAfterShow() {
  return safeCall([&] {
    if (NativeFrame)
      qxcom::check(NativeFrame->DoAfterShow());
    else if (Events_ && Events_->OnAfterShow)
      Events_->OnAfterShow();
  });
}

HRESULT TqxFrameImp::DoBeforeHide() {
  return safeCall([&] {
    if (NativeFrame)
      qxcom::check(NativeFrame->DoBeforeHide());
    else if (Events_ && Events_->OnBeforeHide)
      Events_->OnBeforeHide();
  });
}

HRESULT TqxFrameImp::DoInitialize() {
  return safeCall([&] {
    if (NativeFrame)
      qxcom::check(NativeFrame->DoInitialize());
    else if (Events_ && Events_->OnInitialize)
      Events_->OnInitialize();
  });
}

HRESULT TqxFrameImp::QueryClose(VARIANT_BOOL Force, VARIANT_BOOL* CanClose) {
  return safeCall([&] {
    if (!CanClose) throw qxcom::OleError(E_POINTER);
    if (NativeFrame)
      qxcom::check(NativeFrame->QueryClose(Force, CanClose));
    else if (Events_ && Events_->OnCloseQuery)
      Events_->OnCloseQuery(Force, *CanClose);
    // When neither a native frame nor a handler answers, CanClose keeps the caller's value. In
    // that case, a true value still detaches the bridge's Frame.
    if ((Force || *CanClose) && Events_) Events_->Frame = nullptr;
  });
}

HRESULT TqxFrameImp::Get_Title(BSTR* Result) {
  return safeCall([&] {
    if (!Result) throw qxcom::OleError(E_POINTER);
    *Result = nullptr;
    // Preset to null, so the caller gets no title when nothing supplies one.
    if (NativeFrame)
      qxcom::check(NativeFrame->Get_Title(Result));
    else if (Events_ && Events_->OnGetTitle)
      *Result = toBstr(Events_->OnGetTitle());
  });
}

HRESULT TqxFrameImp::Get_Caption(BSTR* Result) {
  return safeCall([&] {
    if (!Result) throw qxcom::OleError(E_POINTER);
    *Result = nullptr;
    if (NativeFrame)
      qxcom::check(NativeFrame->Get_Caption(Result));
    else if (Events_ && Events_->OnGetCaption)
      *Result = toBstr(Events_->OnGetCaption());
  });
}

HRESULT TqxFrameImp::Get_ImageIndex(int32_t* Result) {
  return safeCall([&] {
    if (!Result) throw qxcom::OleError(E_POINTER);
    *Result = -1;
    if (NativeFrame)
      qxcom::check(NativeFrame->Get_ImageIndex(Result));
    else if (Events_ && Events_->OnGetImageIndex)
      *Result = Events_->OnGetImageIndex();
  });
}

HRESULT TqxFrameImp::Get_DControl(intptr_t* Result) {
  return safeCall([&] {
    if (!Result) throw qxcom::OleError(E_POINTER);
    *Result = reinterpret_cast<intptr_t>(Control.data());
  });
}

void AddNewQXFrameEx(Iqxshell* Shell, QWidget* Control, bool OwnsControl, qxcom::ComPtr<IqxFrame>& Frame) {
  auto* wrapper = new TqxFrameImp(Control, OwnsControl);
  // Frame owns the wrapper before the Shell check, so a null Shell throws with the wrapper already
  // held by the caller's pointer.
  Frame = qxcom::ComPtr<IqxFrame>(wrapper);
  if (TqxFrameEventsImp* bridge = wrapper->Events()) bridge->Shell = qxcom::ComPtr<Iqxshell>(Shell);
  if (!Shell) throw qxcom::OleError(E_POINTER);
  qxcom::ComPtr<IqxFrameManager> manager;
  qxcom::check(Shell->Get_FrameManager(manager.put()));
  int32_t index = -1;
  qxcom::check(manager->AddFrame(Frame.get(), &index));
  // The first manager is released before the same pointer is filled again for the activation.
  manager.reset();
  qxcom::check(Shell->Get_FrameManager(manager.put()));
  qxcom::check(manager->ActivateFrame(Frame.get()));
}
