// The stock list editor: the stocks of one board as cards sorted by code,
// with commands to add stocks through the keyboard query tool, from a board
// file or from the clipboard, to delete, select and copy them. It keeps the
// list loaded last as its baseline and works out which stocks were added and
// removed since, so that its owner writes only the differences.
#pragma once

#include "plugins/sector/un_StocksIOFile.h"
#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <unordered_set>
#include <vector>

class QLabel;
class QListView;
class QToolButton;

// The cards of an editor, sorted by code (equal codes in the order added).
// Each shows its position from 1, the code and the name.
class TStockCardModel final : public QAbstractListModel {
 public:
  enum TRole { IDRole = Qt::UserRole + 1, CodeRole, NameRole };
  struct TCard {
    int32_t ID;
    QString Code;
    QString Name;
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;

  // The row the card went to.
  int Insert(TCard Card);
  // Removes the rows (any order).
  void RemoveRows(std::vector<int> Rows);
  void Clear();
  const TCard& Card(int Row) const { return Cards.at(static_cast<size_t>(Row)); }
  // -1 when no card has the id.
  int RowOfID(int32_t ID) const;

 private:
  std::vector<TCard> Cards;
};

class TfrmStocksEditor : public QWidget {
 public:
  // 1 after adding, 0 after deleting or clearing.
  using TChangeEvent = std::function<void(int Flag)>;

  // Reads the board-file handlers of the manager (plain text only without
  // one).
  explicit TfrmStocksEditor(QWidget* Parent = nullptr);
  ~TfrmStocksEditor() override;

  void SetStockTable(qxcom::ComPtr<IStkIDs> Table) { StockTable = std::move(Table); }
  IStkIDs* GetStockTable() const { return StockTable.get(); }

  // A new baseline: the ids the stock table knows, nothing modified, no
  // change event.
  void LoadStocks(const TIntArray& IDs);
  // The card's row; an id already shown keeps its card; -1 for an id the
  // stock table does not know. With Focus the card becomes the focused
  // and selected one and is scrolled into view.
  int AddStock(int32_t ID, bool Focus);
  // Adds the ids not shown yet, then selects the cards of all given ids and
  // scrolls the first of them to the top. The number added.
  int AddStocks(const TIntArray& IDs);

  int StockCount() const { return static_cast<int>(Current.size()); }
  int32_t Stocks(int Index) const { return Current.at(static_cast<size_t>(Index)); }
  const TIntArray& CurrentStocks() const { return Current; }
  // Ids added since the baseline in the order they came, and ids of the
  // baseline removed since, in the baseline's order.
  const TIntArray& Added() const;
  const TIntArray& Removed() const;
  bool Modified() const { return !Added().empty() || !Removed().empty(); }

  bool Editable() const { return EditableFlag; }
  void SetEditable(bool Value);
  // Shows or hides the strip of command labels.
  void SetCommandsVisible(bool Value);
  // The caption before the commands; none when empty.
  void SetCaption(const QString& Text);

  TChangeEvent OnChange;

  // The commands, as their labels and keys run them.
  void AddCommand();
  void LoadCommand();
  void DeleteCommand();
  void ClearCommand();
  void SelectAll();
  void InvertSelection();
  void CopyCommand();
  void PasteCommand();
  void ShowRemovedCount();
  // The import after its dialog: the file and the 1-based filter entry.
  void ImportFile(const QString& FileName, int FilterIndex);

  QListView* CardView() const { return View; }
  TStockCardModel* CardModel() const { return Model; }
  // The stocks of the selected cards in view order.
  TIntArray SelectedStocks() const;
  const TStocksIOHandlers& Handlers() const { return FileHandlers; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  class TQueryCallBack;
  struct TStockText {
    QString Code;
    QString Name;
  };

  std::optional<TStockText> Lookup(int32_t ID) const;
  void Changed(int Flag);
  void SelectStocks(const TIntArray& IDs);
  void AppendToCurrent(int32_t ID);
  bool HandleKey(int Key, Qt::KeyboardModifiers Modifiers);
  void DoQueryResult(IvknQueryTool* Tool, IvknQueryProcessor* Processor, int32_t Index);

  qxcom::ComPtr<IStkIDs> StockTable;
  TIntArray Baseline;
  TIntArray Current;
  std::unordered_set<int32_t> BaselineSet;
  std::unordered_set<int32_t> CurrentSet;
  mutable TIntArray AddedIDs;
  mutable TIntArray RemovedIDs;
  mutable bool DiffDirty = false;
  bool EditableFlag = true;
  TStocksIOHandlers FileHandlers;
  std::unique_ptr<TQueryCallBack> QueryCallBack;

  TStockCardModel* Model;
  QListView* View;
  QWidget* CommandBar;
  QLabel* Caption;
  std::vector<QToolButton*> EditCommands;  // disabled while not editable
};

// The editor's own plain-text reader when no manager has handlers: reads
// with the editor's stock table and never writes.
class TInternalLoadFromTextFile final : public TStocksIOFileText {
 public:
  explicit TInternalLoadFromTextFile(const TfrmStocksEditor& Editor) : Editor(Editor) {}
  HRESULT Export(Iqx2StockIDArray* Stocks, int32_t* Count) override;

 protected:
  qxcom::ComPtr<IStkIDs> GetStockTable() const override { return qxcom::ComPtr<IStkIDs>(Editor.GetStockTable()); }

 private:
  const TfrmStocksEditor& Editor;
};
