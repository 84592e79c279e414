// qx2tools.qx5 loaded as the host loads it, over a host whose quote module is
// a stand-in: its entry and identity, the factory behind the entry, the
// main-form hook, the settings and query objects, and a missing quote module.
#include "platform/os/module.h"
#include "qx2base/interfaces/qxhost50PlainInterface.h"
#include "tests/fakes/tools_fakes.h"
#include "tests/quote/com/quote_host_fakes.h"
#include "tests/fakes/service_fakes.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <string>

namespace {

using quote_com_test::FakeHost;
using quote_com_test::FakeLog;
using quote_com_test::FakeShell;
using qxcom::ComPtr;
using tools_test::FakeStockEnum;
using tools_test::FakeTradeDates;

TVKNQueryInterface Entry() {
  static const TVKNQueryInterface found = [] {
    qxos::Module module = qxos::Module::load(QX_TOOLS_PLUGIN);
    auto address = reinterpret_cast<TVKNQueryInterface>(module.require("VKNQueryInterface"));
    module.release();
    return address;
  }();
  return found;
}

// The entry's answer for iid, which is that interface.
template <class T>
ComPtr<T> Ask(const GUID& iid, HRESULT expected = S_OK) {
  IUnknown* answer = nullptr;
  EXPECT_EQ(Entry()(iid, &answer), expected) << qxcom::formatGuid(iid);
  return ComPtr<T>::attach(static_cast<T*>(answer));
}

std::string ErrorText() {
  auto details = qxcom::takeErrorInfo();
  return details ? qxcom::utf16ToUtf8(details->description) : "";
}

// The plug-in initialised over a host that offers the log, the quote
// module's stock enumerator and trade dates; finalised at the end, which
// drops what the plug-in published.
class ToolsPlugin : public ::testing::Test {
 protected:
  ToolsPlugin() {
    host->offer(IID_IqxLog, log.get());
    host->offer(IID_IStockEnum2, stocks.get());
    host->offer(IID_IQuoteEnum, dates.get());
  }
  void SetUp() override {
    plugin = Ask<Iqx2Plugin3>(IID_Iqx2Plugin3);
    ASSERT_TRUE(plugin);
    ASSERT_EQ(plugin->Initialize(host.get()), S_OK);
  }
  void TearDown() override { EXPECT_EQ(plugin->Finalize(), S_OK); }

  ComPtr<FakeHost> host{new FakeHost};
  ComPtr<FakeLog> log{new FakeLog};
  ComPtr<FakeStockEnum> stocks{new FakeStockEnum({
      {0x01054001, u"1A0001", u"上证指数", u"SZZS", 20240102},
      {0x01010001, u"600000", u"浦发银行", u"PFYH", 20240102},
  })};
  ComPtr<FakeTradeDates> dates{new FakeTradeDates({20240102, 20240103})};
  ComPtr<Iqx2Plugin3> plugin;
};

TEST(ToolsPluginFile, ExportsOnlyItsEntry) {
  std::FILE* pipe = ::popen((std::string("nm -D --defined-only ") + QX_TOOLS_PLUGIN).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) symbols += line;
  ASSERT_EQ(::pclose(pipe), 0);
  EXPECT_TRUE(symbols.ends_with(" T VKNQueryInterface\n") && symbols.find('\n') == symbols.size() - 1) << symbols;
}

TEST_F(ToolsPlugin, AnswersTheHostAsAPluginWithItsIdentifier) {
  Ask<Iqx2Plugin2>(IID_Iqx2Plugin2, E_NOINTERFACE);
  const char* text = nullptr;
  EXPECT_EQ(plugin->GetPluginID(&text), S_OK);
  EXPECT_STREQ(text, "{BCAE3109-6679-4538-8A03-8FDF2C160F15}");
  EXPECT_EQ(plugin->GetPluginCaption(&text), S_OK);
  EXPECT_STREQ(text, "通用工具");
  for (const GUID* other : {&IID_IqxLog, &IID_IStockEnum2, &IID_Iqxshell}) {
    IUnknown* untouched = nullptr;
    EXPECT_EQ(Entry()(*other, &untouched), E_NOINTERFACE) << qxcom::formatGuid(*other);
  }
}

TEST_F(ToolsPlugin, AListAskedForFirstMakesTheOneToolsObject) {
  auto list = Ask<IStkIDs>(IID_IStkIDs);
  ASSERT_TRUE(list);
  int32_t count = 0;
  list->Get_Count(&count);
  EXPECT_EQ(count, 2);

  auto tools = Ask<Iqx2tools>(IID_Iqx2tools), again = Ask<Iqx2tools>(IID_Iqx2tools);
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools.get(), again.get());
  auto list2 = Ask<Iqx2StkIDs>(IID_Iqx2StkIDs);
  ASSERT_TRUE(list2);
  EXPECT_NE(static_cast<IStkIDs*>(list2.get()), list.get());
  EXPECT_EQ(stocks->Prepares, 1) << "loaded once, at the tools object's start";
  EXPECT_EQ(dates->Reads, 1);
}

