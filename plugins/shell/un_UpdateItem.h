// One downloadable data kind of the data download manager: its settings,
// its state with the texts and progress its row shows, and the progress sink
// the chunk clients report to. Also the texts the manager shows for speeds
// and for a failed login.
#pragma once

#include "plugins/shell/un_LoginErrors.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

#include <QString>
#include <atomic>
#include <exception>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class QTreeWidgetItem;

enum TUpdateState : uint8_t { usIdle = 0, usWaiting = 1, usCanceling = 2, usRunning = 3, usFinished = 4 };

struct TUpdateKind {
  const char16_t* Caption;
  const char* Key;  // the chunk-client name
  bool DateIDs;     // the chunk ids are yyyymmdd dates
  bool AddChanged;  // the changed chunks are fetched besides the chosen ones
  int32_t BatchSize;
};

// The kinds in the order of the list.
inline constexpr TUpdateKind kUpdateKinds[] = {
    {u"网络教室", "homework", true, false, 100},         {u"行情数据", "stockquote", true, true, 50},
    {u"行情数据二", "stockquote_new", true, true, 200},  {u"基金净值", "fundnetvalue", true, true, 200},
    {u"基金季报", "fundquarterstock", false, true, 200},
};

class TqxUpdateItem;

// Follows a kind while a download works it: told, on the downloading thread,
// that the kind's row is to be repainted.
class IUpdateItemFollower {
 public:
  virtual void ItemChanged(TqxUpdateItem& Item) = 0;

 protected:
  ~IUpdateItemFollower() = default;
};

// What a kind's row shows at one moment.
struct TUpdateItemView {
  TUpdateState State = usIdle;
  QString StatusText;
  int Percent = 0;
  int SubPercent = 0;
  double Speed = 0;  // bytes per second
};

// Shared by the manager and the queue's run that works it. The chunk clients
// hold it as their progress sink, so it is not reference counted: AddRef and
// Release answer -1 and free nothing. State and progress may be written by
// the downloading thread while the window reads them.
class TqxUpdateItem final : public IProgressEvent {
 public:
  explicit TqxUpdateItem(const TUpdateKind& Kind);

  HRESULT QueryInterface(REFIID Iid, void** Out) override;
  uint32_t AddRef() override { return static_cast<uint32_t>(-1); }
  uint32_t Release() override { return static_cast<uint32_t>(-1); }
  HRESULT OnBegin(BSTR) override { return S_OK; }
  HRESULT OnEnd(BSTR) override { return S_OK; }
  // The progress of the chunk being fetched.
  HRESULT OnProgress(int32_t Position, int32_t Total, BSTR Text1, BSTR Text2) override;
  // True exactly while the kind is being cancelled.
  HRESULT Get_Canceled(int32_t* Result) override;
  HRESULT Set_Canceled(int32_t) override { return S_OK; }

  const QString Caption;
  const std::string Key;
  const bool DateIDs;
  const bool AddChanged;
  const int32_t BatchSize;
  // The ids picked in the download options, ascending; empty by default.
  std::vector<int32_t> ChosenIDs;
  // Picked since the kind's last download began: the next one fetches them.
  // Main thread.
  bool ChoiceToFetch = false;
  QTreeWidgetItem* Node = nullptr;

  TUpdateState State() const { return static_cast<TUpdateState>(State_.load()); }
  // Sets the state with its text and clears both progress values.
  void SetState(TUpdateState Value, const QString& Text);
  // As SetState, only while the state is From; false when it was not.
  bool ChangeState(TUpdateState From, TUpdateState To, const QString& Text);
  // Sets the state to Value only while it is Expected, keeping text and
  // progress.
  bool ReplaceState(TUpdateState Expected, TUpdateState Value);
  QString StatusText() const;
  void SetStatusText(const QString& Text);
  void SetPercent(int Value) { Percent_ = static_cast<uint16_t>(Value); }
  void SetSubPercent(int Value) { SubPercent_ = static_cast<uint16_t>(Value); }
  void SetSpeed(double BytesPerSecond);
  // Clears text, progress and speed, keeping the state.
  void ClearView();
  TUpdateItemView View() const;

  // Set by the download that works the kind, on its thread, for as long as
  // it works it.
  void SetFollower(IUpdateItemFollower* Value) { Follower = Value; }
  // Tells the follower, if any, that the row is to be repainted.
  void Refresh();
  // One repaint request waits at a time: true when none waited, so that the
  // caller sends one; the window takes it before it reads the row.
  bool RequestRepaint() { return !RepaintRequested.exchange(true); }
  void TakeRepaintRequest() { RepaintRequested = false; }

 private:
  // The text of a new state with both progress values cleared; under the lock.
  void StartView(const QString& Text);

  IUpdateItemFollower* Follower = nullptr;
  std::atomic<bool> RepaintRequested{false};
  std::atomic<uint8_t> State_{usIdle};
  std::atomic<uint16_t> Percent_{0};
  std::atomic<uint16_t> SubPercent_{0};
  mutable std::mutex Lock;  // the text and the speed; the state where it changes with its text
  QString StatusText_;
  double Speed_ = 0;
};

// The progress of the chunk being fetched from a 0-based position: one step
// ahead, within 0..100; 0 without a total.
int SubPercentOf(int32_t Position, int32_t Total);

// "%.3f MBps", "%.3f KBps", "%.0f Bps", or empty for no speed.
QString SpeedText(double BytesPerSecond);

// The text with every CR and LF replaced by a blank.
QString OneLine(QString Text);

// The program upgrade a login failure asks for.
enum TUpgradeRequest : int { urNone = -1, urClientVersion = 0, urRestart = 1, urResetData = 2 };

struct TDownloadLoginError {
  QString Text;
  TUpgradeRequest Upgrade = urNone;
};
// What a download says of a failed login.
TDownloadLoginError DownloadLoginError(const TQuoteFailure& Failure);

// What a kind's row says of a failed fetch: the cause in words for an error
// code of the quote module (whose descriptions carry little more than where
// the failure was reported), the module's own message where its report
// carries one (a downloaded file refused, and why), else the failure's own
// message on one line.
QString DownloadFailureText(const std::exception& Error);

// The ids a kind fetches: the changed ones (unless only chosen ones are to
// be fetched) and the chosen ones, ascending, each once.
std::vector<int32_t> ChunkIDsToFetch(const std::vector<int32_t>& Changed, const TqxUpdateItem& Item);
