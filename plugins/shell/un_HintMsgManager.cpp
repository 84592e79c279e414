#include "plugins/shell/un_HintMsgManager.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

[[noreturn]] void RaiseInternalError() { throw std::runtime_error("提示消息内部错误"); }

}  // namespace

THintMsgManager::THintMsgManager(std::function<QRect()> Background) : Background(std::move(Background)) {}

THintMsgManager::TRow THintMsgManager::NewRow(int Right, int Width) const {
  const QRect background = Background();
  return TRow{Right - Width, background.top(), Right, background.top() + background.height() - BottomMargin, {}};
}

void THintMsgManager::Place(THintMsgPopup* Popup) {
  ++Shown;
  const int width = Popup->PopupRect().width();
  int right = Background().width() - RightMargin;
  for (auto row = RowList.begin(); row != RowList.end(); ++row) {
    if (right - row->Right >= width) {
      // Room for a new column to the right of this one.
      row = RowList.insert(row, NewRow(right, width));
      if (!TryPlace(*row, Popup)) RaiseInternalError();
      return;
    }
    if (TryPlace(*row, Popup)) return;
    right -= row->Right - row->Left + Gap;
  }
  RowList.push_back(NewRow(right, width));
  if (!TryPlace(RowList.back(), Popup)) RaiseInternalError();
}

bool THintMsgManager::TryPlace(TRow& Row, THintMsgPopup* Popup) {
  const QRect rect = Popup->PopupRect();
  if (Row.Right - Row.Left < rect.width()) return false;
  int bottom = Row.Bottom;
  for (auto placed = Row.Popups.begin(); placed != Row.Popups.end(); ++placed) {
    const QRect below = (*placed)->PopupRect();
    if (bottom - (below.top() + below.height()) - Gap >= rect.height()) {
      // The gap below this popup takes it; inserted before it, the list stays
      // sorted bottom-up.
      Popup->MoveTo(QPoint(Row.Right - rect.width(), bottom - rect.height()));
      Row.Popups.insert(placed, Popup);
      return true;
    }
    bottom = below.top() - Gap;
  }
  if (!Row.Popups.empty() && bottom - Row.Top < rect.height()) return false;
  Popup->MoveTo(QPoint(Row.Right - rect.width(), bottom - rect.height()));
  Row.Popups.push_back(Popup);
  return true;
}

void THintMsgManager::Remove(THintMsgPopup* Popup) {
  for (auto row = RowList.begin(); row != RowList.end(); ++row) {
    const auto found = std::find(row->Popups.begin(), row->Popups.end(), Popup);
    if (found == row->Popups.end()) continue;
    row->Popups.erase(found);
    --Shown;
    if (row->Popups.empty()) RowList.erase(row);
    return;
  }
}

void THintMsgManager::Relayout() {
  const std::vector<THintMsgPopup*> popups = Popups();
  RowList.clear();
  Shown = 0;
  for (THintMsgPopup* popup : popups) Place(popup);
}

std::vector<THintMsgPopup*> THintMsgManager::Popups() const {
  std::vector<THintMsgPopup*> popups;
  for (const TRow& row : RowList) popups.insert(popups.end(), row.Popups.begin(), row.Popups.end());
  return popups;
}
