// The board manager: the tree of packs and boards on the left; on the right
// the page "股票信息" (the selected board's sub-boards as cards and its
// stocks in an editor) and the page "板块解析" (which included boards share
// how many of the selected board's stocks, as a table and two bar charts).
// It creates, renames and deletes packs and boards, edits stocks, exports
// boards to files and writes every change to the store at once.
#pragma once

#include "plugins/sector/frm_StocksEditor.h"
#include "plugins/sector/un_BoardAnalysis.h"
#include "qxPublic/un_BoardPublic.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QListView;
class QSplitter;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTreeView;

// A horizontal bar chart of the overlap records: one bar per record in the
// order given (the first at the top), the focused record's bar in blue, the
// record's hint over its bar.
class TOverlapChart : public QWidget {
 public:
  TOverlapChart(const QString& Title, bool ShowRatio, QWidget* Parent = nullptr);
  void SetBars(std::vector<const TOverlapRecord*> Bars);
  void SetFocused(const TOverlapRecord* Record);
  int BarCount() const { return static_cast<int>(Bars.size()); }
  // The record under the point; null when none.
  const TOverlapRecord* RecordAt(const QPoint& Point) const;
  std::function<QString(const TOverlapRecord&)> HintOf;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  QRect BarRect(int Index) const;
  double Value(const TOverlapRecord& Record) const { return ShowRatio ? Record.Ratio : Record.Count; }

  QString Title;
  bool ShowRatio;
  std::vector<const TOverlapRecord*> Bars;
  const TOverlapRecord* Focused = nullptr;
};

class TdlgBoardBrowser : public QWidget {
 public:
  enum TPage { tsStocks = 0, tsSectorParse = 1 };

  explicit TdlgBoardBrowser(QWidget* Parent = nullptr);
  ~TdlgBoardBrowser() override;

  // Loads the packs when there are none or when forced; false (after
  // telling the user) when loading failed.
  bool LoadPacks(bool Force);
  void ShowPage(TPage Page);

  // False without a board to change; false with a message for the system pack.
  bool CanModify();
  // Writes what the editor added or removed into the shown board.
  void CommitEditor();
  // Deletes and saves what changed, then analyses again.
  void ExecuteSave();
  void SaveChanges();
  bool HasChanges() const;
  void ShowNode(TSectorNode* Node, bool Force);
  void Analyze(TSectorNode* Node, bool Force);

  // The commands.
  void NewPack();
  void DeletePackCommand();
  void CreateBoard();
  void AddBoard();
  void AdvancedEdit();
  void DeleteCards();
  void DeleteTreeNode();
  void ExportCards();
  void Refresh();
  void DeleteNodes(const std::vector<TSectorNode*>& Nodes);
  // Writes the stocks through the handler into the file and tells the result.
  void ExportTo(Iqx2StocksIOFile& Handler, const QString& FileName, const TIntArray& Stocks);
  // The label of the node was edited from OldText.
  void LabelEdited(TSectorNode* Node, const QString& OldText);
  // The node's check mark was clicked.
  void Toggle(TSectorNode* Node);

  qxcom::ComPtr<ISectorPackEnum> PackEnum;
  qxcom::ComPtr<IStkIDs> StockTable;
  TSectorPacks* Packs() const { return PackList.get(); }
  TSectorPacks& DeletedPacks() { return Deleted; }
  TSectorNode* CurrentNode = nullptr;
  TSectorNode* AnalysisNode = nullptr;
  const std::vector<TOverlapRecord>& AnalysisRecords() const { return Records; }

  QTreeView* Tree() const { return tvBoards; }
  QStandardItemModel* TreeModel() const { return TreeItems; }
  QListView* Cards() const { return cvwBoard; }
  QStandardItemModel* CardModel() const { return CardItems; }
  TfrmStocksEditor* StocksEditor() const { return Editor; }
  QTabWidget* Pages() const { return Tabs; }
  QTableView* AnalysisTable() const { return tvwBoardList; }
  QTableView* SharedList() const { return SharedStocks; }
  TOverlapChart* CountChart() const { return ChartCount; }
  TOverlapChart* RatioChart() const { return ChartRatio; }
  QAction* StayOnTopAction() const { return actStayOnTop; }
  // The node of a card row.
  TSectorNode* CardNode(int Row) const;

 protected:
  // The first showing centres the window over the one it was opened from.
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void Tree_ItemChanged(QStandardItem* Item);
  void Tree_EditorClosed();
  void FillCards(TSectorNode* Node);
  void AddCard(TSectorNode* Node);
  void FillSharedStocks();
  void FocusAnalysisRow(int Row);
  void ShowSharedStockMenu(const QPoint& Point);
  std::vector<TOverlapCandidate> Candidates() const;
  TSectorNode* NewBoardNode(TSectorNode* Parent, const QString& Name, qxcom::ComPtr<ISector> Board);
  void Remember(TSectorNode* Node);
  void SetState(TSectorNode* Node, Qt::CheckState State);
  void Forget(TSectorNode* Node);
  int PackIndexOf(const TSectorNode* Node) const;
  bool SiblingHasName(TSectorNode* Node, const QString& Name) const;

  std::unique_ptr<TSectorPacks> PackList;
  TSectorPacks Deleted;
  TStocksIOHandlers Handlers;
  std::vector<TOverlapRecord> Records;
  TSectorNode* PendingNode = nullptr;  // a new pack node whose label is edited
  bool Updating = false;
  int CardPanelHeight = 0;  // the sub-board panel's last height
  bool Placed = false;      // placed at its first showing

  QAction* actStayOnTop;
  QTreeView* tvBoards;
  QStandardItemModel* TreeItems;
  QTabWidget* Tabs;
  QSplitter* StockSplitter;
  QListView* cvwBoard;
  QStandardItemModel* CardItems;
  TfrmStocksEditor* Editor;
  QTableView* tvwBoardList;
  QStandardItemModel* AnalysisItems;
  TOverlapChart* ChartCount;
  TOverlapChart* ChartRatio;
  QTableView* SharedStocks;
  QStandardItemModel* SharedItems;
};
