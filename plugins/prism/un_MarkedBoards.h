// The marked boards of the PB-ROE view: boards the user picked with a colour
// each, kept under "\MagicCube\" as "Color" + position (decimal text of the
// colour), each with a submenu on the cube's toolbar.
#pragma once

#include "platform/ui/color.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QImage>
#include <QString>
#include <vector>

struct IqxUserInfo;

struct TMarkedBoard {
  QString Name;
  TStkIDArray StockIDs;
  qxui::TColor Color = 0;
};

// The 16 x 16 swatch of a mark: transparent around the rectangle (2,4)-(14,12).
QImage MarkSwatch(qxui::TColor Color);

class TMarkedBoards {
 public:
  explicit TMarkedBoards(IqxUserInfo* Settings) : Settings(Settings) {}

  int Count() const { return int(Items.size()); }
  const TMarkedBoard& Item(int Index) const { return Items.at(std::size_t(Index)); }

  // A new mark: its colour is the saved "Color" + its position, or a random
  // one that is saved. Answers its position.
  int Add(const QString& Name, TStkIDArray StockIDs);
  // Another board for the mark at Index (its colour stays).
  void Change(int Index, const QString& Name, TStkIDArray StockIDs);
  void SetColor(int Index, qxui::TColor Color);
  // Removes the mark; the colours of those after it move up one position.
  void Remove(int Index);

 private:
  void saveColor(int Index);

  IqxUserInfo* Settings;  // null: nothing is read or saved
  std::vector<TMarkedBoard> Items;
};
