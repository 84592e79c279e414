/*
 * Implements board ordering, three-state propagation in the board tree, the keyboard query
 * processor and per-user colour storage. SortBoardList breaks its last ties with compareNames and
 * then writes each board's Rank. The query processor keeps one Entry per board from Rebuild. Each
 * Query rescores every entry and collects pointers to the hits in Results, which GetCount,
 * GetItemText and ResultBoard index into, so Rebuild must come before Query.
 */
#include "plugins/prism/un_MagicCubeBoards.h"

#include "platform/com/bstr.h"
#include "platform/com/codec.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QStandardItem>
#include <algorithm>

namespace {

// -1, 0 or 1 by the names' GBK bytes with ASCII letters folded to upper case.
int compareNames(const QString& A, const QString& B) {
  const auto folded = [](const QString& Name) {
    std::string bytes = qxcom::utf16ToGbk(Name.toStdU16String());
    // Only single-byte characters fold: a byte of a double-byte character is 0x80 or above.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      // Skipping the byte after a lead byte keeps GBK trail bytes, which can fall between 'a' and
      // 'z', from being folded.
      if (byte >= 0x80)
        ++i;
      else if (byte >= 'a' && byte <= 'z')
        bytes[i] = char(byte - 'a' + 'A');
    }
    return bytes;
  };
  const std::string a = folded(A), b = folded(B);
  // std::string compares its chars as unsigned, so a GBK character (lead byte 0x80 or above) sorts
  // after every ASCII character.
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// An item without check data reads as 0, which is Qt::Unchecked.
Qt::CheckState stateOf(const QStandardItem* Node) { return Qt::CheckState(Node->data(Qt::CheckStateRole).toInt()); }

void setSubtree(QStandardItem* Node, Qt::CheckState State) {
  Node->setData(State, Qt::CheckStateRole);
  for (int i = 0; i < Node->rowCount(); ++i)
    if (QStandardItem* child = Node->child(i)) setSubtree(child, State);
}

// A null BSTR has length 0 and becomes the empty text.
QString text(BSTR Value) { return QString::fromUtf16(Value ? Value : u"", int(SysStringLen(Value))); }

}  // namespace

void SortBoardList(std::vector<TFinanceBoardData*>& Boards, const TBoardSortOrder& Order) {
  std::stable_sort(Boards.begin(), Boards.end(), [&](const TFinanceBoardData* A, const TFinanceBoardData* B) {
    if (A->HasValue != B->HasValue) return A->HasValue;
    int order = 0;  // above 0: A first
    if (Order.ByRedTriangles)
      order = A->RedTriangleCount > B->RedTriangleCount ? 1 : (A->RedTriangleCount < B->RedTriangleCount ? -1 : 0);
    else
      order = A->Value > B->Value ? 1 : (A->Value < B->Value ? -1 : 0);
    if (order == 0) order = compareNames(A->Name, B->Name);
    // Flipping the test instead of swapping A and B keeps equal pairs false in both directions, so
    // stable_sort leaves them in input order.
    return Order.Reverse ? order < 0 : order > 0;
  });
  const int count = int(Boards.size());
  // With three boards, rows 0, 1 and 2 get ranks 1, 2 and 3, or 3, 2 and 1 in the reverse order,
  // so the rank follows the unreversed order.
  for (int row = 0; row < count; ++row) Boards[std::size_t(row)]->Rank = Order.Reverse ? count - row : row + 1;
}

bool IsNodeChecked(const QStandardItem* Node) { return Node && stateOf(Node) == Qt::Checked; }

void SetBoardChecked(QStandardItem* Node, bool Checked) {
  if (!Node) return;
  setSubtree(Node, Checked ? Qt::Checked : Qt::Unchecked);
  // Ancestors are recomputed bottom-up from all their children, each from the state just written
  // one level below. For example, sibling states Checked and Unchecked make the parent partly
  // checked, and that in turn makes every higher ancestor partly checked.
  for (QStandardItem* parent = Node->parent(); parent; parent = parent->parent()) {
    bool anyChecked = false, anyUnchecked = false, anyPartly = false;
    for (int i = 0; i < parent->rowCount(); ++i) {
      const Qt::CheckState state = stateOf(parent->child(i));
      anyChecked |= state == Qt::Checked;
      anyUnchecked |= state == Qt::Unchecked;
      anyPartly |= state == Qt::PartiallyChecked;
    }
    const Qt::CheckState state =
        anyPartly || (anyChecked && anyUnchecked) ? Qt::PartiallyChecked : (anyChecked ? Qt::Checked : Qt::Unchecked);
    parent->setData(state, Qt::CheckStateRole);
  }
}

