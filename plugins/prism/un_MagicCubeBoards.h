// The board side of the magic cube that does not depend on its window: the
// order and ranks of a view's boards, the three-state check marks of the board
// tree, the keyboard query processor that finds boards by name or pinyin
// initials, and the per-user board colours.
#pragma once

#include "plugins/prism/un_MagicCubeDrawItem.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "qx2base/interfaces/vknQuery_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QString>
#include <optional>
#include <vector>

class QStandardItem;

struct TBoardSortOrder {
  bool ByRedTriangles = false;  // " 排序依据 " on "红三角" (for views that count them)
  bool Reverse = false;         // " 排序顺序 " on "逆序"
};

// Boards with a value first (in either order); then the larger red-triangle
// count or value; then the later name (GBK bytes, ASCII case folded); the
// reverse order turns the last two round. Ties keep their order. Ranks: row
// r (from 0) gets r + 1, or count - r in the reverse order.
void SortBoardList(std::vector<TFinanceBoardData*>& Boards, const TBoardSortOrder& Order);

// Check marks of the board tree (Qt::CheckStateRole): the node and its whole
// subtree take the state; each ancestor is partly checked when its children
// differ or one is partly checked, else checked or unchecked like them.
void SetBoardChecked(QStandardItem* Node, bool Checked);
bool IsNodeChecked(const QStandardItem* Node);

// The keyboard query processor "板块": boards by name or pinyin initials.
class TBoardQueryProcessor final : public TDispatchedObject<TBoardQueryProcessor, IvknQueryProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<TBoardQueryProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<TBoardQueryProcessor, IvknQueryProcessor>(IID_IvknQueryProcessor)};

  struct Entry {
    TFinanceBoardData* Board;
    QString Name;
    QString UpperName;  // trimmed, upper case
    QString Initials;   // pinyin initials, upper case
    int Score = 0;
  };

  // One entry per board, in board order.
  void Rebuild(const std::vector<TFinanceBoardData*>& Boards);
  // 999 when the text starts the name or the initials, 997 when it starts
  // the upper-case name, 996 when it occurs in any of them, else 0.
  static int Score(const Entry& Board, const QString& UpperText);

  HRESULT Query(BSTR Text, VARIANT_BOOL* Found) override;
  HRESULT GetCount(int32_t* Result) override;
  HRESULT GetItemText(int32_t Index, BSTR* Result) override;
  HRESULT GetCaption(BSTR* Result) override;

  // The board of a result, or null.
  TFinanceBoardData* ResultBoard(int Index) const;

 private:
  std::vector<Entry> Entries;
  std::vector<const Entry*> Results;
};

// The settings path of a board's own values; a "\" in the name cannot open
// further keys.
QString BoardSettingsPath(const QString& BoardName);
// The board's saved colour, or the default grey.
qxui::TColor ReadBoardColor(IqxUserInfo& Settings, const QString& BoardName);
// A chosen colour is saved; none (the colour dialog cancelled) removes the
// saved one and the board is grey again. Answers the board's colour.
qxui::TColor SaveBoardColor(IqxUserInfo& Settings, const QString& BoardName, std::optional<qxui::TColor> Chosen);
