// Board packs: the plug-in side's model of the sector packs that the quote
// module keeps. A pack is a named tree of boards; each board holds stock ids
// and sub-boards. TSectorPacks loads the packs the current user may see (his
// own and the shared ones), recognises the user's pack ("我的板块", created
// when missing) and the read-only system pack (青霄板块), orders them and
// fills tree models with one node per pack and per board.
//
// The board manager, the board picker and the board dialogs of this plug-in
// use it, and other plug-ins link it for their own board lists.
#pragma once

#include "qx2base/interfaces/IndicatorPackRecords.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QStandardItem>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QStandardItemModel;

// The names of the quote module's two sector stores: the system boards and
// the user boards (the share names of the databases that hold them).
inline constexpr const char* SystemPackID = kUserDatabaseShareName;
inline constexpr const char* UserPackID = kQuoteDatabaseShareName;

// What the user's pack is called on screen.
inline constexpr char16_t kUserPackCaption[] = u"我的板块";

// One loaded pack.
class TSectorPackItem {
 public:
  explicit TSectorPackItem(qxcom::ComPtr<ISectorPack> Pack);

  // Renames the pack in memory (the store sees it when the pack is saved);
  // nothing for the user's pack, the system pack or an unchanged name.
  void Rename(const std::u16string& NewName);

  std::u16string Name;
  const qxcom::ComPtr<ISectorPack> Pack;
  const qxcom::ComPtr<ISector> RootSector;
  bool IsUserPack = false;
  bool IsSystemPack = false;
  bool Modified = false;
};

class TSectorNode;
// Called with every node just after it was added to the tree.
using TSectorNodeCallback = std::function<void(TSectorNode* Node)>;

// The loaded packs in display order. UserPack and SystemPack always point
// at items of the collection (or are null).
class TSectorPacks {
 public:
  TSectorPacks() = default;
  TSectorPacks(const TSectorPacks&) = delete;
  TSectorPacks& operator=(const TSectorPacks&) = delete;

  int Count() const { return static_cast<int>(Items.size()); }
  TSectorPackItem* Item(int Index) const { return Items.at(static_cast<size_t>(Index)).get(); }
  // -1 when the item is not in the collection.
  int IndexOf(const TSectorPackItem* Item) const;

  TSectorPackItem* UserPack = nullptr;
  TSectorPackItem* SystemPack = nullptr;
  qxcom::ComPtr<ISectorPackEnum> PackEnum;

  // Appends the pack; the first pack named with the user-pack identifier
  // becomes UserPack, the first with the system pack's GUID SystemPack.
  TSectorPackItem* AddPack(qxcom::ComPtr<ISectorPack> Pack);
  // Loads the packs of the current user (owner empty or his id) from the
  // enumerator, creates his pack (unsaved) when he has none, and sorts.
  // EQXCompError without a current user.
  void Load(qxcom::ComPtr<ISectorPackEnum> Enum);
  // The same for the given user (any thread).
  void Load(qxcom::ComPtr<ISectorPackEnum> Enum, const std::u16string& UserID);
  // The same through the quote enumerator's pack list; never creates the
  // user's pack.
  void LoadFromQuoteEnum(IQuoteEnum2& Quotes);
  // The user's pack first, the system pack second, then by root code and
  // by the names' GBK bytes.
  void Sort();
  // Appends a node per pack (with its boards below) at the top level of the
  // model.
  void FillTree(QStandardItemModel& Model, const TSectorNodeCallback& Callback = {}) const;

  void Clear();
  // Removes the item and frees it.
  void Delete(int Index);
  // Takes the item out of the collection and hands it over.
  std::unique_ptr<TSectorPackItem> Extract(int Index);
  // Appends an item taken from another collection.
  void Append(std::unique_ptr<TSectorPackItem> Item);
  void Move(int From, int To);

 private:
  bool Visible(ISectorPack& Pack, const std::u16string& UserID) const;

  std::vector<std::unique_ptr<TSectorPackItem>> Items;
};

// Loads the packs for a picker or a dialog, as a task when a task manager
// takes it, else at once in the calling thread.
class TTaskSectorLoader {
 public:
  qxcom::ComPtr<IStkIDs> StockTable;
  qxcom::ComPtr<ISectorPackEnum> PackEnum;
  // Filled by Run; the caller takes it over.
  std::unique_ptr<TSectorPacks> Packs;

  // Takes the stock table and the pack enumerator from the host when not
  // given (EQXCompError when either is missing; the stock table is kept for
  // the dialogs the packs are loaded for), opens both sector stores and
  // loads.
  void Run();
  // The same on a task when a task manager takes it, waiting for it at most
  // ten seconds (Packs stays as it was when the task is not done by then);
  // the host is asked on the calling (main) thread.
  void Execute();

 private:
  qxcom::ComPtr<ISectorPackEnum> Services();
  static void OpenAndLoad(const qxcom::ComPtr<ISectorPackEnum>& Enum, const std::u16string& UserID, TSectorPacks& Into);
};

// A node of a board tree: a pack's root (PackItem's pack) or a board.
class TSectorNode : public QStandardItem {
 public:
  static constexpr int Type = QStandardItem::UserType + 31;

  TSectorNode(TSectorPackItem* PackItem, qxcom::ComPtr<ISector> Sector, const QString& Text, int ImageIndex);
  int type() const override { return Type; }

  // Appends a node for every sub-board of Sector, recursively, in store order.
  void AddChildren(const TSectorNodeCallback& Callback = {});
  bool IsPackNode() const { return !parent(); }

  TSectorPackItem* PackItem;  // not owned; null for a pack node not made yet
  qxcom::ComPtr<ISector> Sector;
};

// The node behind a model item; null for other items.
TSectorNode* SectorNodeOf(QStandardItem* Item);

// Texts of the quote module's sectors.
std::u16string SectorName(ISector& Sector);
int32_t SectorCode(ISector& Sector);
int32_t SubSectorCount(ISector& Sector);
qxcom::ComPtr<ISector> SubSector(ISector& Sector, int32_t Index);
std::u16string PackName(ISectorPack& Pack);
