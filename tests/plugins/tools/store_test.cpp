// The services plug-in as the host runs it: a program folder whose qx50bin
// holds the real quote module and qx2tools.qx5, bound by the host's plug-in
// manager, over a local store downloaded from the stand-in service serving a
// generated tiny market. Every object is asked for through the host.
#include "tests/fakes/store_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;
using qxcom::WideString;

constexpr const char* kToolsID = "{BCAE3109-6679-4538-8A03-8FDF2C160F15}";

std::u16string Text(BSTR value) { return qxcom::WideString::attach(value).toUtf16(); }

std::vector<int32_t> Ints(VARIANT& value) {
  std::vector<int32_t> out = value.vt & VT_ARRAY ? qxcom::intArray(value.parray) : std::vector<int32_t>{};
  VariantClear(&value);
  return out;
}

// A stock as the quote module's own enumerator lists it.
struct ModuleStock {
  std::u16string Code, Name, Spell;
  int32_t FirstDate;
};

class ToolsOverStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host = new tools_test::StoreHost("tiny", fs::path(QX_TOOLS_PLUGIN).parent_path(), QX_MARKETGEN);
    manager = host->Manager.get();
  }
  static void TearDownTestSuite() { delete host; }

  template <class T>
  static ComPtr<T> Ask(const GUID& iid) {
    return host->Ask<T>(iid);
  }

  // Every stock of the module's own enumerator, by id.
  static std::map<int32_t, ModuleStock> ModuleStocks() {
    auto stocks = Ask<IStockEnum2>(IID_IStockEnum2);
    int32_t count = 0;
    stocks->Prepare(&count);
    std::map<int32_t, ModuleStock> out;
    for (int32_t i = 0; i < count; ++i) {
      int32_t id = 0;
      ModuleStock s{};
      BSTR code = nullptr, name = nullptr, spell = nullptr;
      stocks->Get_StockIDAt(i, &id);
      stocks->Get_NameAt(i, &code);  // slot 7: the code
      stocks->Get_CodeAt(i, &name);  // slot 6: the name
      stocks->Get_PinyinAt(i, &spell);
      stocks->Get_KindAt(i, &s.FirstDate);
      s.Code = Text(code);
      s.Name = Text(name);
      s.Spell = Text(spell);
      out[id] = s;
    }
    return out;
  }

  static inline tools_test::StoreHost* host;
  static inline qxhost::Tqx50PluginsManager* manager;
};

TEST_F(ToolsOverStore, TheHostBindsThePluginByItsIdentifier) {
  const int index = manager->IndexOfPluginID(kToolsID);
  ASSERT_GE(index, 0);
  const auto& plugin = manager->GetPlugin(static_cast<std::size_t>(index));
  EXPECT_EQ(plugin.ModuleName, "qx2tools.qx5");
  EXPECT_TRUE(plugin.Initialized);
  const char* caption = nullptr;
  ASSERT_TRUE(plugin.Plugin3);
  EXPECT_EQ(plugin.Plugin3->GetPluginCaption(&caption), S_OK);
  EXPECT_STREQ(caption, "通用工具");
  EXPECT_EQ(plugin.Plugin3->MainFormCreated(), S_OK) << "without a main window the hook does nothing";
}

// The first request of this suite: the list makes the tools object on the way.
// The table holds the module's stocks of the listed kinds, sorted by kind,
// then code, then id, and finds all of them but indexes and kind 0x09.
TEST_F(ToolsOverStore, TheStockTableHoldsTheModulesStocksSortedByKindThenCode) {
  auto list = Ask<Iqx2StkIDs>(IID_IStkIDs);
  ASSERT_TRUE(list);
  const auto module = ModuleStocks();
  EXPECT_TRUE(module.count(0x01054001)) << "the Shanghai composite (kind 0x05)";
  EXPECT_TRUE(module.count(0x01100001)) << "the module's own composite (kind 0x10)";

  std::vector<std::tuple<int32_t, std::string, int32_t>> listed;
  for (const auto& [id, stock] : module) {
    const uint32_t kind = static_cast<uint32_t>(id) & 0xF0FF0000;
    if (kind == 0x00010000 || kind == 0x00020000 || kind == 0x00050000 || kind == 0x00070000 || kind == 0x00090000 ||
        kind == 0x000A0000)
      listed.emplace_back(id & 0x00FF0000, qxcom::utf16ToGbk(stock.Code), id);
  }
  std::sort(listed.begin(), listed.end());

  int32_t count = -1;
  list->Get_Count(&count);
  ASSERT_EQ(count, static_cast<int32_t>(listed.size()));
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0, market = -1, attr = 0, index = -1;
    BSTR code = nullptr, name = nullptr, spell = nullptr;
    list->Get_StockID(i, &id);
    list->Get_StockCode(i, &code);
    list->Get_StockName(i, &name);
    list->Get_Spell(i, &spell);
    list->Get_Market(i, &market);
    list->Get_StockAttr(i, &attr);
    ASSERT_EQ(id, std::get<2>(listed[static_cast<std::size_t>(i)])) << i;
    const ModuleStock& stock = module.at(id);
    EXPECT_EQ(Text(code), stock.Code);
    EXPECT_EQ(Text(name), stock.Name);
    EXPECT_EQ(Text(spell), stock.Spell);
    EXPECT_EQ(attr, stock.FirstDate);
    EXPECT_EQ(market, (id >> 24) - 1);

    const int32_t kind = id & 0x00FF0000;
    const bool lookedUp = kind != 0x00050000 && kind != 0x00090000;
    VARIANT_BOOL found = VARIANT_FALSE;
    list->IndexOfID(id, &index, &found);
    EXPECT_EQ(found != VARIANT_FALSE, lookedUp) << std::hex << id;
    list->IndexOfCode(WideString(stock.Code).get(), &index, &found);
    EXPECT_EQ(index, lookedUp ? i : -1);
    list->IndexOfName(WideString(stock.Name).get(), &index, &found);
    EXPECT_EQ(index, lookedUp ? i : -1);
  }
}

TEST_F(ToolsOverStore, ToolsIsOneObjectAndDateServersAreNewAndEmpty) {
  auto first = Ask<Iqx2tools>(IID_Iqx2tools), second = Ask<Iqx2tools>(IID_Iqx2tools);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.get(), second.get());

  auto one = Ask<Iqx2DateServer>(IID_Iqx2DateServer), other = Ask<Iqx2DateServer>(IID_Iqx2DateServer);
  ASSERT_TRUE(one && other);
  EXPECT_NE(one.get(), other.get());
  int32_t count = -1;
  VARIANT_BOOL empty = VARIANT_FALSE;
  one->Get_DateCount(&count);
  one->Get_IsEmpty(&empty);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(empty, VARIANT_TRUE);

  auto lists = Ask<Iqx2StkIDs>(IID_Iqx2StkIDs), again = Ask<Iqx2StkIDs>(IID_Iqx2StkIDs);
  EXPECT_NE(lists.get(), again.get()) << "a new list per request";
}

TEST_F(ToolsOverStore, DateServersCarryTheStoresTradeDates) {
  auto tools = Ask<Iqx2tools>(IID_Iqx2tools);
  ComPtr<Iqx2DateServer> server;
  ASSERT_EQ(tools->CreateDateServer(server.put()), S_OK);
  VARIANT array{}, stored{};
  ASSERT_EQ(server->Get_DateArray(&array), S_OK);
  ASSERT_EQ(Ask<IQuoteEnum>(IID_IQuoteEnum)->Get_TradeDateList(&stored), S_OK);
  EXPECT_EQ(Ints(array), Ints(stored));
}

}  // namespace
