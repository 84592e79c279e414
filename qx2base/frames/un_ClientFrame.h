// A page of the main window as the main window sees it: IqxFrame around any
// widget. A widget may answer IqxFrame itself (SetNativeFrame); a frame of
// TfrmQXBase is reached through a bridge that it fills when it receives
// message QXM_SETFRAMEEVENTS; any other widget gets the defaults.
#pragma once

#include "qx2base/export.h"
#include "qx2base/frames/frm_QXBase.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <type_traits>

class TqxFrameImp;

// The bridge between a wrapper and its frame: seven handlers that the frame
// fills, and the way back to the main window.
class QX2BASE_API TqxFrameEvents {
 public:
  virtual ~TqxFrameEvents();

  std::function<void()> OnAfterShow;
  std::function<void()> OnBeforeHide;
  std::function<void()> OnInitialize;
  std::function<void(VARIANT_BOOL Force, VARIANT_BOOL& CanClose)> OnCloseQuery;
  std::function<QString()> OnGetTitle;
  std::function<QString()> OnGetCaption;
  std::function<int32_t()> OnGetImageIndex;

  // The main window reads the frame's caption and image again.
  virtual void UpdateqxFrame() = 0;
};

class QX2BASE_API TqxFrameEventsImp final : public TqxFrameEvents {
 public:
  explicit TqxFrameEventsImp(TqxFrameImp* Frame) : Frame(Frame) {}
  void UpdateqxFrame() override;

  TqxFrameImp* Frame;  // the owning wrapper, not counted; cleared once the page closes
  qxcom::ComPtr<Iqxshell> Shell;
};

class QX2BASE_API TqxFrameImp final : public TDispatchedObject<TqxFrameImp, IqxFrame> {
 public:
  static constexpr qxcom::InterfaceEntry<TqxFrameImp> interfaceTable[] = {
      qxcom::interfaceEntry<TqxFrameImp, IqxFrame>(IID_IqxFrame)};

  TqxFrameImp(QWidget* Control, bool OwnsControl);
  ~TqxFrameImp() override;

  HRESULT DoAfterShow() override;
  HRESULT DoBeforeHide() override;
  HRESULT DoInitialize() override;
  HRESULT QueryClose(VARIANT_BOOL Force, VARIANT_BOOL* CanClose) override;
  HRESULT Get_Title(BSTR* Result) override;
  HRESULT Get_Caption(BSTR* Result) override;
  HRESULT Get_ImageIndex(int32_t* Result) override;
  HRESULT Get_DControl(intptr_t* Result) override;

  // The bridge, when the control does not answer IqxFrame itself.
  TqxFrameEventsImp* Events() const { return Events_.get(); }

 private:
  QPointer<QWidget> Control;
  qxcom::ComPtr<IqxFrame> NativeFrame;
  std::unique_ptr<TqxFrameEventsImp> Events_;
  bool OwnsControl;
};

// A widget that answers IqxFrame itself says so here (null takes it back).
QX2BASE_API void SetNativeFrame(QWidget* Control, IqxFrame* Frame);
QX2BASE_API IqxFrame* NativeFrameOf(const QWidget* Control);

// Wraps the control, adds it to the main window's pages and shows it. A
// failure of the frame manager is raised as qxcom::OleError.
QX2BASE_API void AddNewQXFrameEx(Iqxshell* Shell, QWidget* Control, bool OwnsControl, qxcom::ComPtr<IqxFrame>& Frame);

// Makes a control of the class (a frame through TfrmQXBase::Create) and adds
// it as a page that owns it.
template <class TControl>
void AddNewQXFrame(Iqxshell* Shell, qxcom::ComPtr<IqxFrame>& Frame) {
  QWidget* control;
  if constexpr (std::is_base_of_v<TfrmQXBase, TControl>)
    control = TfrmQXBase::Create<TControl>();
  else
    control = new TControl();
  AddNewQXFrameEx(Shell, control, true, Frame);
}
