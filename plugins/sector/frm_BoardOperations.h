// Set operations over boards the user ticks in a board tree (union,
// intersection, difference, exclusive or), the panel that shows the tree,
// the operation buttons and the result, and what the board dialogs share
// when they make a new board: its location path and saving it under a
// parent board, with the question for a name that exists there already.
#pragma once

#include "plugins/sector/frm_StocksEditor.h"
#include "qxPublic/un_BoardPublic.h"

#include <QLineEdit>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QStandardItemModel;
class QTreeView;

enum class TBoardOperation { Union, Intersection, Difference, ExclusiveOr };

// The result of an operation over the ticked boards' stocks (in tick
// order), or the message that tells why there is none. Each board counts
// a stock at most once.
struct TBoardOperationResult {
  std::optional<TIntArray> Stocks;
  QString Message;
};
TBoardOperationResult RunBoardOperation(TBoardOperation Operation, const std::vector<TIntArray>& Boards);

// The stocks of the board itself (not of its sub-boards), in board order.
TIntArray OwnStocks(ISector& Board);

// The prompt a new board's name shows until the user types one.
inline const QString kBoardNamePrompt = QStringLiteral("<输入板块名称>");

// The name field of a new board. While it holds the prompt, the prompt is
// selected whenever the field gets the focus or is clicked, so that the
// first key typed replaces it.
class TBoardNameEdit : public QLineEdit {
 public:
  explicit TBoardNameEdit(QWidget* Parent = nullptr) : QLineEdit(Parent) {}
  // Shows the prompt, selected.
  void ShowPrompt();
  bool ShowsPrompt() const { return text() == kBoardNamePrompt; }

 protected:
  void focusInEvent(QFocusEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

// "/" + pack name + "/" and every board's name from the root down, each
// followed by "/".
QString LocationPath(const TSectorPackItem& Pack, ISector& Sector);

// Makes the board `Name` with the stocks under Parent. When a sub-board of
// Parent has that name (in any case) the user is asked whether to choose
// another name; No removes the old board, Yes or Cancel give nothing.
qxcom::ComPtr<ISector> MakeBoardUnder(QWidget* Asker, ISector& Parent, const QString& Name, const TIntArray& Stocks);

// The ticked tree, the four operation buttons, "选择板块：n" with
// "重新选择", and the result in a read-only editor.
class TfrmBoardOperations : public QWidget {
 public:
  explicit TfrmBoardOperations(QWidget* Parent = nullptr);

  // Shows the packs with every node unticked (ExpandAll: every node open,
  // else the packs only) and the first node selected.
  void SetPacks(TSectorPacks* Value, bool ExpandAll);
  void SetStockTable(qxcom::ComPtr<IStkIDs> Table) { Result->SetStockTable(std::move(Table)); }
  // Runs the operation over the ticked boards and shows its result; a
  // message leaves the previous result.
  void Run(TBoardOperation Operation);
  // Unticks every board.
  void ClearTicks();
  // Ticks or unticks a node as a click on its check mark does.
  void Toggle(TSectorNode* Node);

  const std::vector<TSectorNode*>& SelectedBoards() const { return Ticked; }
  TfrmStocksEditor* ResultEditor() const { return Result; }
  QTreeView* Tree() const { return tvBoards; }
  QStandardItemModel* TreeModel() const { return Model; }
  QLabel* CountLabel() const { return lblBoardSelected; }
  // Adds a link beside the result's caption.
  void AddResultLink(const QString& Text, std::function<void()> Action);
  // Called after a result was shown.
  std::function<void()> OnResult;

 private:
  void Ticked_Changed(QStandardItem* Item);
  void ShowCount();

  TSectorPacks* Packs = nullptr;
  std::vector<TSectorNode*> Ticked;
  bool Filling = false;
  QTreeView* tvBoards;
  QStandardItemModel* Model;
  QLabel* lblBoardSelected;
  QHBoxLayout* ResultBar;
  TfrmStocksEditor* Result;
};
