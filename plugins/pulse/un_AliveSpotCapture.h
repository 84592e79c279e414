// Capturing stocks on the alive-spot map: a rectangle dragged in the map
// captures the spots whose BPR and SST lie in its value ranges, one in the
// space panel a range of ranks by BPR[4], one in the time panel a range of
// ranks by SST[4]; active captures combine by intersection. The capture area
// " 股票捕获区：" lists the captured stocks, opens them, and saves them as a
// new board, a text file or the clipboard.
#pragma once

#include "plugins/pulse/un_AliveSpot.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QTreeView>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class TAliveSpotViewHost;
class TCapturedStockModel;
class TCapturedStockProxy;

// Capture kinds; kind K is bit K of the capture bits.
enum TAliveSpotCaptureKind : int { ckMap = 0, ckSpace = 1, ckTime = 2 };

struct TAliveSpotCaptureState {
  uint8_t Bits = 0;
  // A value range whose low end is not below its high end imposes nothing.
  double BprLow = 0, BprHigh = 0, SstLow = 0, SstHigh = 0;
  int32_t SpaceRankLow = 0, SpaceRankHigh = 0, TimeRankLow = 0, TimeRankHigh = 0;

  bool Active(int Kind) const { return Bits & (1u << Kind); }
  bool Any() const { return Bits != 0; }
  // Activates the kind with its ranges (map: BprLow, BprHigh, SstLow,
  // SstHigh; ranks: low, high). False when it was active with these ranges.
  bool Set(int Kind, const std::array<double, 4>& Values);
  void Clear(uint8_t ClearBits) { Bits &= uint8_t(~ClearBits); }
  // Whether the spot satisfies every active capture (false when none is).
  bool Holds(const TAliveSpotEx& Spot) const;
};

// A map rectangle as [BPR at its bottom, BPR at its top, SST at its left,
// SST at its right]; nothing for a rectangle without width or height.
std::optional<std::array<double, 4>> MapCaptureOf(const TRect& R, Iqx2ValuePosMapper& Bpr, Iqx2ValuePosMapper& Sst);
// A space-panel rectangle as ranks [b, a] with 0 <= b < a < N, where a is the
// rank at its top (at most N - 1) and b the rank at its bottom (at least 0).
std::optional<std::array<int32_t, 2>> SpaceCaptureOf(const TRect& R, Iqx2ValuePosMapper& Rank, int32_t N);
// A time-panel rectangle as ranks [a, d] with 0 <= a < d < N, rank k lying at
// k / N of the plot's width.
std::optional<std::array<int32_t, 2>> TimeCaptureOf(const TRect& R, const TRect& Plot, int32_t N);

// The stock list lstCapturedStocks: Enter and double click open the
// candlestick window, Ctrl+W whitens the views, the context menu is the
// stock pop-up menu.
class TCapturedStockList final : public QTreeView {
 public:
  explicit TCapturedStockList(QWidget* Parent) : QTreeView(Parent) {}
  std::function<void()> OnEnter, OnCtrlW;
  std::function<void(QPoint GlobalPos)> OnContextMenu;

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
};

// The capture state with its capture area pnlSelected (the label and the
// stock list).
class TAliveSpotCaptureArea final : public QWidget {
 public:
  explicit TAliveSpotCaptureArea(TAliveSpotViewHost& Host, QWidget* Parent = nullptr);
  ~TAliveSpotCaptureArea() override;

  const TAliveSpotCaptureState& State() const { return State_; }
  bool CaptureActive(int Kind) const { return State_.Active(Kind); }
  void SetCaptureRange(int Kind, const std::array<double, 4>& Values);
  void ClearCapture(uint8_t Bits);
  // The captured flags of every spot with data anew, the list refilled.
  void RefreshCapture();
  // The list's node of the spot gets the focus (the current spot moved).
  void FocusSpot(const TAliveSpotEx* Spot);

  // The selected spots when more than one is selected, else every spot of
  // the list; in list order.
  std::vector<TAliveSpotEx*> ChosenSpots() const;
  // Code TAB name per chosen spot, lines joined by CR LF.
  QString ChosenText() const;

  void OpenInKlineWindow();
  void SaveAsBoard();
  void SaveTextFile();
  void CopyToClipboard();

  QLabel* Caption() const { return RzLabel1; }
  TCapturedStockList* List() const { return lstCapturedStocks; }

 private:
  void ShowStockMenu(QPoint GlobalPos);
  void Inform(const QString& Text);
  // The spot of a row of the list as shown.
  TAliveSpotEx* SpotOfRow(int Row) const;

  TAliveSpotViewHost& Host;
  TAliveSpotCaptureState State_;
  QLabel* RzLabel1 = nullptr;
  TCapturedStockList* lstCapturedStocks = nullptr;
  TCapturedStockModel* Model = nullptr;
  TCapturedStockProxy* Proxy = nullptr;
  qxcom::ComPtr<Iqx2CreateNewBoard> NewBoard;
};
