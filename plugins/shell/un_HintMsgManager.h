// The places of the hint popups on the main window's background: columns
// from right to left, each filled from the bottom up, with gaps that closed
// popups leave for later ones. Pure geometry over the popups' rectangles.
#pragma once

#include <QPoint>
#include <QRect>

#include <functional>
#include <vector>

// What the manager needs of a popup.
class THintMsgPopup {
 public:
  virtual ~THintMsgPopup() = default;
  // Left and top where it is placed, width and height when fully open.
  virtual QRect PopupRect() const = 0;
  virtual void MoveTo(const QPoint& TopLeft) = 0;
};

class THintMsgManager {
 public:
  // Margins: right of the first column, below the columns, and between
  // columns and popups.
  static constexpr int RightMargin = 6, BottomMargin = 4, Gap = 2;

  // One column; Bounds as left, top, right, bottom (right and bottom
  // excluded). Popups sorted bottom-up: the first one is the lowest.
  struct TRow {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    std::vector<THintMsgPopup*> Popups;
  };

  // Background: the panel the popups lie on, in the popups' coordinates.
  explicit THintMsgManager(std::function<QRect()> Background);

  // Moves the popup to its place. Raises "提示消息内部错误" when a column made
  // for it cannot take it.
  void Place(THintMsgPopup* Popup);
  // Nothing when the popup is not placed.
  void Remove(THintMsgPopup* Popup);
  // Places every popup again after the background changed its size.
  void Relayout();

  int ShownCount() const { return Shown; }
  const std::vector<TRow>& Rows() const { return RowList; }
  // Every placed popup, column by column from the right, each bottom-up.
  std::vector<THintMsgPopup*> Popups() const;

 private:
  TRow NewRow(int Right, int Width) const;
  static bool TryPlace(TRow& Row, THintMsgPopup* Popup);

  std::function<QRect()> Background;
  std::vector<TRow> RowList;  // right-most first
  int Shown = 0;
};
