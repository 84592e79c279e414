// The finance figures over the real quote module: qxfeed.qx5 is started over
// a new store as the host starts it, and each case puts a stock's reports
// into an indicator cache of the module (keyed by report quarter, as the
// finance update stores them) before reading the figures back through it.
#include "platform/os/module.h"
#include "qxPublic/un_qxPublicTemp.h"
#include "tests/fakes/temp_folder.h"
#include "tests/quote/com/quote_host_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qxcom::ComPtr;

constexpr const char* kIncomePack = "VKN.INDEX.PACK.FINANCE.RETURN";
constexpr const char* kBalancePack = "VKN.INDEX.PACK.FINANCE.ASSET";

TVKNQueryInterface entry() {
  static const TVKNQueryInterface found = [] {
    qxos::Module module = qxos::Module::load(QX_FEED_PLUGIN);
    auto address = reinterpret_cast<TVKNQueryInterface>(module.require("VKNQueryInterface"));
    module.release();
    return address;
  }();
  return found;
}

template <class Interface>
ComPtr<Interface> ask(const GUID& iid) {
  IUnknown* answer = nullptr;
  EXPECT_EQ(entry()(iid, &answer), S_OK) << qxcom::formatGuid(iid);
  return ComPtr<Interface>::attach(static_cast<Interface*>(answer));
}

// A report record: tag, stock id at +1, quarter at +5, figures as doubles
// (those beyond the record's size left out).
std::vector<uint8_t> report(int32_t stock, int32_t quarter, std::size_t size,
                            std::initializer_list<std::pair<std::size_t, double>> figures) {
  std::vector<uint8_t> value(size);
  value[0] = 2;
  std::memcpy(value.data() + 1, &stock, 4);
  std::memcpy(value.data() + 5, &quarter, 4);
  for (const auto& [offset, figure] : figures)
    if (offset + 8 <= size) std::memcpy(value.data() + offset, &figure, 8);
  return value;
}

// The module started over a new store, for the whole suite.
class FinanceFigures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new qxtest::TempFolder;
    host = new ComPtr<quote_com_test::FakeHost>(new quote_com_test::FakeHost);
    for (const char* name : {"Log", "Data/OnLine", "Data/Env21", "Data/RunIndex", "Data/RunTemp", "User"})
      fs::create_directories(*folder / name);
    (*host)->Values = {{"logpath", *folder / "Log/"},
                       {"datapath", *folder / "Data/OnLine/"},
                       {"envpath", *folder / "Data/Env21/"},
                       {"temppath", *folder / "Data/RunIndex/"},
                       {"inipath", *folder / "User/"},
                       {"tempdata", *folder / "Data/RunTemp/"},
                       {"fixdb", "0"},
                       {"dbcachesize", "10485760"}};
    plugin = new ComPtr<Iqx2Plugin3>(ask<Iqx2Plugin3>(IID_Iqx2Plugin3));
    ASSERT_EQ((*plugin)->Initialize(host->get()), S_OK);
    caches = new ComPtr<Iqx2CacheFactory>(ask<Iqx2CacheFactory>(IID_Iqx2CacheFactory));
    // An indicator cache of the module over a store file of its own.
    cache = new ComPtr<Iqx2IndexCache>(ask<Iqx2IndexCache>(IID_Iqx2IndexCache));
    ASSERT_EQ((*cache)->Set_Cache((*caches)->CreateIndexCache("qxpublic-finance", "finance.bin::vantix::DB_BTREE")),
              S_OK);
    incomeID = (*cache)->RegisterPackName(kIncomePack);
    balanceID = (*cache)->RegisterPackName(kBalancePack);
    quotes = new ComPtr<IQuoteEnum2>(ask<IQuoteEnum2>(IID_IQuoteEnum2));
    QxQuoteCache* quoteCache = nullptr;  // made on first use, as a view's enumerator has it
    ASSERT_EQ((*quotes)->Get_QuoteCache(&quoteCache), S_OK);
  }
  static void TearDownTestSuite() {
    delete quotes;
    delete cache;
    delete caches;
    (*plugin)->Finalize();
    delete plugin;
    delete host;
    delete folder;
  }

  static void putIncome(int32_t stock, int32_t quarter, double profit, std::size_t size = 201) {
    put(stock, quarter, incomeID, report(stock, quarter, size, {{121, profit}}));
  }
  // Net assets, shares and the four capital items.
  static void putBalance(int32_t stock, int32_t quarter, double netAssets, double shares,
                         std::array<double, 4> capital = {}) {
    put(stock, quarter, balanceID,
        report(
            stock, quarter, 193,
            {{137, netAssets}, {145, shares}, {25, capital[0]}, {33, capital[1]}, {49, capital[2]}, {57, capital[3]}}));
  }
  static void put(int32_t stock, int32_t quarter, int32_t pack, const std::vector<uint8_t>& value) {
    (*cache)->GetValues5(stock, quarter, pack, value.data(), static_cast<int32_t>(value.size()));
  }

  // Figures with every field set to a mark that shows what was not written.
  static TFinanceFigures unwritten() { return {9, 9, 9, -7, -7, -7, -7}; }

  static inline qxtest::TempFolder* folder;
  static inline ComPtr<quote_com_test::FakeHost>* host;
  static inline ComPtr<Iqx2Plugin3>* plugin;
  static inline ComPtr<Iqx2CacheFactory>* caches;
  static inline ComPtr<Iqx2IndexCache>* cache;
  static inline ComPtr<IQuoteEnum2>* quotes;
  static inline int32_t incomeID, balanceID;
};

