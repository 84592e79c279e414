// Sector packs and sectors through their interfaces, over the sector store
// of a real quote cache: edits in memory, saving into the user database and
// reading back with a new enumerator, owners, change counts, and objects
// that outlive what they were reached from.
#include <gtest/gtest.h>

#include "tests/quote/com/quote_store_fixture.h"
#include "quote/com/COMQuoteEnum.h"
#include "quote/com/COMSectorObjects.h"

namespace {

using namespace quote_objects_test;
using qxcom::ComPtr;
using VKN::COM::CInternalSectorPackEnum;
using VKN::COM::CQuoteEnum1_2;

// Key of the pack every test creates; saveSamplePack saves it and reread looks it up again by this
// key.
constexpr GUID kPack = qxcom::makeGuid("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}");
// Used both as the identifier given to sub-sectors and as a pack key that is never stored, so
// lookups and deletions under it find nothing.
constexpr GUID kOtherPack = qxcom::makeGuid("{11111111-2222-4333-8444-555555555555}");

// The WideString temporary lives until the end of the full expression, so wide(x).get() can be
// passed straight into a call.
qxcom::WideString wide(const char16_t* text) { return qxcom::WideString(std::u16string_view(text)); }

// Calls any int getter of ISector through a member pointer; the -99 start value shows up in a
// failure when the getter leaves its output unwritten.
std::int32_t intOf(HRESULT (ISector::*get)(int32_t*), ISector& sector) {
  std::int32_t value = -99;
  EXPECT_EQ(S_OK, (sector.*get)(&value));
  return value;
}

// Returns the name as a u16string through the fixture's take, so tests can compare it with a
// literal.
std::u16string nameOf(ISector& sector) {
  BSTR name = nullptr;
  EXPECT_EQ(S_OK, sector.Get_Name(&name));
  return take(name);
}

ComPtr<ISectorPackEnum> newPackEnum() { return ComPtr<ISectorPackEnum>(new CInternalSectorPackEnum()); }

// Out-of-range positions give an empty pointer with S_OK (see positions 2 and -1 below), so
// callers must test the result before use.
ComPtr<ISector> subSector(ISector& parent, std::int32_t position) {
  ComPtr<ISector> child;
  EXPECT_EQ(S_OK, parent.Get_SubSector(position, child.put()));
  return child;
}

class SectorObjectsTest : public QuoteStoreTest {
 protected:
  // A new enumerator over a new store and in it a new pack kPack with its
  // root sector.
  static void createPack(const char16_t* name, const char16_t* owner, ComPtr<ISectorPackEnum>& packs,
                         ComPtr<ISectorPack>& pack, ComPtr<ISector>& root) {
    // Refresh runs before CreatePack: a fresh enumerator without a store refuses CreatePack with
    // E_UNEXPECTED (see StoreHandlingOfTheEnumerator).
    packs = newPackEnum();
    std::int32_t count = -1;
    ASSERT_EQ(S_OK, packs->Refresh(&count));
    ASSERT_EQ(S_OK, packs->CreatePack(kPack, wide(name).get(), wide(owner).get(), pack.put()));
    ASSERT_EQ(S_OK, pack->Get_RootSector(root.put()));
  }

  // A pack "自选" of `owner` with the sub-sectors "银行" (stocks A, B) and
  // "指数" (the index stock), saved into the user database.
  void saveSamplePack(const char16_t* owner) {
    ComPtr<ISectorPackEnum> packs;
    ComPtr<ISectorPack> pack;
    ComPtr<ISector> root;
    // The asserts inside createPack only leave createPack, so this stops the caller too when one
    // of them failed.
    ASSERT_NO_FATAL_FAILURE(createPack(u"自选", owner, packs, pack, root));
    ComPtr<ISector> banks, indexes;
    ASSERT_EQ(S_OK, root->AddSubSector(kOtherPack, wide(u"银行").get(), banks.put()));
    ASSERT_EQ(S_OK, root->AddSubSector(kOtherPack, wide(u"指数").get(), indexes.put()));
    ASSERT_EQ(S_OK, banks->AddStock(kStockA));
    ASSERT_EQ(S_OK, banks->AddStock(kStockB));
    ASSERT_EQ(S_OK, banks->Set_Code(42));
    ASSERT_EQ(S_OK, indexes->AddStock(kIndexStock));
    // Until this call every edit above lives only in memory; reread sees only what SavePack wrote.
    ASSERT_EQ(S_OK, packs->SavePack(pack.get()));
  }

