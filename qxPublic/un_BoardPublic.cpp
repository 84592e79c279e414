/*
 * Loads the quote module's sector packs into an owned, ordered collection and turns it into Qt
 * tree models. TSectorPacks asks the enumerator for every pack and keeps those whose owner is
 * empty or is the given user. It flags the user's pack by its stored name and the system pack by
 * its GUID, and Sort puts those two first. TTaskSectorLoader fetches the host services on the
 * calling thread, then opens and loads either on a submitted task or inline. FillTree builds one
 * TSectorNode per pack and one per board below it, and each node points back at its pack item.
 */
#include "qxPublic/un_BoardPublic.h"

#include "platform/ui/image_list.h"
#include "qx2base/objects/un_qx2Task.h"
#include "qx2base/routines/un_qxPublic.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QStandardItemModel>

#include <algorithm>

namespace {

// How long Execute blocks for the submitted load, in milliseconds (ten seconds).
constexpr uint32_t kLoaderWaitMs = 10000;

// The stored name of the user's pack: the identifier's braced upper-case text.
std::u16string UserPackStoredName() { return qxcom::utf8ToUtf16(qxcom::formatGuid(DEFAULT_USER_PACK)); }

// Wraps both views as QStrings over their own buffers, without copying, so they can be compared
// ignoring case.
bool SameTextIgnoringCase(std::u16string_view A, std::u16string_view B) {
  return QString::fromRawData(reinterpret_cast<const QChar*>(A.data()), static_cast<qsizetype>(A.size()))
             .compare(QString::fromRawData(reinterpret_cast<const QChar*>(B.data()), static_cast<qsizetype>(B.size())),
                      Qt::CaseInsensitive) == 0;
}

std::u16string CurrentUserID() { return qxcom::utf8ToUtf16(PluginMain->GetCurrentUserName()); }

// The user-pack flag is tested first, so a pack flagged both ways gets the user-pack image.
int PackImage(const TSectorPackItem& Item) {
  if (Item.IsUserPack) return qxui::tiUserPack;
  if (Item.IsSystemPack) return qxui::tiSystemPack;
  return qxui::tiOtherPack;
}

// Negative, 0 or positive: root code first, then the names' GBK bytes.
int ComparePacks(const TSectorPackItem& A, const TSectorPackItem& B) {
  // A pack without a root sector sorts as code 0.
  const int32_t codeA = A.RootSector ? SectorCode(*A.RootSector) : 0;
  const int32_t codeB = B.RootSector ? SectorCode(*B.RootSector) : 0;
  if (codeA != codeB) return codeA < codeB ? -1 : 1;
  return qxcom::utf16ToGbk(A.Name).compare(qxcom::utf16ToGbk(B.Name));
}

}  // namespace

// ---- quote-module helpers ----

std::u16string SectorName(ISector& Sector) {
  qxcom::WideString name;
  qxcom::check(Sector.Get_Name(name.put()));
  return name.toUtf16();
}

int32_t SectorCode(ISector& Sector) {
  int32_t code = 0;
  qxcom::check(Sector.Get_Code(&code));
  return code;
}

int32_t SubSectorCount(ISector& Sector) {
  int32_t count = 0;
  qxcom::check(Sector.Get_SubSectorCount(&count));
  return count;
}

qxcom::ComPtr<ISector> SubSector(ISector& Sector, int32_t Index) {
  qxcom::ComPtr<ISector> child;
  qxcom::check(Sector.Get_SubSector(Index, child.put()));
  return child;
}

std::u16string PackName(ISectorPack& Pack) {
  qxcom::WideString name;
  qxcom::check(Pack.Get_Name(name.put()));
  return name.toUtf16();
}

namespace {

qxcom::ComPtr<ISector> RootOf(ISectorPack& Pack) {
  qxcom::ComPtr<ISector> root;
  qxcom::check(Pack.Get_RootSector(root.put()));
  return root;
}

}  // namespace

// ---- TSectorPackItem ----

TSectorPackItem::TSectorPackItem(qxcom::ComPtr<ISectorPack> PackIn)
    : Name(PackName(*PackIn)), Pack(std::move(PackIn)), RootSector(RootOf(*Pack)) {}

// Only the in-memory Name and the pack's own name change here; Modified is left as it is.
void TSectorPackItem::Rename(const std::u16string& NewName) {
  if (IsUserPack || IsSystemPack || NewName == Name) return;
  Name = NewName;
  qxcom::check(Pack->Set_Name(qxcom::WideString(NewName).get()));
}

// ---- TSectorPacks ----

int TSectorPacks::IndexOf(const TSectorPackItem* Item) const {
  // The item is found by pointer identity, not by name.
  const auto found = std::find_if(Items.begin(), Items.end(), [&](const auto& item) { return item.get() == Item; });
  return found == Items.end() ? -1 : static_cast<int>(found - Items.begin());
}

