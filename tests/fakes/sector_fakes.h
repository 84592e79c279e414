// Stand-ins for the board plug-in's tests: a sector tree (packs, boards and
// their enumerator) that records what is done to it, the current user, a
// stock table (the services plug-in's own over a fixed stock list), the test
// program bound as a plug-in over a fake host, and a watcher that answers
// message boxes.
#pragma once

#include "plugins/tools/un_StockTable.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/message_box_watcher.h"
#include "tests/fakes/tools_fakes.h"
#include "tests/qxPublic/plugin_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sector_test {

using qxcom::ComPtr;

// Turns a BSTR into UTF-16 text, taking the length from SysStringLen rather than stopping at a
// null. A null BSTR gives the empty string.
inline std::u16string textOf(BSTR value) { return std::u16string(value ? value : u"", SysStringLen(value)); }

// Stock ids: the top byte is the market plus 1, the kind byte 0x01 (a stock).
constexpr int32_t StockID(int32_t market, int32_t number) { return ((market + 1) << 24) | 0x010000 | number; }

// Worked through StockID: market 0 and number 1 give (1 << 24) | 0x010000 | 1 = 0x01010001.
// kPingan, StockID(1, 1), gives 0x02010001.
constexpr int32_t kPufa = StockID(0, 1);      // 600000 浦发银行, Shanghai
constexpr int32_t kPingan = StockID(1, 1);    // 000001 平安银行, Shenzhen
constexpr int32_t kNorth = StockID(2, 1);     // 830001 北交样本, a third market
constexpr int32_t kVanke = StockID(1, 2);     // 000002 万科Ａ
constexpr int32_t kMaotai = StockID(0, 519);  // 600519 贵州茅台

// The services plug-in's stock table over the five stocks above plus
// `extra` stocks "6100nn 股票nn" (Shanghai, ids StockID(0, 1000 + n)).
inline ComPtr<IStkIDs> MakeStockTable(int extra = 0) {
  // Each row is id, code, name and spell, in that order, followed by a final zero field.
  std::vector<tools_test::StockRow> rows = {{kPufa, u"600000", u"浦发银行", u"PFYH", 0},
                                            {kPingan, u"000001", u"平安银行", u"PAYH", 0},
                                            {kNorth, u"830001", u"北交样本", u"BJYB", 0},
                                            {kVanke, u"000002", u"万科Ａ", u"WKA", 0},
                                            {kMaotai, u"600519", u"贵州茅台", u"GZMT", 0}};
  // With extra = 12, the ids run from StockID(0, 1000) to StockID(0, 1011). n = 3 is padded to
  // "03", giving code "610003" and name "股票03".
  for (int n = 0; n < extra; ++n) {
    const std::u16string number = qxcom::utf8ToUtf16((n < 10 ? "0" : "") + std::to_string(n));
    rows.push_back({StockID(0, 1000 + n), u"6100" + number, u"股票" + number, u"GP", 0});
  }
  // The services plug-in's own internal table is built over the fake enumerator and then wrapped
  // as IStkIDs, so lookups run that plug-in's search code rather than a fake one.
  ComPtr<tools_test::FakeStockEnum> source(new tools_test::FakeStockEnum(rows));
  auto table = std::make_shared<const TInternalStockEnum>(*source);
  return ComPtr<IStkIDs>(new TStkIDsImpl2(table));
}

// ---- sector tree ----

class FakeSector final : public qxcom::RefCounted<FakeSector, ISector> {
 public:
  // Lets the RefCounted base answer QueryInterface for IID_ISector with this object.
  static constexpr qxcom::InterfaceEntry<FakeSector> interfaceTable[] = {
      qxcom::interfaceEntry<FakeSector, ISector>(IID_ISector)};

  // A new sector has Index 0, no children, no parent and no recorded changes.
  FakeSector(std::u16string Name, std::vector<int32_t> Stocks = {}, int32_t Code = 0)
      : Name(std::move(Name)), Code(Code), Stocks(std::move(Stocks)) {}

