// Opens the keyboard query tool when the user types a letter, a digit or "*"
// into a registered control, or finishes an input-method composition there:
// the typed text becomes the query text. The tool opens from the event loop,
// not inside the key's handler (a web page hands the keys it leaves alone
// back one at a time, the next only after the handler of the last returned);
// the keys typed into the registered controls until it shows are held and
// handed to it as it shows, ahead of anything typed later. Registering
// installs an event filter on the control; the registration ends with
// Remove, Clear, the destruction of this object or that of the control.
#pragma once

#include "qx2base/export.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Tqx2QueryToolControls;

// The keys typed into pages that are still with them, oldest first. A page
// hands the keys it leaves alone back in the order typed, so a key handed
// back tells that the keys typed before it were kept; a key not handed back
// within KeepMs counts as kept too. Kept keys are forgotten whenever the list
// is asked or told of a key, so a key kept long ago is never taken for a
// later one; and the list holds at most MaxKeys (the oldest go first).
class QX2BASE_API TPageKeyList {
 public:
  // Milliseconds, from a clock that never goes back.
  using TClock = std::function<qint64()>;
  static constexpr int KeepMs = 2000;
  static constexpr std::size_t MaxKeys = 256;

  explicit TPageKeyList(TClock Clock);

  void Typed(int Key, const QString& Text);
  // The oldest key held of this kind came back: those before it were kept.
  void HandedBack(int Key, const QString& Text);
  bool Holding();
  // Until the newest key held counts as kept; 0 when none is held.
  int MsUntilKept();
  std::size_t Count();

 private:
  struct THeldKey {
    int Key;
    QString Text;
    qint64 KeptAt;
  };
  void ForgetKept();

  TClock Clock;
  std::deque<THeldKey> Keys;
};

// A view that passes the keys typed into it on to a page, which hands the
// keys it leaves alone back to the view's parent a moment later, one at a
// time and in order (a web view). The keys typed into marked views are
// watched on their way through the pages, so that the query tool can take
// the keys typed later behind them.
QX2BASE_API void SetHandsKeysBack(QWidget* View);
// True while a key typed into a marked view is still with its page: neither
// handed back yet nor kept (a page that has not handed a key back within a
// moment, or has handed back a key typed after it, has kept it).
QX2BASE_API bool PagesHoldKeys();
// Milliseconds until the keys the pages hold now count as kept; 0 when they
// hold none.
QX2BASE_API int MsUntilPagesKeepKeys();
// Notes a key press a page hands back to Receiver, the view's parent, as no
// longer with the page. For an event filter that takes such keys before the
// watch sees them; any other event is left alone.
QX2BASE_API void NoteKeyHandedBack(const QObject* Receiver, const QEvent* Event);
// The next key held for the query about to show (see Tqx2QueryToolControls),
// or null: the tool types them into itself as it shows, in order, before
// anything else. Those it leaves go back to their controls once it closes.
QX2BASE_API std::unique_ptr<QEvent> TakeKeyTypedAhead();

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

  // Starts a query with the text: OnBeforeQuery, then false when no tool is
  // set (or a query is about to start already). Otherwise the tool opens with
  // the text from the event loop and true is answered at once; the tool is
  // modal, so events (and even the destruction of this object) may happen
  // before it closes.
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