// ---- query processor ----

void TBoardQueryProcessor::Rebuild(const std::vector<TFinanceBoardData*>& Boards) {
  // Results point into Entries, and clearing or reallocating Entries would leave those pointers
  // dangling, so Results is emptied first.
  Results.clear();
  Entries.clear();
  Entries.reserve(Boards.size());
  for (TFinanceBoardData* board : Boards) {
    const QString initials = QString::fromStdU16String(GetPYCode(board->Name.toStdU16String()));
    Entries.push_back({board, board->Name, board->Name.trimmed().toUpper(), initials.toUpper(), 0});
  }
}

int TBoardQueryProcessor::Score(const Entry& Board, const QString& UpperText) {
  // Name is compared as stored, not upper-cased. For a name "银行ETF", typing "银行" scores 999, while
  // "etf" (upper-cased to "ETF") reaches it only through UpperName or Initials.
  if (Board.Name.startsWith(UpperText) || Board.Initials.startsWith(UpperText)) return 999;
  if (Board.UpperName.startsWith(UpperText)) return 997;
  if (Board.Name.contains(UpperText) || Board.UpperName.contains(UpperText) || Board.Initials.contains(UpperText))
    return 996;
  return 0;
}

HRESULT TBoardQueryProcessor::Query(BSTR Text, VARIANT_BOOL* Found) {
  return safeCall([&] {
    const QString typed = text(Text).toUpper();
    Results.clear();
    // Results keep board order. Scores are stored on the entries but never used to reorder them,
    // and Found is set true even when nothing matched.
    for (Entry& entry : Entries) {
      entry.Score = Score(entry, typed);
      if (entry.Score > 0) Results.push_back(&entry);
    }
    if (Found) *Found = VARIANT_TRUE;
  });
}

HRESULT TBoardQueryProcessor::GetCount(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = int32_t(Results.size());
  return S_OK;
}

HRESULT TBoardQueryProcessor::GetItemText(int32_t Index, BSTR* Result) {
  if (!Result) return E_POINTER;
  if (Index < 0 || Index >= int32_t(Results.size())) return E_INVALIDARG;
  *Result = qxcom::WideString(Results[std::size_t(Index)]->Name.toStdU16String()).detach();
  return S_OK;
}

HRESULT TBoardQueryProcessor::GetCaption(BSTR* Result) {
  if (!Result) return E_POINTER;
  *Result = qxcom::WideString(u"板块").detach();
  return S_OK;
}

TFinanceBoardData* TBoardQueryProcessor::ResultBoard(int Index) const {
  return Index >= 0 && Index < int(Results.size()) ? Results[std::size_t(Index)]->Board : nullptr;
}

// ---- colours ----

QString BoardSettingsPath(const QString& BoardName) {
  QString name = BoardName;
  // For example, "A\B" becomes "\MagicCube\qxsector\A/B", which is a single key.
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QStringLiteral("\\MagicCube\\qxsector\\") + name;
}

qxui::TColor ReadBoardColor(IqxUserInfo& Settings, const QString& BoardName) {
  const QString path = BoardSettingsPath(BoardName);
  Settings.OpenPath(path);
  const auto trimmed = [](QString Path) {
    while (Path.endsWith(QLatin1Char('\\'))) Path.chop(1);
    return Path;
  };
  // OpenPath is checked by reading the current path back. Trailing backslashes are stripped from
  // both sides so that "\X\" equals "\X".
  if (trimmed(Settings.GetCurrentPath()) != trimmed(path)) {
    // Another board's key must not lend its colour.
    if (PluginMain) PluginMain->Log((path + QLatin1Char(' ') + Settings.GetCurrentPath()).toStdString());
    return kDefaultBoardColor;
  }
  // A missing value reads as the empty text.
  bool stored = false;
  // Text that is not a whole integer, such as the empty text of a missing value, leaves stored
  // false and gives the grey default; " 255 " reads as 255.
  const int colour = Settings.ReadString(QStringLiteral("BoardColor")).trimmed().toInt(&stored);
  return stored ? qxui::TColor(colour) : kDefaultBoardColor;
}

qxui::TColor SaveBoardColor(IqxUserInfo& Settings, const QString& BoardName, std::optional<qxui::TColor> Chosen) {
  Settings.OpenPath(BoardSettingsPath(BoardName));
  if (Chosen) {
    Settings.WriteInteger(QStringLiteral("BoardColor"), int32_t(*Chosen));
    return *Chosen;
  }
  Settings.DeleteKey(QStringLiteral("BoardColor"));
  return kDefaultBoardColor;
}