struct Expected {
  bool usable;
  uint8_t state;
  uint16_t quarter;
  float roe;
  float wir;
};

void expectFigures(const TFinanceFigures& figures, bool usable, const Expected& expected, const char* what) {
  EXPECT_EQ(usable, expected.usable) << what;
  EXPECT_EQ(figures.Kind, 9) << what;
  EXPECT_EQ(figures.State, expected.state) << what;
  EXPECT_EQ(figures.Quarter, expected.quarter) << what;
  EXPECT_FLOAT_EQ(figures.ROE, expected.roe) << what;
  EXPECT_FLOAT_EQ(figures.WIR, expected.wir) << what;
}

TEST_F(FinanceFigures, ReturnOnEquityAndExcessReturn) {
  // 1: a half year with the annual report before it: 60 + 2/4 of 100.
  putIncome(1, 20232, 60);
  putIncome(1, 20224, 100);
  putBalance(1, 20232, 1000, 500, {100, 50, 25, 25});
  // 2: a fourth quarter: the year before is not read; 3 x net assets below the first item: base = net assets.
  putIncome(2, 20234, 80);
  putIncome(2, 20224, 999);
  putBalance(2, 20234, 400, 10, {2000});
  // 3: a third quarter without the annual report: extrapolated, book value completed.
  putIncome(3, 20233, 90);
  putBalance(3, 20233, 600, 10);
  // 4: net assets 0 make the quarter unusable; the one before it is used.
  putIncome(4, 20232, 50);
  putBalance(4, 20232, 0, 10);
  putIncome(4, 20231, 20);
  putBalance(4, 20231, 200, 10);
  // 5: net assets just above 0: WIR -100, ROE still computed.
  putIncome(5, 20234, 1);
  putBalance(5, 20234, 5e-7, 10);
  // 6: reports only up to the eighth quarter back, unusable there (no profit); a usable ninth is out of reach.
  putIncome(6, 20213, 0);
  putBalance(6, 20213, 100, 10);
  putIncome(6, 20212, 10);
  putBalance(6, 20212, 100, 10);
  // 7: income statements without balance sheets.
  putIncome(7, 20232, 10);
  // 8: a book value of 0 to divide by: net assets -30 completed by 90 x 1/3.
  putIncome(8, 20233, 90);
  putBalance(8, 20233, -30, 10);
  // 9: a record too short for its profit counts as missing.
  putIncome(9, 20232, 10, 100);
  putBalance(9, 20232, 100, 10);

  const struct {
    int32_t stock;
    int32_t quarter;
    Expected expected;
  } cases[] = {
      {1, 20232, {true, 0, 20232, 11, 9.4f}},
      {2, 20234, {true, 0, 20234, 20, 12}},
      {3, 20233, {true, 0, 20233, 12000.0f / 630, 20}},
      {4, 20232, {true, 1, 20231, 8000.0f / 260, 40}},
      {5, 20234, {true, 0, 20234, 2e8f, -100}},
      {6, 20232, {false, 2, 9, -7, -7}},
      {7, 20232, {false, 3, 9, -7, -7}},
      {8, 20233, {false, 2, 9, -7, -7}},
      {9, 20232, {false, 3, 9, -7, -7}},
      {1, 20235, {false, 3, 9, -7, -7}},  // not a quarter
  };
  for (const auto& c : cases) {
    TFinanceFigures figures = unwritten();
    const bool usable = GetFinanceROEAndWIR(cache->get(), c.stock, c.quarter, figures);
    expectFigures(figures, usable, c.expected, ("stock " + std::to_string(c.stock)).c_str());
    EXPECT_EQ(figures.PB, -7);
    EXPECT_EQ(figures.PE, -7);
  }
}