  std::u16string Name;
  int32_t Code;
  int32_t Index = 0;  // the board's number in the sector store
  std::vector<int32_t> Stocks;
  std::vector<ComPtr<FakeSector>> Children;
  // Children own their sectors through ComPtr, while Parent is a plain back pointer, so ownership
  // runs only downward.
  FakeSector* Parent = nullptr;
  // Counts the AddStock and RemoveStockAt calls, and Get_ChangeCount reports it.
  int Changes = 0;

  // Appends a child with code 0 and links it back to this sector. The returned pointer stays valid
  // while Children holds the child.
  FakeSector* Add(std::u16string ChildName, std::vector<int32_t> ChildStocks = {}) {
    ComPtr<FakeSector> child(new FakeSector(std::move(ChildName), std::move(ChildStocks)));
    child->Parent = this;
    Children.push_back(child);
    return child.get();
  }

  HRESULT Reserved3(int32_t) override { return E_NOTIMPL; }
  // The comma expression stores the value first and then yields S_OK. Most getters here use the
  // same form.
  HRESULT Get_Code(int32_t* Result) override { return *Result = Code, S_OK; }
  // detach hands the new BSTR to the caller, who must free it.
  HRESULT Get_Name(BSTR* Result) override { return *Result = qxcom::WideString(Name).detach(), S_OK; }
  HRESULT Get_StockIDCount(int32_t* Result) override { return *Result = int32_t(Stocks.size()), S_OK; }
  HRESULT Get_StockValue(int32_t Index, int32_t* Result) override {
    // An index out of range answers DISP_E_BADINDEX and leaves *Result unset.
    if (Index < 0 || size_t(Index) >= Stocks.size()) return DISP_E_BADINDEX;
    return *Result = Stocks[size_t(Index)], S_OK;
  }
  HRESULT Get_SubSectorCount(int32_t* Result) override { return *Result = int32_t(Children.size()), S_OK; }
  // Unlike Get_StockValue, an index out of range still answers S_OK, with a null sector.
  HRESULT Get_SubSector(int32_t Index, ISector** Result) override {
    *Result =
        Index >= 0 && size_t(Index) < Children.size() ? ComPtr<ISector>(Children[size_t(Index)]).detach() : nullptr;
    return S_OK;
  }
  // The root sector has no Parent, so it yields null.
  HRESULT Get_Parent(ISector** Result) override { return *Result = ComPtr<ISector>(Parent).detach(), S_OK; }
  HRESULT RemoveSubSectorAt(int32_t Index) override {
    // An index out of range is ignored. Removing a child never touches Changes.
    if (Index >= 0 && size_t(Index) < Children.size()) Children.erase(Children.begin() + Index);
    return S_OK;
  }
  // The GUID is ignored, and the new child goes at the end with code 0.
  HRESULT AddSubSector(GUID, BSTR ChildName, ISector** Result) override {
    *Result = ComPtr<ISector>(Add(textOf(ChildName))).detach();
    return S_OK;
  }
  HRESULT RemoveStockAt(int32_t Index) override {
    // The count goes up before the range check, so a removal at a bad index still counts as a
    // change.
    ++Changes;
    if (Index >= 0 && size_t(Index) < Stocks.size()) Stocks.erase(Stocks.begin() + Index);
    return S_OK;
  }
  HRESULT AddStock(int32_t StockID) override {
    ++Changes;
    Stocks.push_back(StockID);
    return S_OK;
  }
  HRESULT Set_Name(BSTR Value) override { return Name = textOf(Value), S_OK; }
  HRESULT Reserved16(GUID) override { return S_OK; }  // as the quote module: ignored
  HRESULT Set_Code(int32_t Value) override { return Code = Value, S_OK; }
  HRESULT Get_Index(int32_t* Result) override { return *Result = Index, S_OK; }
  HRESULT Get_ChangeCount(int32_t* Result) override { return *Result = Changes, S_OK; }
};