TSectorPackItem* TSectorPacks::AddPack(qxcom::ComPtr<ISectorPack> Pack) {
  // The item is appended before it is classified, so UserPack and SystemPack always point into the
  // collection. A match on the braced GUID text renames it to the on-screen caption; once UserPack
  // is set, later packs are not compared.
  auto* item = Items.emplace_back(std::make_unique<TSectorPackItem>(std::move(Pack))).get();
  if (!UserPack && SameTextIgnoringCase(item->Name, UserPackStoredName())) {
    item->Name = kUserPackCaption;
    item->IsUserPack = true;
    UserPack = item;
  }
  // Each added pack's GUID is read until one equals DEFAULT_QX50_PACK; after that the lookup is
  // skipped.
  if (!SystemPack) {
    GUID guid{};
    qxcom::check(item->Pack->Get_Guid(&guid));
    if (guid == DEFAULT_QX50_PACK) {
      item->IsSystemPack = true;
      SystemPack = item;
    }
  }
  return item;
}

bool TSectorPacks::Visible(ISectorPack& Pack, const std::u16string& UserID) const {
  qxcom::WideString owner;
  // An empty owner marks a pack shared by all users; otherwise only the user whose id equals the
  // owner, case-sensitively, sees it.
  qxcom::check(Pack.Reserved9(owner.put()));
  return owner.empty() || owner.view() == UserID;
}

void TSectorPacks::Load(qxcom::ComPtr<ISectorPackEnum> Enum) { Load(std::move(Enum), CurrentUserID()); }

void TSectorPacks::Load(qxcom::ComPtr<ISectorPackEnum> Enum, const std::u16string& userID) {
  // Clear drops the items and both flag pointers but not PackEnum, which is replaced just below.
  Clear();
  PackEnum = std::move(Enum);
  int32_t count = 0;
  // Refresh reports the count that Get_Item is indexed by; null packs are skipped.
  qxcom::check(PackEnum->Refresh(&count));
  for (int32_t i = 0; i < count; ++i) {
    qxcom::ComPtr<ISectorPack> pack;
    qxcom::check(PackEnum->Get_Item(i, pack.put()));
    if (pack && Visible(*pack, userID)) AddPack(pack);
  }
  // The new pack gets a fresh GUID, the user-pack stored name and the user as owner, so AddPack
  // flags it as UserPack.
  if (!UserPack) {
    qxcom::ComPtr<ISectorPack> pack;
    qxcom::check(PackEnum->CreatePack(qxcom::newGuid(), qxcom::WideString(UserPackStoredName()).get(),
                                      qxcom::WideString(userID).get(), pack.put()));
    AddPack(pack);
    // The pack is moved to the front; Sort below puts it first again anyway.
    Move(Count() - 1, 0);
  }
  Sort();
}

void TSectorPacks::LoadFromQuoteEnum(IQuoteEnum2& Quotes) {
  Clear();
  const std::u16string userID = CurrentUserID();
  // Unlike Load, this creates no user pack when none is visible, and PackEnum stays as it was.
  const int32_t count = Quotes.LoadSectorPacks();
  for (int32_t i = 0; i < count; ++i) {
    ISectorPack* raw = nullptr;
    // A pack the enumerator cannot hand out is skipped; the returned pointer is taken over through
    // attach.
    if (!Quotes.Get_SectorPackAt(i, &raw)) continue;
    const auto pack = qxcom::ComPtr<ISectorPack>::attach(raw);
    if (pack && Visible(*pack, userID)) AddPack(pack);
  }
  Sort();
}

void TSectorPacks::Sort() {
  // An exchange sort: after the inner loop for slot i, the smallest remaining pack by ComparePacks
  // sits at i. Equal packs keep no guaranteed order.
  for (size_t i = 0; i < Items.size(); ++i)
    for (size_t j = i + 1; j < Items.size(); ++j)
      if (ComparePacks(*Items[j], *Items[i]) < 0) std::swap(Items[i], Items[j]);
  // The system pack goes to the front first and then the user pack, so a sorted [A, Sys, B, User]
  // ends as [User, Sys, A, B].
  if (SystemPack) Move(IndexOf(SystemPack), 0);
  if (UserPack) Move(IndexOf(UserPack), 0);
}

void TSectorPacks::FillTree(QStandardItemModel& Model, const TSectorNodeCallback& Callback) const {
  for (const auto& item : Items) {
    // The pack node's sector is asked for again from the pack rather than taken from
    // item->RootSector. The model takes ownership of each node through appendRow.
    auto* node =
        new TSectorNode(item.get(), RootOf(*item->Pack), QString::fromStdU16String(item->Name), PackImage(*item));
    Model.appendRow(node);
    // The callback sees a pack node before its boards are added.
    if (Callback) Callback(node);
    if (SubSectorCount(*node->Sector) > 0) node->AddChildren(Callback);
  }
}

void TSectorPacks::Clear() {
  // Both pointers are reset before the items they point at are freed; PackEnum is kept.
  UserPack = nullptr;
  SystemPack = nullptr;
  Items.clear();
}

void TSectorPacks::Delete(int Index) { Extract(Index); }