// The module registers every report pack when it loads a cache, so only a
// missing cache lacks them.
TEST_F(FinanceFigures, WithoutACache) {
  TFinanceFigures figures = unwritten();
  EXPECT_FALSE(GetFinanceROEAndWIR(nullptr, 1, 20232, figures));
  EXPECT_EQ(figures.State, 4);
  figures = unwritten();
  EXPECT_FALSE(GetFinancePBROE(nullptr, 1, 20230815, quotes->get(), figures, 10));
  EXPECT_EQ(figures.State, 4);
  EXPECT_EQ(figures.ROE, -7);
}

TEST_F(FinanceFigures, ValuationOnATradeDate) {
  putIncome(21, 20232, 60);
  putIncome(21, 20224, 100);
  putBalance(21, 20232, 1000, 500, {100, 50, 25, 25});
  putIncome(23, 20233, 90);
  putBalance(23, 20233, 600, 10);
  // Profit 50 and -100 the year before: no annual profit to divide by.
  putIncome(24, 20232, 50);
  putIncome(24, 20224, -100);
  putBalance(24, 20232, 1000, 10);

  TFinanceFigures figures = unwritten();
  // In the third quarter the half-year report is the one wanted.
  EXPECT_TRUE(GetFinancePBROE(cache->get(), 21, 20230815, quotes->get(), figures, 10));
  expectFigures(figures, true, {true, 0, 20232, 11, 9.4f}, "stock 21");
  EXPECT_FLOAT_EQ(figures.PB, 5000.0f / 1000);  // no share capital recorded: the report's shares
  EXPECT_FLOAT_EQ(figures.PE, 5000.0f / 110);

  figures = unwritten();
  EXPECT_TRUE(GetFinancePBROE(cache->get(), 23, 20231020, quotes->get(), figures, 10));
  expectFigures(figures, true, {true, 0, 20233, 12000.0f / 630, 20}, "stock 23");
  EXPECT_FLOAT_EQ(figures.PB, 100.0f / 630);
  EXPECT_FLOAT_EQ(figures.PE, 100.0f / 120);

  figures = unwritten();
  EXPECT_FALSE(GetFinancePBROE(cache->get(), 24, 20230815, quotes->get(), figures, 10));
  EXPECT_EQ(figures.State, 2);
  EXPECT_EQ(figures.PE, -7);
  figures = unwritten();
  EXPECT_TRUE(GetFinanceROEAndWIR(cache->get(), 24, 20232, figures));  // its ROE needs no annual profit
  EXPECT_EQ(figures.ROE, 0);

  figures = unwritten();
  EXPECT_FALSE(GetFinancePBROE(cache->get(), 21, 20231315, quotes->get(), figures, 10));  // no such month
  EXPECT_EQ(figures.State, 3);
}

}  // namespace