TEST_F(ToolsPlugin, EveryDateServerRequestGetsANewEmptyServer) {
  auto one = Ask<Iqx2DateServer>(IID_Iqx2DateServer), other = Ask<Iqx2DateServer>(IID_Iqx2DateServer);
  ASSERT_TRUE(one && other);
  EXPECT_NE(one.get(), other.get());
  int32_t count = -1, page = 0, cursor = -1;
  VARIANT_BOOL empty = VARIANT_FALSE;
  one->Get_DateCount(&count);
  one->Get_PageSize(&page);
  one->Get_Cursor(&cursor);
  one->Get_IsEmpty(&empty);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(empty, VARIANT_TRUE);
  EXPECT_EQ(dates->Reads, 0) << "an empty server reads no trade dates";
}

TEST_F(ToolsPlugin, MainFormCreatedRaisesTheReadyLevelWhenThereIsAMainWindow) {
  EXPECT_EQ(plugin->MainFormCreated(), S_OK) << "no main window: nothing to do";
  ComPtr<FakeShell> shell(new FakeShell);
  host->offer(IID_Iqxshell, shell.get());
  EXPECT_EQ(plugin->MainFormCreated(), S_OK);
  EXPECT_EQ(shell->Levels, std::vector<int32_t>{305});
  shell->Answer = E_ACCESSDENIED;
  EXPECT_EQ(plugin->MainFormCreated(), E_ACCESSDENIED);
}

TEST_F(ToolsPlugin, OneSettingsFactoryKeepsTheCurrentUsersFile) {
  const QTemporaryDir folder(QDir::currentPath() + "/plugin-settings-XXXXXX");
  host->Values["INIPATH"] = folder.path().toStdString() + "/";
  const ComPtr<qxpublic_test::FakeCurrentUser> user(new qxpublic_test::FakeCurrentUser);
  user->UserID = u"ZHANGSAN";
  host->offer(IID_Iqx2CurrentUser, user.get());
  auto settings = Ask<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory);
  ASSERT_TRUE(settings);
  EXPECT_EQ(Ask<Iqx2UserInfoFactory>(IID_Iqx2UserInfoFactory).get(), settings.get());
  settings->GetUserInfo("Kline")->WriteString("Period", "day");
  QFile file(folder.path() + "/ZHANGSAN/Main.QXConfig");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("\"Period\""));
}

TEST_F(ToolsPlugin, EveryQueryObjectRequestGetsANewOne) {
  auto tool = Ask<IvknQueryTool>(IID_IvknQueryTool);
  ASSERT_TRUE(tool);
  EXPECT_NE(Ask<IvknQueryTool>(IID_IvknQueryTool).get(), tool.get());
  VARIANT_BOOL enabled = VARIANT_FALSE;
  tool->Get_Enabled(&enabled);
  EXPECT_EQ(enabled, VARIANT_TRUE);

  // The stock processor reads the stock table through the tools object.
  auto stocks = Ask<Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor);
  ASSERT_TRUE(stocks);
  VARIANT_BOOL changed = VARIANT_FALSE;
  ASSERT_EQ(stocks->Query(qxcom::WideString(u"pf").get(), &changed), S_OK);
  int32_t id = 0;
  EXPECT_EQ(stocks->GetItemStockID(0, &id), S_OK);
  EXPECT_EQ(id, 0x01010001);

  auto dates = Ask<Iqx2DateQueryProcessor>(IID_Iqx2DateQueryProcessor);
  ASSERT_TRUE(dates);
  qxcom::WideString caption;
  dates->GetCaption(caption.put());
  EXPECT_EQ(caption.view(), u"切换日期");

  auto standard = Ask<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool);
  ASSERT_TRUE(standard);
  int32_t none = 0;
  standard->Get_SelectedStockID(&none);
  EXPECT_EQ(none, -1);
  ComPtr<IvknQueryTool> common;
  EXPECT_EQ(standard->QueryInterface(IID_IvknQueryTool, reinterpret_cast<void**>(common.put())), S_OK);
}

