// The base of every plug-in window shown as a page of the main window: the
// frame's own virtual operations, its optional tool bar, and the handlers it
// puts into the bridge of its frame wrapper (un_ClientFrame).
//
// Make frames with TfrmQXBase::Create<T>(...) so that DoCreate runs after
// construction, and free them with deleteLater() (or let the wrapper that owns
// them free them) so that DoDestroy runs before destruction.
#pragma once

#include "platform/ui/toolbar.h"
#include "qx2base/export.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QString>
#include <QWidget>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

class QVBoxLayout;
class TqxFrameEvents;

// Private window message that hands a frame the bridge of its wrapper
// (wParam: the TqxFrameEvents, or 0 to take it back).
inline constexpr uint32_t QXM_SETFRAMEEVENTS = 1104;

// Reports an exception that a frame's DoCreate or DoDestroy let escape; the
// frame's construction or destruction goes on.
QX2BASE_API void ApplicationHandleException(std::exception_ptr error);

class QX2BASE_API TfrmQXBase : public QWidget {
 public:
  template <class TFrame, class... Args>
  static TFrame* Create(Args&&... args) {
    auto* frame = new TFrame(std::forward<Args>(args)...);
    frame->AfterConstruction();
    return frame;
  }

  ~TfrmQXBase() override;

  // The frame's own operations, in their original order.
  virtual bool DoInitialize(Iqxshell* Shell);
  virtual bool QueryClose(Iqxshell* Shell);
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoAfterShow();
  virtual void DoBeforeHide();
  virtual int32_t Get_FrameID();
  virtual QString Get_Caption();
  virtual QString Get_Title();
  virtual int32_t Get_ImageIndex();

  // After a change of caption or image: the main window reads them again.
  void DoUpdateSelf();

  // A tool bar docked at the top of the frame, registered with the shared
  // bar manager; needs the shared resource form. True when the frame has a
  // tool bar afterwards.
  bool CreateFrameToolBar();
  qxui::ToolBar* ToolBar() const { return ToolBar_; }
  void SetToolBarCaption(const QString& Caption);

  // An item of the given class for the tool bar, freed with the frame; null
  // without a tool bar. The caller places it on the bar.
  template <class TItem>
  TItem* CreateToolBarItem() {
    if (!ToolBar_) return nullptr;
    auto item = std::make_unique<TItem>();
    TItem* result = item.get();
    ToolBarItems.push_back(std::move(item));
    return result;
  }
  template <class TItem>
  bool CreateToolBarItem(TItem*& Item) {
    Item = CreateToolBarItem<TItem>();
    return Item != nullptr;
  }

  // The layout of the frame's content; the tool bar sits above it.
  QVBoxLayout* FrameLayout() const { return Layout; }

  // Runs DoCreate; Create<T> calls it.
  void AfterConstruction();
  // Runs DoDestroy once; called before the frame is deleted.
  void BeforeDestruction();

 protected:
  explicit TfrmQXBase(QWidget* parent = nullptr);

  bool event(QEvent* event) override;

  // The store may have changed while the page was hidden or its main window
  // inactive (a download runs in a dialog): a page that keeps what it read
  // compares it with the store here and reads again. Called from the base's
  // DoAfterShow (an override calls that where the check belongs) and when
  // the page's window is activated.
  virtual void StoreMayHaveChanged() {}

  QString FrameCaption;
  int32_t FrameImageIndex = -1;

 private:
  void OnSetFrameEvent(TqxFrameEvents* Bridge);
  // StoreMayHaveChanged, a failure handed to the application's handler; not
  // again while it runs (a wait in it lets events through). A page closed
  // during the check is freed after it.
  void CheckStore();
  // A page closed while its store check or a wait with the events flowing
  // runs (whoever waits may still use it on its way back) goes once the
  // check and the outermost wait have returned.
  void HoldDeletion();

  TqxFrameEvents* Events = nullptr;
  QVBoxLayout* Layout;
  qxui::ToolBar* ToolBar_ = nullptr;
  std::vector<std::unique_ptr<QObject>> ToolBarItems;
  bool Destroying = false;
  bool CheckingStore = false;
  bool DeleteAfterCheck = false;
};
