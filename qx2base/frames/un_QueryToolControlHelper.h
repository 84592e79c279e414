// Opens the keyboard query tool when the user types a letter, a digit or "*"
// into a registered control, or finishes an input-method composition there:
// the typed text becomes the query text. The tool opens from the event loop,
// not inside the key's handler (a web page hands the keys it leaves alone
// back one at a time, the next only after the handler of the last returned);
// the keys typed into the registered controls until it shows are held and
// then handed on in order, so that they reach the tool. Registering installs
// an event filter on the control; the registration ends with Remove, Clear,
// the destruction of this object or that of the control.
#pragma once

#include "qx2base/export.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Tqx2QueryToolControls;

// A view that passes the keys typed into it on to a page, which hands the
// keys it leaves alone back to the view's parent a moment later, in order (a
// web view). While the query tool shows, the keys typed into such a view go
// the page's way and reach the tool when the page hands them back, behind the
// keys the page still held when the tool opened.
QX2BASE_API void SetHandsKeysBack(QWidget* View);
// True for a marked view and the widgets inside it.
QX2BASE_API bool HandsKeysBack(const QWidget* Widget);

// One registered control; filters the control's events while registered.
class QX2BASE_API Tqx2QueryToolControlItem : public QObject {
 public:
  Tqx2QueryToolControlItem(QWidget* Control, Tqx2QueryToolControls* Owner);
  ~Tqx2QueryToolControlItem() override;

  QWidget* Control() const { return Control_; }
  // Cleared when the item is removed.
  Tqx2QueryToolControls* Owner;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> Control_;
  bool HadInputMethod;
};

class QX2BASE_API Tqx2QueryToolControls : public QObject {
 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit Tqx2QueryToolControls(QObject* parent = nullptr);
  ~Tqx2QueryToolControls() override;

  void Add(QWidget* Control);
  void Remove(QWidget* Control);
  void Clear();
  int Count() const { return int(Items.size()); }

  void SetCommonQueryTool(IvknQueryTool* Tool);
  void SetStandardQueryTool(Iqx2StandardQueryTool* Tool);
  IvknQueryTool* CommonTool() const { return CommonTool_.get(); }
  Iqx2StandardQueryTool* StandardTool() const { return StandardTool_.get(); }

  // Starts a query with the text; false when no tool is set. The pop-up is
  // modal, so events (and even the destruction of this object) may happen
  // before it returns.
  bool DoQueryStock(const QString& Text);
  // An event of a registered control: true when it starts a query or is held
  // for the query about to start.
  bool TakeInput(QWidget* Control, QEvent* Event);

  TNotifyEvent OnQueryDone;
  TNotifyEvent OnBeforeQuery;

 private:
  void ControlDestroyed(QObject* Control);
  void RunQuery(const QString& Text);
  void RunWaitingQuery();

  std::vector<std::unique_ptr<Tqx2QueryToolControlItem>> Items;
  qxcom::ComPtr<Iqx2StandardQueryTool> StandardTool_;
  qxcom::ComPtr<IvknQueryTool> CommonTool_;
  // A query about to start: its text, and the input typed since.
  bool QueryWaiting = false;
  QString WaitingText;
  std::vector<std::pair<QPointer<QWidget>, std::unique_ptr<QEvent>>> HeldInput;
};