class FakeSectorPack final : public qxcom::RefCounted<FakeSectorPack, ISectorPack> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeSectorPack> interfaceTable[] = {
      qxcom::interfaceEntry<FakeSectorPack, ISectorPack>(IID_ISectorPack)};

  FakeSectorPack(GUID Guid, std::u16string Name, std::u16string Owner = {}, int32_t RootCode = 0)
      : Guid(Guid), Name(std::move(Name)), Owner(std::move(Owner)), Root(new FakeSector(u"", {}, RootCode)) {}

  GUID Guid;
  std::u16string Name;
  std::u16string Owner;
  ComPtr<FakeSector> Root;
  // Counts Set_Name calls, so a test can tell whether a rename was written.
  int NameSets = 0;

  HRESULT Get_RootSector(ISector** Result) override { return *Result = ComPtr<ISector>(Root).detach(), S_OK; }
  HRESULT Get_Name(BSTR* Result) override { return *Result = qxcom::WideString(Name).detach(), S_OK; }
  // The description is always a null BSTR.
  HRESULT Get_Description(BSTR* Result) override { return *Result = nullptr, S_OK; }
  HRESULT Get_Guid(GUID* Result) override { return *Result = Guid, S_OK; }
  HRESULT Set_Name(BSTR Value) override {
    ++NameSets;
    return Name = textOf(Value), S_OK;
  }
  HRESULT Reserved8(int32_t) override { return E_NOTIMPL; }
  // Reserved9 and Reserved10 read and write Owner, which is an empty string unless it is given to
  // the constructor or set through Reserved10.
  HRESULT Reserved9(BSTR* Result) override { return *Result = qxcom::WideString(Owner).detach(), S_OK; }
  HRESULT Reserved10(BSTR Value) override { return Owner = textOf(Value), S_OK; }
};

// Packs in a list; records the stores opened and the packs saved, created
// and deleted (by name).
class FakeSectorPackEnum final : public qxcom::RefCounted<FakeSectorPackEnum, ISectorPackEnum> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeSectorPackEnum> interfaceTable[] = {
      qxcom::interfaceEntry<FakeSectorPackEnum, ISectorPackEnum>(IID_ISectorPackEnum)};

  std::vector<ComPtr<FakeSectorPack>> Packs;
  std::vector<std::string> Opened;
  std::vector<std::u16string> Saved, Created;
  std::vector<GUID> Deleted;

  // Appends a pack. The raw pointer returned is owned by Packs.
  FakeSectorPack* Add(GUID Guid, std::u16string Name, std::u16string Owner = {}, int32_t RootCode = 0) {
    Packs.emplace_back(new FakeSectorPack(Guid, std::move(Name), std::move(Owner), RootCode));
    return Packs.back().get();
  }

  HRESULT Get_PackByGuid(GUID Guid, ISectorPack** Result) override {
    *Result = nullptr;
    for (const auto& pack : Packs)
      if (pack->Guid == Guid) *Result = ComPtr<ISectorPack>(pack).detach();
    return S_OK;
  }
  // Nothing is reloaded. The call only reports how many packs the list holds.
  HRESULT Refresh(int32_t* Count) override { return *Count = int32_t(Packs.size()), S_OK; }
  HRESULT Get_Item(int32_t Index, ISectorPack** Result) override {
    *Result = ComPtr<ISectorPack>(Packs.at(size_t(Index))).detach();
    return S_OK;
  }
  HRESULT SavePack(ISectorPack* Pack) override {
    // The cast assumes every pack saved here came from this enumerator, which holds only
    // FakeSectorPack objects.
    Saved.push_back(static_cast<FakeSectorPack*>(Pack)->Name);
    return S_OK;
  }
  HRESULT CreatePack(GUID Guid, BSTR Name, BSTR Owner, ISectorPack** Result) override {
    // The name is recorded, and the new pack is appended to Packs so later lookups find it.
    Created.push_back(textOf(Name));
    *Result = ComPtr<ISectorPack>(Add(Guid, textOf(Name), textOf(Owner))).detach();
    return S_OK;
  }
  HRESULT DeletePack(GUID Guid) override {
    // The GUID is recorded even when no pack matches. erase_if then drops every pack with that
    // GUID.
    Deleted.push_back(Guid);
    std::erase_if(Packs, [&](const auto& pack) { return pack->Guid == Guid; });
    return S_OK;
  }
  // There is no quote store, and importing always yields null.
  QxQuoteCache* Get_Store() override { return nullptr; }
  void Set_Store(QxQuoteCache*) override {}
  ISectorPack* ImportPack(GUID, const char*, const char*) override { return nullptr; }
  int32_t Open(const char* Path1, const char*) override {
    // Only the first path is kept. Opening always reports 0.
    Opened.emplace_back(Path1);
    return 0;
  }
  void Close() override {}
};