// The stock ids a query object finds for a text.
std::vector<int32_t> Found(Iqx2StockQueryProcessor& Processor, const char16_t* Text) {
  VARIANT_BOOL changed = VARIANT_FALSE;
  EXPECT_EQ(Processor.Query(qxcom::WideString(Text).get(), &changed), S_OK);
  int32_t count = 0;
  EXPECT_EQ(Processor.GetCount(&count), S_OK);
  std::vector<int32_t> ids(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(Processor.GetItemStockID(i, &ids[i]), S_OK);
  return ids;
}

// The stock chosen by Enter in the tool shown with Text; -1 when its first
// answer is no stock, or it has none.
int32_t StockChosen(Iqx2StandardQueryTool& Tool, const char16_t* Text) {
  EXPECT_EQ(Tool.Set_QueryText(qxcom::WideString(Text).get()), S_OK);
  QTimer::singleShot(0, [] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window->isVisible() && window->windowTitle().startsWith(u'【')) {
        QTest::keyClick(window, Qt::Key_Return);
        if (window->isVisible()) QTest::keyClick(window, Qt::Key_Escape);
      }
  });
  EXPECT_EQ(Tool.Set_Visible(VARIANT_TRUE), S_OK);
  int32_t id = 0;
  EXPECT_EQ(Tool.Get_SelectedStockID(&id), S_OK);
  return id;
}

// A window keeps its query tool (the main window its own for the whole
// session): made before the first download, over an empty store, it finds
// the stocks the download brought once the download has reloaded the table.
// An unchanged table is not loaded again for a query.
TEST_F(ToolsPlugin, QueryObjectsFindTheStocksTheTableHoldsNow) {
  const std::vector<tools_test::StockRow> listed = stocks->Rows;
  stocks->Rows.clear();
  auto standard = Ask<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool);
  auto processor = Ask<Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor);
  ASSERT_TRUE(standard && processor);
  EXPECT_EQ(StockChosen(*standard, u"600000"), -1);
  EXPECT_TRUE(Found(*processor, u"600000").empty());

  stocks->Rows = listed;
  auto tools = Ask<Iqx2tools>(IID_Iqx2tools);
  ASSERT_EQ(tools->RefreshStockTable(VARIANT_TRUE), S_OK);  // as the download does
  EXPECT_EQ(StockChosen(*standard, u"600000"), 0x01010001);
  EXPECT_EQ(Found(*processor, u"600000"), std::vector<int32_t>{0x01010001});

  stocks->Rows.push_back({0x01010007, u"600006", u"东风汽车", u"DFQC", 20240103});
  ASSERT_EQ(tools->RefreshStockTable(VARIANT_TRUE), S_OK);
  const int prepares = stocks->Prepares;
  EXPECT_EQ(StockChosen(*standard, u"600006"), 0x01010007);
  EXPECT_EQ(Found(*processor, u"60000"), (std::vector<int32_t>{0x01010001, 0x01010007}));
  EXPECT_EQ(stocks->Prepares, prepares);
}

// A window may keep its query objects beyond the plug-in object (finalised
// and let go before the window closes): a key typed then finds no stock.
TEST(ToolsPluginGone, QueryObjectsKeptBeyondThePluginObjectFindNoStock) {
  const ComPtr<FakeHost> host(new FakeHost);
  const ComPtr<FakeStockEnum> stocks(new FakeStockEnum({{0x01010001, u"600000", u"浦发银行", u"PFYH", 20240102}}));
  const ComPtr<FakeTradeDates> dates(new FakeTradeDates({20240102}));
  host->offer(IID_IStockEnum2, stocks.get());
  host->offer(IID_IQuoteEnum, dates.get());
  auto plugin = Ask<Iqx2Plugin3>(IID_Iqx2Plugin3);
  ASSERT_EQ(plugin->Initialize(host.get()), S_OK);
  auto processor = Ask<Iqx2StockQueryProcessor>(IID_Iqx2StockQueryProcessor);
  auto standard = Ask<Iqx2StandardQueryTool>(IID_Iqx2StandardQueryTool);
  ASSERT_TRUE(processor && standard);
  EXPECT_EQ(Found(*processor, u"600000"), std::vector<int32_t>{0x01010001});

  EXPECT_EQ(plugin->Finalize(), S_OK);
  plugin.reset();  // the last reference: the plug-in object goes
  EXPECT_TRUE(Found(*processor, u"600000").empty());
  EXPECT_EQ(StockChosen(*standard, u"600000"), -1);
}

TEST_F(ToolsPlugin, WithoutTheQuoteModuleTheToolsObjectNamesWhatIsMissing) {
  host->Services.clear();
  Ask<Iqx2tools>(IID_Iqx2tools, E_UNEXPECTED);
  EXPECT_EQ(ErrorText(), "青霄组件错误：{E352E848-AA46-499A-8E6F-097CE4538505}");
  Ask<IStkIDs>(IID_IStkIDs, E_UNEXPECTED);
  EXPECT_EQ(ErrorText(), "青霄组件错误：{6C89AF28-DD45-4DC1-A67F-37C7BF2EFC87}");

  // Once the quote module answers, the next request loads.
  host->offer(IID_IStockEnum2, stocks.get());
  host->offer(IID_IQuoteEnum, dates.get());
  auto list = Ask<IStkIDs>(IID_IStkIDs);
  ASSERT_TRUE(list);
  int32_t count = 0;
  list->Get_Count(&count);
  EXPECT_EQ(count, 2);
}

}  // namespace
