// The board picker: a small modal window in which the user picks one pack or
// board of the board tree, and the object behind Iqx2BrowseForBoard through
// which other plug-ins ask the user for a board. The board dialogs use the
// same window, without the system pack, to pick where a new board goes.
#pragma once

#include "qxPublic/un_BoardPublic.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QStandardItemModel;
class QTreeView;

class TdlgBrowseForBoard : public QDialog {
 public:
  explicit TdlgBrowseForBoard(QWidget* Parent = nullptr);

  // Shows the packs (the system pack only with IncludeSystemPack), each
  // expanded, the first node selected. The same packs again change nothing.
  void SetPacks(TSectorPacks* Value);
  // Runs the window modal; true when it ended with OK on a node.
  bool Pick();
  int ChosenPackIndex() const;
  // The chosen node's board; a pack's root sector for a pack node.
  qxcom::ComPtr<ISector> ChosenSector() const;
  QString ChosenText() const;

  bool IncludeSystemPack = false;
  QLabel* StateLabel() const { return lblState; }
  QCheckBox* Recursion() const { return cbRecursion; }
  QTreeView* Tree() const { return tvBoards; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  TSectorPacks* Packs = nullptr;
  TSectorNode* Chosen = nullptr;
  QLabel* lblState;
  QTreeView* tvBoards;
  QStandardItemModel* Model;
  QCheckBox* cbRecursion;
};

class Tqx2BrowseForBoard final : public TDispatchedObject<Tqx2BrowseForBoard, Iqx2BrowseForBoard> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2BrowseForBoard> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2BrowseForBoard, Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard)};

  Tqx2BrowseForBoard();
  ~Tqx2BrowseForBoard() override;

  HRESULT Get_UserData(IUnknown** Result) override;
  HRESULT Set_UserData(IUnknown* Value) override;
  HRESULT Refresh() override;
  HRESULT AddSectorPack(IUnknown* Pack) override;
  HRESULT Execute(VARIANT_BOOL* Result) override;
  HRESULT Get_Sector(ISector** Result) override;
  HRESULT Get_RecursionVisible(VARIANT_BOOL* Result) override;
  HRESULT Set_RecursionVisible(VARIANT_BOOL Value) override;
  HRESULT Get_Recursion(VARIANT_BOOL* Result) override;
  HRESULT Set_Recursion(VARIANT_BOOL Value) override;
  HRESULT Get_RecursionCaption(BSTR* Result) override;
  HRESULT Set_RecursionCaption(BSTR Value) override;
  HRESULT Get_Reserved1(VARIANT_BOOL* Result) override;
  HRESULT Set_Reserved1(VARIANT_BOOL Value) override;
  HRESULT Get_Reserved2(VARIANT_BOOL* Result) override;
  HRESULT Set_Reserved2(VARIANT_BOOL Value) override;
  HRESULT Get_SectorName(BSTR* Result) override;

  // The window, made on first need.
  TdlgBrowseForBoard& Window();

 private:
  qxcom::ComPtr<IUnknown> UserData;
  qxcom::ComPtr<ISector> Sector;
  QString SectorName;
  std::unique_ptr<TSectorPacks> Packs;
  std::unique_ptr<TdlgBrowseForBoard> Dialog;
};
