// The board operation window: the user ticks boards, combines them with
// the set operations and saves the result as a new board where he chooses.
// Each showing reloads the packs and starts empty.
#pragma once

#include "plugins/sector/frm_BoardOperations.h"

#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;
class QToolButton;

class TdlgBoardOperation : public QDialog {
 public:
  explicit TdlgBoardOperation(QWidget* Parent = nullptr);
  ~TdlgBoardOperation() override;

  // Saves the result as a new board under the location; messages for what
  // is missing.
  void Save();

  qxcom::ComPtr<IStkIDs> StockTable;
  qxcom::ComPtr<ISectorPackEnum> PackEnum;
  int LocationPack = -1;
  qxcom::ComPtr<ISector> Location;

  TSectorPacks* Packs() const { return PackList.get(); }
  TfrmBoardOperations* Operations() const { return Panel; }
  TBoardNameEdit* NameField() const { return txtName; }
  QLineEdit* LocationField() const { return txtLocation; }
  QPushButton* SaveButton() const { return btnSave; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  // False (after logging and closing) when a service is missing.
  bool Reload();
  void SetLocation(int PackIndex, qxcom::ComPtr<ISector> Sector);
  void BrowseLocation();

  std::unique_ptr<TSectorPacks> PackList;
  TBoardNameEdit* txtName;
  QLineEdit* txtLocation;
  QToolButton* btnBrowse;
  TfrmBoardOperations* Panel;
  QPushButton* btnSave;
};

// The one board operation window of the plug-in, made on first use.
TdlgBoardOperation& BoardOperationWindow();
// Frees it (when the plug-in goes).
void FreeBoardOperationWindow();