class FakeCurrentUser final : public TDispatchedObject<FakeCurrentUser, Iqx2CurrentUser> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCurrentUser> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCurrentUser, Iqx2CurrentUser>(IID_Iqx2CurrentUser)};

  explicit FakeCurrentUser(std::u16string ID) : ID(std::move(ID)) {}
  std::u16string ID;

  HRESULT Get_UserID(BSTR* Result) override { return *Result = qxcom::WideString(ID).detach(), S_OK; }
  // The user name reads back as the same ID.
  HRESULT Get_UserName(BSTR* Result) override { return Get_UserID(Result); }
  HRESULT Get_Session(ICommonSession**) override { return E_NOTIMPL; }
  HRESULT Set_Session(ICommonSession*) override { return E_NOTIMPL; }
  HRESULT Login() override { return E_NOTIMPL; }
  HRESULT Get_Password(BSTR*) override { return E_NOTIMPL; }
  HRESULT SetUser(BSTR, BSTR) override { return E_NOTIMPL; }
};

// ---- the test program as a plug-in ----

// Binds and initialises the plug-in object over a fake host before each test
// and destroys it after; tests offer the host's services.
class PluginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing the plug-in's init data first keeps one test's host state out of the next.
    PluginInitData() = {};
    ComPtr<IUnknown> answer;
    // Asks the plug-in's entry point for Iqx2Plugin2. A failing ASSERT ends SetUp, so the test
    // body does not run.
    ASSERT_EQ(S_OK, VKNQueryInterface(IID_Iqx2Plugin2, answer.put()));
    // attach takes over the reference that was detached from answer, so no extra reference is
    // added.
    plugin = ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer.detach()));
    // The fake host is handed to the plug-in here. Services offered after this are found only when
    // the plug-in asks for them later.
    ASSERT_EQ(S_OK, plugin->Initialize(host.get()));
  }
  void TearDown() override {
    // Finalize is called only if SetUp got as far as binding the plug-in. After that the object is
    // released, dropped and its init data cleared, in that order.
    if (plugin) plugin->Finalize();
    plugin.reset();
    qxpublic_test::dropPluginObject();
    PluginInitData() = {};
  }
  template <class Interface, class Object>
  void offer(const GUID& iid, const ComPtr<Object>& service) {
    host->Offer(iid, static_cast<Interface*>(service.get()));
  }
  // The services the board windows load packs with: the current user
  // "alice", the stock table and the pack enumerator.
  void offerBoardServices(const ComPtr<IStkIDs>& table, const ComPtr<ISectorPackEnum>& packs) {
    // The user is always "alice", so tests that check owners or paths compare against that ID.
    offer<Iqx2CurrentUser>(IID_Iqx2CurrentUser, ComPtr<FakeCurrentUser>(new FakeCurrentUser(u"alice")));
    offer<IStkIDs>(IID_IStkIDs, table);
    offer<ISectorPackEnum>(IID_ISectorPackEnum, packs);
  }

  // Each test gets a new fake host, because gtest builds a fresh fixture for every test.
  ComPtr<qxfake::TFakeAppContext> host{new qxfake::TFakeAppContext};
  ComPtr<Iqx2Plugin2> plugin;
};

using qxtest::MessageBoxWatcher;

// Types the text into the open label editor of the tree and ends the edit.
inline void TypeLabel(QTreeView& Tree, const QString& Text) {
  // The open label editor is taken to be the first QLineEdit under the viewport. If no edit is
  // open, the ASSERT returns from this function.
  auto* editor = Tree.viewport()->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  editor->setText(Text);
  // Return commits the edit, and processing events lets the view apply the text and close the
  // editor before the caller checks.
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

}  // namespace sector_test
