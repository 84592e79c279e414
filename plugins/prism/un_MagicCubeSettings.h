// The magic cube's own per-user settings under "\MagicCube\": read when the
// cube opens (with the corrections below), written when it closes. The board
// colours live in the boards' own keys (un_MagicCubeBoards.h).
#pragma once

#include <optional>

struct IqxUserInfo;

struct TMagicCubeSettings {
  int ViewStyle = 0;         // the PB-ROE view: 0 all stocks, 1 chosen boards only, 2 others grey
  bool HideTrap = false;     // the PB-ROE view's balance band hidden
  double TrapWidth = 1;      // a negative or unreadable value becomes 1
  double TrapROEStep = 6;    // a negative value becomes 6
  double TrapROEStep2 = 17;  // below TrapROEStep or above 30: 30 when TrapROEStep is 17 or more, else 17
  bool ShowStockName = false;
  std::optional<int> StockPanelHeight;  // kept only when stored
  bool ShowStockPanel = false;

  void Read(IqxUserInfo& Settings);
  void Write(IqxUserInfo& Settings) const;
};