std::unique_ptr<TSectorPackItem> TSectorPacks::Extract(int Index) {
  // at() throws std::out_of_range for a bad index before anything is moved. The flag pointers are
  // cleared when this item is the user or system pack, so they never point outside the collection.
  auto item = std::move(Items.at(static_cast<size_t>(Index)));
  if (item.get() == UserPack) UserPack = nullptr;
  if (item.get() == SystemPack) SystemPack = nullptr;
  Items.erase(Items.begin() + Index);
  return item;
}

// The item's IsUserPack and IsSystemPack flags are not turned into UserPack or SystemPack here.
void TSectorPacks::Append(std::unique_ptr<TSectorPackItem> Item) { Items.push_back(std::move(Item)); }

// To counts in the vector after the item is removed: on [a, b, c, d], Move(0, 2) gives [b, c, a,
// d] and Move(3, 0) gives [d, a, b, c].
void TSectorPacks::Move(int From, int To) {
  if (From == To) return;
  auto item = std::move(Items.at(static_cast<size_t>(From)));
  Items.erase(Items.begin() + From);
  Items.insert(Items.begin() + To, std::move(item));
}

// ---- TTaskSectorLoader ----

qxcom::ComPtr<ISectorPackEnum> TTaskSectorLoader::Services() {
  // The stock table is fetched once and kept. A given PackEnum is used as is; otherwise the host's
  // enumerator is fetched on each call and not stored.
  if (!StockTable) StockTable = PluginService<IStkIDs>(IID_IStkIDs);
  if (!StockTable) QXCompError(IID_IStkIDs);
  auto packEnum = PackEnum ? PackEnum : PluginService<ISectorPackEnum>(IID_ISectorPackEnum);
  if (!packEnum) QXCompError(IID_ISectorPackEnum);
  return packEnum;
}

void TTaskSectorLoader::OpenAndLoad(const qxcom::ComPtr<ISectorPackEnum>& Enum, const std::u16string& UserID,
                                    TSectorPacks& Into) {
  // Both stores are opened, system first, before the packs are enumerated; the results of Open are
  // not checked.
  Enum->Open(SystemPackID, "");
  Enum->Open(UserPackID, "");
  Into.Load(Enum, UserID);
}

void TTaskSectorLoader::Run() {
  const auto packEnum = Services();
  // An existing collection is reused; Load clears it first.
  if (!Packs) Packs = std::make_unique<TSectorPacks>();
  OpenAndLoad(packEnum, CurrentUserID(), *Packs);
}

void TTaskSectorLoader::Execute() {
  // The host answers on the main thread only: the services and the user are
  // asked for here. The task loads a collection of its own, taken over when
  // the task is done within the wait; one still running then keeps it.
  struct TLoad {
    qxcom::ComPtr<ISectorPackEnum> Enum;
    std::u16string UserID;
    std::unique_ptr<TSectorPacks> Packs;
  };
  // The shared TLoad keeps the enumerator, the user id and the target collection alive for the
  // task, even when Execute returns after the wait while the task still runs.
  const auto load = std::make_shared<TLoad>(TLoad{Services(), CurrentUserID(), std::make_unique<TSectorPacks>()});
  const qxcom::ComPtr<Tqx2baseTask> task(new Tqx2baseTask(
      0, [load](Tqx2baseTask*) { OpenAndLoad(load->Enum, load->UserID, *load->Packs); }, nullptr, false));
  if (PluginMain && PluginMain->SubmitTask(task.get(), 0)) {
    // Packs is replaced only when the task finished within the wait and ran without error;
    // otherwise the old collection stays.
    if (task->RunNowOrWait(kLoaderWaitMs) && task->GetIsRunOk()) Packs = std::move(load->Packs);
    return;
  }
  // Without a plug-in main, or when submitting fails, the same load runs here on the calling
  // thread into Packs.
  if (!Packs) Packs = std::make_unique<TSectorPacks>();
  OpenAndLoad(load->Enum, load->UserID, *Packs);
}

// ---- TSectorNode ----

TSectorNode::TSectorNode(TSectorPackItem* PackItemIn, qxcom::ComPtr<ISector> SectorIn, const QString& Text,
                         int ImageIndex)
    : QStandardItem(qxui::toolImages().icon(ImageIndex), Text), PackItem(PackItemIn), Sector(std::move(SectorIn)) {
  // Nodes cannot be edited in place in a view.
  setEditable(false);
}

void TSectorNode::AddChildren(const TSectorNodeCallback& Callback) {
  const int32_t count = SubSectorCount(*Sector);
  for (int32_t i = 0; i < count; ++i) {
    auto child = SubSector(*Sector, i);
    // Every board node carries its parent's pack item and the board image, whatever its depth.
    auto* node = new TSectorNode(PackItem, child, QString::fromStdU16String(SectorName(*child)), qxui::tiBoard);
    appendRow(node);
    if (Callback) Callback(node);
    if (SubSectorCount(*child) > 0) node->AddChildren(Callback);
  }
}

TSectorNode* SectorNodeOf(QStandardItem* Item) {
  // The type check limits the static_cast to items created as TSectorNode.
  return Item && Item->type() == TSectorNode::Type ? static_cast<TSectorNode*>(Item) : nullptr;
}
