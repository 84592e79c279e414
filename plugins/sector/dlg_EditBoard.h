// The new-board and edit-board dialog: a name, the place where a new board
// goes, the board's stocks in an editor and, in a panel that opens below,
// set operations over ticked boards whose result can be added to the
// board's stocks or replace them. Iqx2CreateNewBoard lets other plug-ins
// make a new board from a list of stocks through it.
#pragma once

#include "plugins/sector/frm_BoardOperations.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class TdlgEditBoard : public QDialog {
 public:
  explicit TdlgEditBoard(QWidget* Parent = nullptr);

  void SetPacks(TSectorPacks* Value);
  void SetStockTable(qxcom::ComPtr<IStkIDs> Table);
  // A new board: empty stocks, the name prompt, the location open.
  void SetupNew();
  // The board's stocks (with its sub-boards'), name and location fixed;
  // none means SetupNew.
  void SetupEdit(qxcom::ComPtr<ISector> Value);
  void SetLocation(int PackIndex, qxcom::ComPtr<ISector> Sector);
  // Opens or closes the set-operation panel.
  void ToggleOperations();
  bool OperationsOpen() const;
  // Adds the result's stocks to the board's, or replaces them.
  void AddResult();
  void ReplaceResult();
  // Writes the name and stocks into the board (making it when new) and
  // ends the dialog; messages for what is missing.
  void Save();

  qxcom::ComPtr<ISector> Board;
  int LocationPack = -1;
  qxcom::ComPtr<ISector> Location;
  bool NameChanged = false;

  TfrmStocksEditor* StocksEditor() const { return Editor; }
  TfrmBoardOperations* Operations() const { return Panel; }
  TBoardNameEdit* NameField() const { return txtedtName; }
  QLineEdit* LocationField() const { return btnEdtPos; }
  QToolButton* LocationButton() const { return btnBrowse; }
  QPushButton* SaveButton() const { return btnSave; }
  QPushButton* OperationsButton() const { return btnOperations; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void BrowseLocation();
  void EnableSave();

  TSectorPacks* Packs = nullptr;
  qxcom::ComPtr<IStkIDs> StockTable;
  TBoardNameEdit* txtedtName;
  QLineEdit* btnEdtPos;
  QToolButton* btnBrowse;
  TfrmStocksEditor* Editor;
  TfrmBoardOperations* Panel;
  QPushButton* btnOperations;
  QCheckBox* cbStayOnTop;
  QPushButton* btnSave;
  QWidget* ButtonBar;
};

class Tqx2CreateNewBoard final : public TDispatchedObject<Tqx2CreateNewBoard, Iqx2CreateNewBoard> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2CreateNewBoard> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2CreateNewBoard, Iqx2CreateNewBoard>(IID_Iqx2CreateNewBoard)};

  Tqx2CreateNewBoard();
  ~Tqx2CreateNewBoard() override;

  HRESULT Get_BoardName(BSTR* Result) override;
  HRESULT Set_BoardName(BSTR Value) override;
  HRESULT ClearStocks() override;
  HRESULT AppendStock(int32_t StockID) override;
  HRESULT Execute(VARIANT_BOOL* Result) override;
  HRESULT Get_Board(ISector** Result) override;
  HRESULT Show() override;
  HRESULT Close() override;
  HRESULT Get_Visible(VARIANT_BOOL* Result) override;
  HRESULT Set_Visible(VARIANT_BOOL Value) override;
  HRESULT AddStockIDs(VARIANT IDs) override;

  // The dialog of this run, made with freshly loaded packs on first need.
  TdlgEditBoard& Window();

 private:
  // Saves the packs a new board went into; forgets the dialog.
  void DialogClosed();
  void SavePacks();

  QPointer<TdlgEditBoard> Dialog;
  std::unique_ptr<TTaskSectorLoader> Loader;
  qxcom::ComPtr<ISector> Board;
};
