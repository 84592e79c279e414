// Sector packs (boards) for the plug-ins: the pack list of a sector store,
// one pack, and one sector (a node of a pack's tree). The sector store is a
// quote cache, which keeps the trees in memory; an edit stays there until
// the pack is saved, which writes the pack's whole tree into the shared
// database its description names.
//
// Every object holds a counted reference to its store and, for a sector
// reached from another, to that parent object. Packs and sectors find their
// description and node again by key on every call: a pack that was deleted
// or a node that was removed since answers a failure instead of a stale
// read. Texts cross as wide strings and are kept in the system code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quote/com/COMStoreAddresses.h"
#include "quote/com/InternalContextClient.h"
#include "quote/com/QX50Object.h"
#include "quote/vantix/io/QuoteCacheInterface.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

// The key of a pack: its GUID as upper-case text without braces.
std::string sectorPackKey(const GUID& guid);

class CInternalSector final : public CQX50Object<CInternalSector, ISector, IID_ISector> {
 public:
  // The node `nodeKey` of `store`; `parent` is the sector it was reached
  // from (null for a root or a sector found by number).
  CInternalSector(QuoteStore store, std::uint32_t nodeKey, qxcom::ComPtr<ISector> parent);

  HRESULT Reserved3(int32_t Unused) override;
  HRESULT Get_Code(int32_t* Result) override;
  HRESULT Get_Name(BSTR* Result) override;
  HRESULT Get_StockIDCount(int32_t* Result) override;
  // DISP_E_BADINDEX outside the stock list, the out value untouched.
  HRESULT Get_StockValue(int32_t Index, int32_t* Result) override;
  HRESULT Get_SubSectorCount(int32_t* Result) override;
  // Null outside the list.
  HRESULT Get_SubSector(int32_t Index, ISector** Result) override;
  HRESULT Get_Parent(ISector** Result) override;
  // Nothing outside the list; not counted as a change.
  HRESULT RemoveSubSectorAt(int32_t Index) override;
  // A new child node through the store, named; the identifier is not used.
  HRESULT AddSubSector(GUID Guid, BSTR Name, ISector** Result) override;
  // Both count as a change, a removal outside the list as well.
  HRESULT RemoveStockAt(int32_t Index) override;
  HRESULT AddStock(int32_t StockID) override;
  HRESULT Set_Name(BSTR Value) override;
  HRESULT Reserved16(GUID Unused) override;
  HRESULT Set_Code(int32_t Value) override;
  // The node's number in the store.
  HRESULT Get_Index(int32_t* Result) override;
  HRESULT Get_ChangeCount(int32_t* Result) override;

 private:
  Vantix::IO::SectorNode& node() const;

  QuoteStore store_;
  std::uint32_t nodeKey_;
  qxcom::ComPtr<ISector> parent_;
};

class CInternalSectorPack final : public CQX50Object<CInternalSectorPack, ISectorPack, IID_ISectorPack> {
 public:
  CInternalSectorPack(QuoteStore store, std::string key);

  HRESULT Get_RootSector(ISector** Result) override;
  HRESULT Get_Name(BSTR* Result) override;
  // Always null.
  HRESULT Get_Description(BSTR* Result) override;
  HRESULT Get_Guid(GUID* Result) override;
  HRESULT Set_Name(BSTR Value) override;
  HRESULT Reserved8(int32_t Unused) override;
  // The owner's user name, kept in the description's third text (stored
  // with the pack); empty for a pack every user shares.
  HRESULT Reserved9(BSTR* Owner) override;
  HRESULT Reserved10(BSTR Owner) override;

 private:
  Vantix::IO::SectorTreeInfo& description() const;

  QuoteStore store_;
  std::string key_;
};

class CInternalSectorPackEnum final : public CQX50Object<CInternalSectorPackEnum, ISectorPackEnum, IID_ISectorPackEnum>,
                                      public CInternalContextClient {
 public:
  CInternalSectorPackEnum() = default;

  // Null when the store holds no such pack.
  HRESULT Get_PackByGuid(GUID Guid, ISectorPack** Result) override;
  // Takes the store's pack list as it is now.
  HRESULT Refresh(int32_t* Count) override;
  // Null outside the list the last Refresh took.
  HRESULT Get_Item(int32_t Index, ISectorPack** Result) override;
  // Writes the pack's tree into its shared database; nothing without a
  // pack or a store.
  HRESULT SavePack(ISectorPack* Pack) override;
  // A new empty pack for the user database (replacing one of the same
  // key), named, with its owner.
  HRESULT CreatePack(GUID Guid, BSTR Name, BSTR Owner, ISectorPack** Result) override;
  // Removes the pack and writes its database's pack list without it, so the
  // deletion lasts whether or not another pack of that database is saved.
  HRESULT DeletePack(GUID Guid) override;
  QxQuoteCache* Get_Store() override;
  void Set_Store(QxQuoteCache* Store) override;
  // A new empty pack recorded for the shared database named by the texts.
  ISectorPack* ImportPack(GUID Guid, const char* Text1, const char* Text2) override;
  // Reads the packs of the shared database named by the texts (defaults
  // for empty ones); the store's answer.
  int32_t Open(const char* Path1, const char* Path2) override;
  // Empties the store's trees; the store stays.
  void Close() override;

 private:
  // The store, made over the default place on first use.
  Vantix::IO::IQuoteCache& readyStore();
  // The store; a module exception when there is none.
  Vantix::IO::IQuoteCache& store() const;

  QuoteStore store_;
  std::vector<std::string> packKeys_;
};

// New objects with one reference for the caller.
ISector* handOutSector(QuoteStore store, std::uint32_t nodeKey, qxcom::ComPtr<ISector> parent);
ISectorPack* handOutSectorPack(QuoteStore store, std::string key);

// The factory's maker.
IUnknown* makeSectorPackEnum(const CInternalQX50Plugin3& plugin);

}  // namespace VKN::COM