  // A new enumerator over a new store, reading the user database.
  ComPtr<ISectorPack> reread(ComPtr<ISectorPackEnum>& packs) {
    packs = newPackEnum();
    // Open answers the length of the stored tree list, so a positive value means the user database
    // held something.
    EXPECT_GT(packs->Open(VKN::VKNChunk::kUserShareName, ""), 0) << "the stored tree list's length";
    ComPtr<ISectorPack> pack;
    // EXPECT rather than ASSERT because the helper returns a value; on a miss the returned pointer
    // is empty, which ADeletionLastsWithoutAnotherSave relies on.
    EXPECT_EQ(S_OK, packs->Get_PackByGuid(kPack, pack.put()));
    return pack;
  }
};

TEST_F(SectorObjectsTest, APackSavedIsReadBackWithItsTreeAndOwner) {
  saveSamplePack(u"zhang");
  ComPtr<ISectorPackEnum> packs;
  ComPtr<ISectorPack> pack = reread(packs);
  ASSERT_TRUE(pack);
  BSTR text = nullptr;
  EXPECT_EQ(S_OK, pack->Get_Name(&text));
  EXPECT_EQ(u"自选", take(text));
  // Reserved9 is where the owner given to CreatePack comes back out.
  EXPECT_EQ(S_OK, pack->Reserved9(&text));
  EXPECT_EQ(u"zhang", take(text)) << "the owner is stored with the pack";
  // A non-null marker, so the check below proves Get_Description writes null when the pack has no
  // description.
  text = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(S_OK, pack->Get_Description(&text));
  EXPECT_EQ(nullptr, text);
  GUID guid{};
  EXPECT_EQ(S_OK, pack->Get_Guid(&guid));
  EXPECT_EQ(kPack, guid);
  // The key form is the GUID's text in upper case without braces; the cache's tree info is looked
  // up under it.
  EXPECT_EQ("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9", VKN::COM::sectorPackKey(guid));

  ComPtr<ISector> root;
  ASSERT_EQ(S_OK, pack->Get_RootSector(root.put()));
  ASSERT_EQ(2, intOf(&ISector::Get_SubSectorCount, *root));
  ComPtr<ISector> banks = subSector(*root, 0);
  ComPtr<ISector> indexes = subSector(*root, 1);
  ASSERT_TRUE(banks && indexes);
  EXPECT_EQ(u"银行", nameOf(*banks));
  EXPECT_EQ(u"指数", nameOf(*indexes));
  EXPECT_EQ(42, intOf(&ISector::Get_Code, *banks));
  ASSERT_EQ(2, intOf(&ISector::Get_StockIDCount, *banks));
  std::int32_t stock = 0;
  EXPECT_EQ(S_OK, banks->Get_StockValue(1, &stock));
  EXPECT_EQ(kStockB, stock);
  EXPECT_EQ(S_OK, indexes->Get_StockValue(0, &stock));
  EXPECT_EQ(kIndexStock, stock);
  // A marker: a read at a bad index fails with DISP_E_BADINDEX and leaves the output as it was.
  stock = 5;
  EXPECT_EQ(DISP_E_BADINDEX, indexes->Get_StockValue(1, &stock));
  EXPECT_EQ(5, stock);
  EXPECT_FALSE(subSector(*root, 2));
  EXPECT_FALSE(subSector(*root, -1));

  // The quote enumerator finds the same pack in its cache's default store
  // only after reading the user database.
  ComPtr<IQuoteEnum2> quotes(new CQuoteEnum1_2());
  ComPtr<ISectorPack> seen;
  // A fresh quote enumerator does not find the pack until OpenCache has read the user database.
  EXPECT_EQ(VARIANT_FALSE, quotes->GetSectorPackByGuid(kPack, seen.put()));
  EXPECT_GT(quotes->OpenCache(VKN::VKNChunk::kUserShareName, ""), 0);
  EXPECT_EQ(VARIANT_TRUE, quotes->GetSectorPackByGuid(kPack, seen.put()));
  ASSERT_EQ(1, quotes->LoadSectorPacks());
  EXPECT_EQ(VARIANT_TRUE, quotes->Get_SectorPackAt(0, seen.put()));
  EXPECT_EQ(VARIANT_FALSE, quotes->Get_SectorPackAt(1, seen.put()));
  // A failed Get_SectorPackAt clears its output, even though the call before had filled it.
  EXPECT_FALSE(seen);
  EXPECT_EQ(VARIANT_FALSE, quotes->Get_SectorPackAt(-1, nullptr));
  std::int32_t number = 0;
  // The index of a sector is the number the quote enumerator's Get_StockAt takes.
  ASSERT_EQ(S_OK, banks->Get_Index(&number));
  ComPtr<ISector> byNumber;
  EXPECT_EQ(VARIANT_TRUE, quotes->Get_StockAt(number, byNumber.put()));
  EXPECT_EQ(u"银行", nameOf(*byNumber));
  ComPtr<ISector> parent;
  EXPECT_EQ(S_OK, byNumber->Get_Parent(parent.put()));
  EXPECT_FALSE(parent) << "a sector found by number has no parent";
}

// DeletePack removes the pack from the user database at once: a new enumerator no longer finds it
// without any SavePack call.
TEST_F(SectorObjectsTest, ADeletionLastsWithoutAnotherSave) {
  saveSamplePack(u"");
  ComPtr<ISectorPackEnum> packs;
  ASSERT_TRUE(reread(packs));
  ASSERT_EQ(S_OK, packs->DeletePack(kPack));
  EXPECT_EQ(S_OK, packs->DeletePack(kOtherPack)) << "an unknown pack: nothing to do";
  EXPECT_FALSE(reread(packs));
}

TEST_F(SectorObjectsTest, PackListAndItsPositions) {
  saveSamplePack(u"");
  ComPtr<ISectorPackEnum> packs;
  reread(packs);
  std::int32_t count = -1;
  ASSERT_EQ(S_OK, packs->Refresh(&count));
  ASSERT_EQ(1, count);
  ComPtr<ISectorPack> pack;
  EXPECT_EQ(S_OK, packs->Get_Item(0, pack.put()));
  EXPECT_TRUE(pack);
  // Positions before and past the single pack answer S_OK with an empty pointer, not an error
  // code.
  for (std::int32_t position : {-1, 1}) {
    EXPECT_EQ(S_OK, packs->Get_Item(position, pack.put()));
    EXPECT_FALSE(pack) << position;
  }
  EXPECT_EQ(S_OK, packs->Get_PackByGuid(kOtherPack, pack.put()));
  EXPECT_FALSE(pack);

  // A pack made again under its key starts empty; the store keeps one.
  ASSERT_EQ(S_OK, packs->CreatePack(kPack, wide(u"新").get(), wide(u"li").get(), pack.put()));
  ASSERT_EQ(S_OK, packs->Refresh(&count));
  EXPECT_EQ(1, count);
  ComPtr<ISector> root;
  ASSERT_EQ(S_OK, pack->Get_RootSector(root.put()));
  // The recreated pack under kPack has an empty root; the saved tree is not carried over.
  EXPECT_EQ(0, intOf(&ISector::Get_SubSectorCount, *root));

  ASSERT_EQ(S_OK, packs->DeletePack(kPack));
  ASSERT_EQ(S_OK, packs->Refresh(&count));
  EXPECT_EQ(0, count);
  BSTR name = nullptr;
  // The objects handed out before the deletion still exist but answer E_UNEXPECTED, and the out
  // parameter stays null.
  EXPECT_EQ(E_UNEXPECTED, pack->Get_Name(&name)) << "a deleted pack answers a failure, not a stale read";
  EXPECT_EQ(nullptr, name);
  EXPECT_EQ(E_UNEXPECTED, root->AddStock(kStockA));
}

// The root's change count rises only for stock additions and removals, including a duplicate add
// and a removal at a bad position; renames, codes and sub-sector edits leave it alone.
TEST_F(SectorObjectsTest, OnlyStockEditsCountAsChanges) {
  ComPtr<ISectorPackEnum> packs;
  ComPtr<ISectorPack> pack;
  ComPtr<ISector> root;
  ASSERT_NO_FATAL_FAILURE(createPack(u"p", u"", packs, pack, root));

  const struct Step {
    const char* what;
    HRESULT (*run)(ISector&);
    // Expected values after the step, cumulative over the steps before; e.g. after the duplicate
    // add the count is 2 and the list holds kStockA twice.
    std::int32_t changes, stocks, subSectors;
  } steps[] = {
      {"add a stock", [](ISector& s) { return s.AddStock(kStockA); }, 1, 1, 0},
      {"the same stock again", [](ISector& s) { return s.AddStock(kStockA); }, 2, 2, 0},
      {"remove outside the list", [](ISector& s) { return s.RemoveStockAt(5); }, 3, 2, 0},
      {"remove the first", [](ISector& s) { return s.RemoveStockAt(0); }, 4, 1, 0},
      {"rename", [](ISector& s) { return s.Set_Name(qxcom::WideString(u"r").get()); }, 4, 1, 0},
      {"recode", [](ISector& s) { return s.Set_Code(9); }, 4, 1, 0},
      {"add a sub-sector",
       [](ISector& s) {
         ComPtr<ISector> child;
         return s.AddSubSector(kPack, qxcom::WideString(u"c").get(), child.put());
       },
       4, 1, 1},
      {"another under the same identifier",
       [](ISector& s) {
         ComPtr<ISector> child;
         return s.AddSubSector(kPack, qxcom::WideString(u"d").get(), child.put());
       },
       4, 1, 2},
      {"remove a sub-sector outside", [](ISector& s) { return s.RemoveSubSectorAt(2); }, 4, 1, 2},
      {"remove the first sub-sector", [](ISector& s) { return s.RemoveSubSectorAt(0); }, 4, 1, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(S_OK, step.run(*root));
    EXPECT_EQ(step.changes, intOf(&ISector::Get_ChangeCount, *root));
    EXPECT_EQ(step.stocks, intOf(&ISector::Get_StockIDCount, *root));
    EXPECT_EQ(step.subSectors, intOf(&ISector::Get_SubSectorCount, *root));
  }
  // Removing position 0 dropped "c", so "d" moved to the front.
  EXPECT_EQ(u"d", nameOf(*subSector(*root, 0)));
}

// Releasing the enumerator, pack, root and middle sector still leaves the grandchild usable and
// able to reach its ancestors.
TEST_F(SectorObjectsTest, ObjectsOutliveTheirEnumeratorAndParents) {
  ComPtr<ISectorPackEnum> packs;
  ComPtr<ISectorPack> pack;
  ComPtr<ISector> root;
  ASSERT_NO_FATAL_FAILURE(createPack(u"p", u"", packs, pack, root));
  ComPtr<ISector> child;
  ASSERT_EQ(S_OK, root->AddSubSector(kPack, wide(u"子").get(), child.put()));
  ComPtr<ISector> grandChild;
  ASSERT_EQ(S_OK, child->AddSubSector(kPack, wide(u"孙").get(), grandChild.put()));

  packs = nullptr;
  pack = nullptr;
  root = nullptr;
  child = nullptr;
  ASSERT_EQ(S_OK, grandChild->AddStock(kStockB));
  EXPECT_EQ(u"孙", nameOf(*grandChild));
  ComPtr<ISector> parent;
  ASSERT_EQ(S_OK, grandChild->Get_Parent(parent.put()));
  ASSERT_TRUE(parent);
  EXPECT_EQ(u"子", nameOf(*parent));
  ComPtr<ISector> top;
  ASSERT_EQ(S_OK, parent->Get_Parent(top.put()));
  ASSERT_TRUE(top);
  // The top reached through Get_Parent still holds the one sub-sector "子".
  EXPECT_EQ(1, intOf(&ISector::Get_SubSectorCount, *top));
}

TEST_F(SectorObjectsTest, StoreHandlingOfTheEnumerator) {
  auto packs = newPackEnum();
  // A new enumerator starts without a store; every store-bound call below answers a failure or
  // nothing, while SavePack of null and Close are accepted.
  EXPECT_EQ(nullptr, packs->Get_Store());
  ComPtr<ISectorPack> pack;
  EXPECT_EQ(E_UNEXPECTED, packs->CreatePack(kPack, nullptr, nullptr, pack.put())) << "needs a store";
  EXPECT_EQ(E_UNEXPECTED, packs->DeletePack(kPack));
  EXPECT_EQ(nullptr, packs->ImportPack(kPack, "x", "y"));
  EXPECT_EQ(S_OK, packs->SavePack(nullptr));
  packs->Close();

  auto cache = openCache();
  // The store is the cache's automation address, and Get_Store answers exactly that address.
  packs->Set_Store(VKN::COM::automationAddress(cache.get()));
  EXPECT_EQ(VKN::COM::automationAddress(cache.get()), packs->Get_Store());
  ComPtr<ISectorPack> imported =
      ComPtr<ISectorPack>::attach(packs->ImportPack(kOtherPack, "share", "file::db::DB_HASH"));
  ASSERT_TRUE(imported);
  // Importing records the sharing name and database identifier in the cache's tree info under the
  // pack's key form.
  const auto* tree = cache->get_SectorTreeInfo(VKN::COM::sectorPackKey(kOtherPack));
  ASSERT_NE(nullptr, tree);
  EXPECT_EQ("share", tree->sharingName);
  EXPECT_EQ("file::db::DB_HASH", tree->databaseId);
  packs->Close();
  // Close removes the imported pack's tree info from the cache again.
  EXPECT_EQ(nullptr, cache->get_SectorTreeInfo(VKN::COM::sectorPackKey(kOtherPack)));
  packs->Set_Store(nullptr);
  EXPECT_EQ(nullptr, packs->Get_Store());
}

}  // namespace
