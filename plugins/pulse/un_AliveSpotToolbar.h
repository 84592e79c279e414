// The alive-spot map's toolbar items after the day buttons: the three board
// slots "板块一" to "板块三" with their board menu, "删除全部标记", the hot-spot
// button "热点", "清除捕获" and "保存板块" with its save menu; and the board
// slots themselves, each marking the spots of one board's stocks with a ring.
#pragma once

#include "qx2base/routines/un_qxPublic.h"

#include <QString>

#include <array>

class QAction;
class TAliveSpotCaptureArea;
class TAliveSpotViewHost;

namespace qxui {
class ToolBar;
}

class TAliveSpotToolbar {
 public:
  TAliveSpotToolbar(TAliveSpotViewHost& Host, TAliveSpotCaptureArea& Capture);

  // Adds the items to the bar, the first one starting a group.
  void Build(qxui::ToolBar& Bar);

  bool HotSpotsOn() const;
  int ActiveBoardSlot() const { return ActiveBoardSlot_; }
  // The slot the board menu acts on (its button's arrow was opened).
  void SetActiveBoardSlot(int Slot) { ActiveBoardSlot_ = Slot; }
  QString SlotCaption(int Slot) const { return Slot >= 1 && Slot <= 3 ? Captions[std::size_t(Slot - 1)] : QString(); }

  // Picks a board for the slot (0: the active slot) and marks its stocks.
  void ChooseBoard(int Slot);
  void ClearBoard() { SetBoardSlot(ActiveBoardSlot_, {}, {}); }
  void ClearAllBoards();
  // Slots 1 to 3: the old marks go; with a caption the slot marks the spots
  // of the ids and shows the caption, without one it stays empty under its
  // default caption.
  void SetBoardSlot(int Slot, const TStkIDArray& IDs, const QString& Caption);

 private:
  TAliveSpotViewHost& Host;
  TAliveSpotCaptureArea& Capture;
  std::array<QString, 3> Captions;
  std::array<QAction*, 3> BoardButtons{};
  QAction* HotButton = nullptr;
  int ActiveBoardSlot_ = 0;
};
