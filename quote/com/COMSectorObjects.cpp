/*
 * Implements the sector objects declared in the header: a pack list, single packs and single tree
 * nodes, all over one shared quote-cache store. The pack list makes or receives the store and
 * hands out packs by key, each pack hands out its root sector, and each sector hands out its
 * children with itself as parent. No object caches a pointer into the store: every call looks the
 * node or description up again by key. Work runs inside guardedCall, answerValue or guardedValue,
 * so an exception thrown there, such as a vanished key, returns as a failure instead of crossing
 * the COM boundary.
 */
#include "quote/com/COMSectorObjects.h"

#include "quote/com/COMHandOut.h"
#include "quote/com/COMListAccess.h"
#include "quote/com/COMStoreAddresses.h"
#include "quote/db/AutomationConvert.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::COM {

namespace {

// Source names attached to the error reports of each class through QX_COM_HERE.
constexpr const char* kSectorSource = "CInternalSector";
constexpr const char* kPackSource = "CInternalSectorPack";
constexpr const char* kEnumSource = "CInternalSectorPackEnum";

using Vantix::IO::SectorNode;
using Vantix::IO::SectorTreeInfo;

// Null text from a caller becomes an empty string, so the store never receives a null pointer.
std::string textOf(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

// Strips the first and last character of the braced form, so a 38-character "{...}" text becomes
// the 36 characters between the braces; Get_Guid adds the braces back before parsing.
std::string sectorPackKey(const GUID& guid) {
  const std::string braced = qxcom::formatGuid(guid);
  return braced.substr(1, braced.size() - 2);
}

// The ComPtr holds the new object's only reference; detach passes that reference to the caller
// without releasing it.
ISector* handOutSector(QuoteStore store, std::uint32_t nodeKey, qxcom::ComPtr<ISector> parent) {
  qxcom::ComPtr<ISector> sector(new CInternalSector(std::move(store), nodeKey, std::move(parent)));
  return sector.detach();
}

ISectorPack* handOutSectorPack(QuoteStore store, std::string key) {
  qxcom::ComPtr<ISectorPack> pack(new CInternalSectorPack(std::move(store), std::move(key)));
  return pack.detach();
}

// ---- sector ------------------------------------------------------------------

CInternalSector::CInternalSector(QuoteStore store, std::uint32_t nodeKey, qxcom::ComPtr<ISector> parent)
    : store_(std::move(store)), nodeKey_(nodeKey), parent_(std::move(parent)) {}

// A failed lookup throws, which the surrounding guard turns into a failure instead of a read of a
// freed node.
SectorNode& CInternalSector::node() const {
  SectorNode* found = store_->get_Sector(nodeKey_);
  if (!found) VKN_THROW(Util::CVKNException, "sector 0x%08x is no longer in the sector store", nodeKey_);
  return *found;
}

HRESULT CInternalSector::Reserved3(int32_t /*Unused*/) { return S_OK; }

HRESULT CInternalSector::Get_Code(int32_t* Result) {
  return answerValue(QX_COM_HERE(kSectorSource), Result, [&] { return node().code; });
}

HRESULT CInternalSector::Get_Name(BSTR* Result) {
  return answerValue(QX_COM_HERE(kSectorSource), Result, [&] { return Util::stringToBstr(node().name); });
}

HRESULT CInternalSector::Get_StockIDCount(int32_t* Result) {
  return answerValue(QX_COM_HERE(kSectorSource), Result, [&] { return static_cast<int32_t>(node().stocks.size()); });
}

// node() runs inside the guard so a missing node fails the call; answerAt alone checks Index
// against the stock list.
HRESULT CInternalSector::Get_StockValue(int32_t Index, int32_t* Result) {
  return guardedCall(QX_COM_HERE(kSectorSource), [&] {
    const std::vector<std::int32_t>& stocks = node().stocks;
    return answerAt(QX_COM_HERE(kSectorSource), stocks, Index, Result, [](std::int32_t id) { return id; });
  });
}

HRESULT CInternalSector::Get_SubSectorCount(int32_t* Result) {
  return answerValue(QX_COM_HERE(kSectorSource), Result,
                     [&] { return static_cast<int32_t>(node().subSectors.size()); });
}

// A child is handed out with this object as its parent, so the child keeps its parent alive; an
// index outside the list yields null without a failure.
HRESULT CInternalSector::Get_SubSector(int32_t Index, ISector** Result) {
  return answerValue(QX_COM_HERE(kSectorSource), Result, [&]() -> ISector* {
    const SectorNode* child = node().subSectorAt(Index);
    return child ? handOutSector(store_, child->key, qxcom::ComPtr<ISector>(this)) : nullptr;
  });
}

HRESULT CInternalSector::Get_Parent(ISector** Result) {
  if (!Result) return E_POINTER;
  *Result = qxcom::ComPtr<ISector>(parent_).detach();
  return S_OK;
}

// The store is told first, while child still points into the parent's list, and the parent's entry
// is dropped afterwards.
HRESULT CInternalSector::RemoveSubSectorAt(int32_t Index) {
  return guardedCall(QX_COM_HERE(kSectorSource), [&] {
    SectorNode& parent = node();
    SectorNode* child = parent.subSectorAt(Index);
    if (!child) return;
    store_->remove_Sector(child);
    parent.removeSubSectorAt(Index);
  });
}

// attach adopts the reference handOutSector returned without adding another; the sector is handed
// back even when naming it fails, and the naming result is what the call returns.
HRESULT CInternalSector::AddSubSector(GUID /*Guid*/, BSTR Name, ISector** Result) {
  return guardedCall(QX_COM_HERE(kSectorSource), [&]() -> HRESULT {
    const SectorNode* child = store_->add_Sector(&node());
    qxcom::ComPtr<ISector> sector =
        qxcom::ComPtr<ISector>::attach(handOutSector(store_, child->key, qxcom::ComPtr<ISector>(this)));
    const HRESULT named = sector->Set_Name(Name);
    handBack(Result, sector.detach());
    return named;
  });
}

HRESULT CInternalSector::RemoveStockAt(int32_t Index) {
  return guardedCall(QX_COM_HERE(kSectorSource), [&] {
    SectorNode& sector = node();
    sector.removeStockAt(Index);
    ++sector.changeCount;
  });
}

// The id is appended without a check, so a stock already in the sector appears twice.
HRESULT CInternalSector::AddStock(int32_t StockID) {
  return guardedCall(QX_COM_HERE(kSectorSource), [&] {
    SectorNode& sector = node();
    sector.stocks.push_back(StockID);
    ++sector.changeCount;
  });
}

HRESULT CInternalSector::Set_Name(BSTR Value) {
  return guardedCall(QX_COM_HERE(kSectorSource), [&] { node().name = Util::bstrToString(Value); });
}

HRESULT CInternalSector::Reserved16(GUID /*Unused*/) { return S_OK; }

HRESULT CInternalSector::Set_Code(int32_t Value) {
  return guardedCall(QX_COM_HERE(kSectorSource), [&] { node().code = Value; });
}

HRESULT CInternalSector::Get_Index(int32_t* Result) {
  return answerValue(QX_COM_HERE(kSectorSource), Result, [&] { return static_cast<int32_t>(node().key); });
}

HRESULT CInternalSector::Get_ChangeCount(int32_t* Result) {
  return answerValue(QX_COM_HERE(kSectorSource), Result, [&] { return node().changeCount; });
}

// ---- pack --------------------------------------------------------------------

CInternalSectorPack::CInternalSectorPack(QuoteStore store, std::string key)
    : store_(std::move(store)), key_(std::move(key)) {}

SectorTreeInfo& CInternalSectorPack::description() const {
  SectorTreeInfo* found = store_->get_SectorTreeInfo(key_);
  if (!found) VKN_THROW(Util::CVKNException, "sector pack %s is no longer in the sector store", key_.c_str());
  return *found;
}

// The root has no parent object, because a pack is not an ISector.
HRESULT CInternalSectorPack::Get_RootSector(ISector** Result) {
  return answerValue(QX_COM_HERE(kPackSource), Result, [&] {
    const SectorNode* root = store_->get_SectorTree(key_);
    if (!root) VKN_THROW(Util::CVKNException, "sector pack %s has no tree in the sector store", key_.c_str());
    return handOutSector(store_, root->key, nullptr);
  });
}

HRESULT CInternalSectorPack::Get_Name(BSTR* Result) {
  return answerValue(QX_COM_HERE(kPackSource), Result, [&] { return Util::stringToBstr(description().name); });
}

HRESULT CInternalSectorPack::Get_Description(BSTR* Result) {
  if (!Result) return E_POINTER;
  *Result = nullptr;
  return S_OK;
}

// Rebuilds the braced text from the key; a key that does not parse, such as one that did not come
// from sectorPackKey, throws.
HRESULT CInternalSectorPack::Get_Guid(GUID* Result) {
  return answerValue(QX_COM_HERE(kPackSource), Result, [&] {
    GUID guid{};
    if (!qxcom::parseGuid("{" + key_ + "}", guid))
      VKN_THROW(Util::CVKNException, "sector pack key %s is no GUID", key_.c_str());
    return guid;
  });
}

HRESULT CInternalSectorPack::Set_Name(BSTR Value) {
  return guardedCall(QX_COM_HERE(kPackSource), [&] { description().name = Util::bstrToString(Value); });
}

HRESULT CInternalSectorPack::Reserved8(int32_t /*Unused*/) { return S_OK; }

// Owner text goes into the description's third text, which Reserved10 writes and CreatePack fills.
HRESULT CInternalSectorPack::Reserved9(BSTR* Owner) {
  return answerValue(QX_COM_HERE(kPackSource), Owner, [&] { return Util::stringToBstr(description().thirdText); });
}

HRESULT CInternalSectorPack::Reserved10(BSTR Owner) {
  return guardedCall(QX_COM_HERE(kPackSource), [&] { description().thirdText = Util::bstrToString(Owner); });
}

// ---- pack list -----------------------------------------------------------------

Vantix::IO::IQuoteCache& CInternalSectorPackEnum::readyStore() {
  // With no store yet, a default cache is made with empty names, and every later call shares it.
  if (!store_) store_ = Vantix::IO::DefaultQuoteCache::create("", "");
  return *store_;
}

Vantix::IO::IQuoteCache& CInternalSectorPackEnum::store() const { return *store_; }

HRESULT CInternalSectorPackEnum::Get_PackByGuid(GUID Guid, ISectorPack** Result) {
  return answerValue(QX_COM_HERE(kEnumSource), Result, [&]() -> ISectorPack* {
    const std::string key = sectorPackKey(Guid);
    // readyStore makes the store before store_ is copied into the new pack.
    return readyStore().get_SectorTreeInfo(key) ? handOutSectorPack(store_, key) : nullptr;
  });
}

// The keys are copied, so a pack removed after this still occupies its position and fails only
// when its object is used; Count may be null.
HRESULT CInternalSectorPackEnum::Refresh(int32_t* Count) {
  return guardedCall(QX_COM_HERE(kEnumSource), [&] {
    std::uint32_t count = 0;
    SectorTreeInfo* const* packs = readyStore().get_SectorTrees(&count);
    packKeys_.clear();
    // A null array is treated as an empty list.
    for (std::uint32_t i = 0; packs && i < count; ++i) packKeys_.push_back(packs[i]->key);
    if (Count) *Count = static_cast<int32_t>(packKeys_.size());
  });
}

HRESULT CInternalSectorPackEnum::Get_Item(int32_t Index, ISectorPack** Result) {
  return answerValue(QX_COM_HERE(kEnumSource), Result, [&]() -> ISectorPack* {
    // Called for its side effect, so store_ is set before a pack copies it.
    readyStore();
    if (Index < 0 || static_cast<std::size_t>(Index) >= packKeys_.size()) return nullptr;
    return handOutSectorPack(store_, packKeys_[static_cast<std::size_t>(Index)]);
  });
}

// The GUID comes through the interface, so any ISectorPack can be saved; its key is formed again
// from that GUID.
HRESULT CInternalSectorPackEnum::SavePack(ISectorPack* Pack) {
  return guardedCall(QX_COM_HERE(kEnumSource), [&]() -> HRESULT {
    if (!Pack || !store_) return S_OK;
    GUID guid{};
    const HRESULT found = Pack->Get_Guid(&guid);
    if (FAILED(found)) return found;
    store_->save_SectorTree(sectorPackKey(guid));
    return S_OK;
  });
}

HRESULT CInternalSectorPackEnum::CreatePack(GUID Guid, BSTR Name, BSTR Owner, ISectorPack** Result) {
  return guardedCall(QX_COM_HERE(kEnumSource), [&]() -> HRESULT {
    const std::string key = sectorPackKey(Guid);
    // Packs made here always belong to the user share; an existing pack with the same key is
    // replaced.
    store().add_SectorTree(key, VKNChunk::kUserShareName, "");
    qxcom::ComPtr<ISectorPack> pack = qxcom::ComPtr<ISectorPack>::attach(handOutSectorPack(store_, key));
    HRESULT result = pack->Set_Name(Name);
    // The owner is set only when naming succeeded; the pack is handed back either way, and the
    // first failure is the result.
    if (SUCCEEDED(result)) result = pack->Reserved10(Owner);
    handBack(Result, pack.detach());
    return result;
  });
}

HRESULT CInternalSectorPackEnum::DeletePack(GUID Guid) {
  return guardedCall(QX_COM_HERE(kEnumSource), [&] {
    Vantix::IO::IQuoteCache& packs = store();
    const std::string key = sectorPackKey(Guid);
    const SectorTreeInfo* pack = packs.get_SectorTreeInfo(key);
    if (!pack) return;
    // Both texts are copied before the removal, since pack points at the entry that
    // remove_SectorTree takes away.
    const std::string sharingName = pack->sharingName;
    const std::string databaseId = pack->databaseId;
    packs.remove_SectorTree(key);
    packs.save_SectorTreeList(sharingName, databaseId);
  });
}

QxQuoteCache* CInternalSectorPackEnum::Get_Store() { return automationAddress(store_.get()); }

void CInternalSectorPackEnum::Set_Store(QxQuoteCache* Store) { store_ = quoteCacheAt(Store); }

// Uses store(), not readyStore(), so there must already be a store for this to succeed.
ISectorPack* CInternalSectorPackEnum::ImportPack(GUID Guid, const char* Text1, const char* Text2) {
  return guardedValue(QX_COM_HERE(kEnumSource), [&]() -> ISectorPack* {
    const std::string key = sectorPackKey(Guid);
    store().add_SectorTree(key, textOf(Text1), textOf(Text2));
    return handOutSectorPack(store_, key);
  });
}

int32_t CInternalSectorPackEnum::Open(const char* Path1, const char* Path2) {
  return guardedValue(QX_COM_HERE(kEnumSource),
                      [&] { return readyStore().load_SectorTrees(textOf(Path1), textOf(Path2)); });
}

void CInternalSectorPackEnum::Close() {
  // Without a store there is nothing to empty, and no store is made.
  guardedValue(QX_COM_HERE(kEnumSource), [&] {
    if (store_) store_->clear_SectorTrees();
  });
}

IUnknown* makeSectorPackEnum(const CInternalQX50Plugin3& plugin) {
  return handOut<ISectorPackEnum>(new CInternalSectorPackEnum(), plugin);
}

}  // namespace VKN::COM
