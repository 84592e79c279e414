// The chart plug-in's registration as the host and the main window use it:
// its entry and identity, its menu entries in a real main-menu root, its
// command words through the real command-line processor manager opening
// its windows, and its frame factories.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <QApplication>
#include <QMenuBar>

#include "platform/ui/image_list.h"
#include "plugins/chart/frm_KLine.h"
#include "plugins/chart/un_KlineWindowHost.h"
#include "plugins/chart/un_StockMarket.h"
#include "plugins/shell/un_qx2CmdLineProcessorManager.h"
#include "plugins/shell/un_qxshellBarLinks.h"
#include "plugins/shell/un_qxshelldxBar.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qx2base/objects/un_qx2URLProcessor.h"
#include "tests/fakes/thread_tasks.h"
#include "tests/plugins/chart/browser_host.h"
#include "tests/plugins/shell/menu_shell.h"
#include "tests/quote/vantix/io/cache_test_support.h"

namespace {

using namespace chart_test;
using qxcom::ComPtr;
using qxcom::WideString;

constexpr int32_t kA = 0x1010001, kB = 0x1010002;

using TestShell = qxtest::MenuShell;

// Keeps the processors it is given.
class RecordingManager final : public TDispatchedObject<RecordingManager, Iqx2CmdLineProcessorManager> {
 public:
  static constexpr qxcom::InterfaceEntry<RecordingManager> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingManager, Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager)};
  std::vector<ComPtr<Iqx2CmdLineProcessor>> Processors;
  HRESULT AddProcessor(Iqx2CmdLineProcessor* Processor) override {
    Processors.emplace_back(Processor);
    return S_OK;
  }
  HRESULT RemoveProcessor(Iqx2CmdLineProcessor*) override { return E_NOTIMPL; }
  HRESULT ProcessCmdLine(BSTR) override { return E_NOTIMPL; }
};

std::string text(BSTR value) { return WideString::attach(value).toUtf8(); }

std::string captionOf(IqxFrame* frame) {
  BSTR caption = nullptr;
  frame->Get_Caption(&caption);
  return text(caption);
}

// No quote module here: the windows open and say what they miss.
class ChartPlugin : public ::testing::Test {
 protected:
  ChartPlugin() {
    GetResourceDialog();
    host->AnswerWith<Iqxshell>(IID_Iqxshell, shell);
    host->AnswerWith<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager, manager);
  }
  ~ChartPlugin() override {
    // The pages go as the main window lets them go.
    for (const auto& frame : shell->Manager->Added) {
      intptr_t control = 0;
      frame->Get_DControl(&control);
      if (auto* page = dynamic_cast<TfrmQXBase*>(reinterpret_cast<QWidget*>(control))) page->BeforeDestruction();
    }
    shell->Manager->Added.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::vector<std::string> addedCaptions() const {
    std::vector<std::string> captions;
    for (const auto& frame : shell->Manager->Added) captions.push_back(captionOf(frame.get()));
    return captions;
  }

  ComPtr<TestHost> host{new TestHost};
  ComPtr<TestShell> shell{new TestShell};
  ComPtr<Tqx2CmdLineProcessorManager> manager{new Tqx2CmdLineProcessorManager};
  PluginBinding binding{host.get()};
};

TEST_F(ChartPlugin, IdentityAndFactories) {
  const char* id = nullptr;
  const char* caption = nullptr;
  PluginMain->GetPluginID(&id);
  PluginMain->GetPluginCaption(&caption);
  EXPECT_STREQ(id, "{B0D5EF39-67A1-4D92-BEAD-8EB505FF7407}");
  EXPECT_STREQ(caption, "行情分析");

  // Each lookup a new factory with its own queue.
  const auto first = PluginMain->QueryService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory);
  const auto second = PluginMain->QueryService<Iqx2KlineFrameFactory>(IID_Iqx2KlineFrameFactory);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(PluginMain->QueryService<Iqx2MarketBrowserFactory>(IID_Iqx2MarketBrowserFactory));
  EXPECT_FALSE(PluginMain->QueryService<Iqx2BrowseForBoard>(IID_Iqx2BrowseForBoard));
}

TEST_F(ChartPlugin, MenuEntriesJoinAnExistingAfterHoursMenu) {
  ComPtr<Iqx2SubMenuItem> existing;
  ASSERT_EQ(shell->Root->AddSubMenu(nullptr, existing.put()), S_OK);
  existing->Set_Caption(WideString(u"盘后分析").get());
  qxchartMainFormCreated();

  int32_t rootCount = 0, afterHours = 0;
  shell->Root->Get_Count(&rootCount);
  std::map<std::string, std::pair<int32_t, int32_t>> rootItems;  // caption -> order, image
  for (int32_t i = 0; i < rootCount; ++i) {
    ComPtr<Iqx2MenuItem> item;
    shell->Root->Get_Items(i, item.put());
    BSTR caption = nullptr;
    item->Get_Caption(&caption);
    const std::string name = text(caption);
    afterHours += name == "盘后分析";
    int32_t order = 0, image = 0;
    item->Get_Order(&order);
    item->Get_ImageIndex(&image);
    rootItems[name] = {order, image};
  }
  EXPECT_EQ(afterHours, 1) << "no second submenu";
  ASSERT_TRUE(rootItems.count("大盘分析"));
  EXPECT_EQ(rootItems["大盘分析"], std::make_pair(4, 26));
  ASSERT_TRUE(rootItems.count("机构看盘"));
  EXPECT_EQ(rootItems["机构看盘"].first, 2);

  int32_t count = 0;
  existing->Get_Count(&count);
  std::vector<std::pair<std::string, int32_t>> items;
  for (int32_t i = 0; i < count; ++i) {
    ComPtr<Iqx2MenuItem> item;
    existing->Get_Items(i, item.put());
    BSTR caption = nullptr;
    int32_t order = 0;
    item->Get_Caption(&caption);
    item->Get_Order(&order);
    items.emplace_back(text(caption), order);
  }
  EXPECT_EQ(items, (std::vector<std::pair<std::string, int32_t>>{{"图线分析", 0}, {"行情浏览", 1}}));
  EXPECT_EQ(shell->ReadyLevels, std::vector<int32_t>{303});

  // A menu click opens a window; twice, two windows.
  ComPtr<Iqx2MenuItem> browse;
  existing->FindByCaption(WideString(u"行情浏览").get(), browse.put());
  ComPtr<Iqx2MenuAction> action;
  browse->Get_Action(action.put());
  action->DoClick(browse.get());
  action->DoClick(browse.get());
  EXPECT_EQ(addedCaptions(), (std::vector<std::string>{"行情浏览", "行情浏览"}));
}

// Every command word through the main window's command-line manager opens
// its window.
TEST_F(ChartPlugin, CommandWordsOpenTheirWindows) {
  qxchartMainFormCreated();
  struct Case {
    const char16_t* word;
    const char* caption;
  };
  const Case cases[] = {{u"hqll", "行情浏览"},     {u"marketbrowser", "行情浏览"},
                        {u"行情浏览", "行情浏览"}, {u"txfx", "图线分析"},
                        {u"kline", "图线分析"},    {u"图线分析", "图线分析"},
                        {u"dpfx", "大盘分析"},     {u"Analysis", "大盘分析"},
                        {u"大盘分析", "大盘分析"}, {u"jgkp", "机构看盘"},
                        {u"机构看盘", "机构看盘"}, {u"10", "行情浏览"},
                        {u"9", "大盘分析"},        {u"8", "图线分析"},
                        {u"3", "机构看盘"}};
  for (const Case& c : cases) {
    const std::size_t before = shell->Manager->Added.size();
    EXPECT_EQ(manager->ProcessCmdLine(WideString(c.word).get()), S_OK);
    ASSERT_EQ(shell->Manager->Added.size(), before + 1) << qxcom::utf16ToUtf8(c.word);
    EXPECT_EQ(captionOf(shell->Manager->Added.back().get()).substr(0, std::strlen(c.caption)), c.caption)
        << qxcom::utf16ToUtf8(c.word);
  }
  for (const char16_t* other : {u"7", u"abc", u"4"}) {
    const std::size_t before = shell->Manager->Added.size();
    manager->ProcessCmdLine(WideString(other).get());
    EXPECT_EQ(shell->Manager->Added.size(), before) << qxcom::utf16ToUtf8(other);
  }
}

TEST_F(ChartPlugin, EveryProcessorTakesTheNumericCommands) {
  ComPtr<RecordingManager> recording(new RecordingManager);
  host->AnswerWith<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager, recording);
  qxchartMainFormCreated();
  ASSERT_EQ(recording->Processors.size(), 4u);
  for (const auto& processor : recording->Processors) {
    for (auto [command, handled] : {std::pair{u"8", true}, {u"7", false}, {u"abc", false}}) {
      VARIANT_BOOL done = VARIANT_FALSE;
      EXPECT_EQ(processor->Onqx2CmdLine(WideString(command).get(), &done), S_OK);
      EXPECT_EQ(done != VARIANT_FALSE, handled) << qxcom::utf16ToUtf8(command);
    }
  }
  EXPECT_EQ(shell->Manager->Added.size(), 4u);
}

TEST_F(ChartPlugin, WithoutAMainWindowNoMenusAndNoReadiness) {
  host->Forget(IID_Iqxshell);
  qxchartMainFormCreated();
  EXPECT_TRUE(shell->ReadyLevels.empty());
  int32_t count = -1;
  shell->Root->Get_Count(&count);
  EXPECT_EQ(count, 0);
}

// The K-line window needs the stock table to place its start stock in its
// browse list: a small store, the quote module and the services plug-in's
// tools object. Last in this program: the windows' quote objects outlive
// the store a little.
class KlineFactoryOverStore : public qxtest::QuoteCacheTest {
 protected:
  KlineFactoryOverStore() {
    GetResourceDialog();
    storeStocks({{kA, 20240102, "a", "600001", "A", 1},
                 {0x1054001, 20240102, "sz", "1A0001", "SZ", 3},
                 {kB, 20240102, "b", "600002", "B", 1}});
    const std::vector<int32_t> dates = {20240102, 20240103, 20240104};
    storeDates(dates);
    std::vector<VKN::Vantix::IO::DayQuote> records;
    for (int32_t id : {kA, kB, 0x1054001})
      for (std::size_t i = 0; i < dates.size(); ++i)
        records.push_back(qxtest::dayQuote(id, dates[i], 10.0f + float(i), i ? dates[i - 1] : 0));
    storeQuotes(records);
    AnswerWithQuoteModule(*host);
    tools = ComPtr<Tqx2toolsImpl>(new Tqx2toolsImpl(site));
    tools->StartLoading();
    host->AnswerWith<Iqx2tools>(IID_Iqx2tools, tools);
    host->Answer(IID_Iqx2DateServer, [] { return ComPtr<IUnknown>(new Tqx2DateServer); });
    host->AnswerWith<Iqxshell>(IID_Iqxshell, shell);
  }

  ComPtr<TestHost> host{new TestHost};
  ToolsSite site{*host};
  ComPtr<Tqx2toolsImpl> tools;
  ComPtr<TestShell> shell{new TestShell};
  PluginBinding binding{host.get()};
};

TEST_F(KlineFactoryOverStore, BrowsesTwoOrMoreQueuedStocks) {
  const auto factory = ComPtr<Tqx2KlineFrameFactoryImpl>(new Tqx2KlineFrameFactoryImpl);
  {
    host->Forget(IID_Iqxshell);
    IqxFrame* frame = reinterpret_cast<IqxFrame*>(1);
    EXPECT_EQ(factory->CreateFrame(20240104, kA, &frame), S_OK);
    EXPECT_EQ(frame, nullptr) << "no main window: no frame";
    host->AnswerWith<Iqxshell>(IID_Iqxshell, shell);
  }
  // The window's browse list, seen through the start stock's place in it.
  const auto browsePosOf = [&](int32_t stock) {
    ComPtr<IqxFrame> frame;
    EXPECT_EQ(factory->CreateFrame(20240104, stock, frame.put()), S_OK);
    if (!frame) return -2;
    frame->DoInitialize();
    intptr_t control = 0;
    frame->Get_DControl(&control);
    auto* window = dynamic_cast<TfrmKLine*>(reinterpret_cast<QWidget*>(control));
    return window ? window->BrowsePos() : -3;
  };
  factory->AddStock(kA);
  EXPECT_EQ(browsePosOf(kA), -1) << "one queued stock: no browse list";
  factory->AddStock(kB);
  factory->AddStock(kA);
  EXPECT_EQ(*factory->QueuedStocks(), (std::vector<int32_t>{kA, kB, kA})) << "duplicates kept";
  EXPECT_EQ(browsePosOf(kB), 1);
  EXPECT_EQ(factory->QueuedStocks()->size(), 3u) << "the queue stays";
  EXPECT_EQ(shell->Manager->Added.size(), 2u);

  // Every quote enumerator of one window reads through one quote cache, made
  // with the first (making a cache reads the lists and the composite index
  // again): the index pane's, and a new one for each load. Here because the
  // store of this fixture can be made once per program.
  // The host is asked on the main thread as each load starts; the load's
  // body takes what was looked up.
  const TKlineWindowServices services = HostKlineServices();
  services.PrepareLoad();
  const auto index = services.IndexSources.NewQuoteEnum();
  const auto window = services.Load.NewQuoteEnum();
  EXPECT_FALSE(services.Load.NewQuoteEnum()) << "one enumerator a load";
  services.PrepareLoad();
  const auto next = services.Load.NewQuoteEnum();
  ASSERT_TRUE(index && window && next);
  EXPECT_NE(window.get(), next.get());
  EXPECT_EQ(index->Get_QuoteCachePtr(), window->Get_QuoteCachePtr());
  EXPECT_EQ(next->Get_QuoteCachePtr(), window->Get_QuoteCachePtr());
  for (const auto& [quotes, id] : {std::pair{window, kA}, std::pair{index, 0x1054001}}) {
    ASSERT_EQ(quotes->PrepareByID(id), S_OK);
    int32_t count = 0, stock = 0, date = 0;
    quotes->Get_Count(&count);
    EXPECT_EQ(count, 3) << std::hex << id;
    quotes->Get_StockIDAt(2, &stock);
    quotes->Get_DateAt(2, &date);
    EXPECT_EQ(stock, id);
    EXPECT_EQ(date, 20240104);
  }

  // A window over these services with its loads on workers: the stock table
  // and the stock's records arrive all the same.
  qxtest::TestThreadTasks threads;
  TKlineWindowServices threaded = HostKlineServices();
  threaded.SubmitTask = [&](Tqx2UITask& task) { return SUCCEEDED(threads.manager().AddTask(&task)); };
  threaded.CancelTask = [&](Tqx2UITask& task) { threads.manager().CancelTask(&task); };
  QStringList hints;
  threaded.Hint = [&](const QString& text, int32_t) { hints << text; };
  TfrmKLine onWorkers(threaded);
  ASSERT_TRUE(threads.Settle());
  ASSERT_TRUE(onWorkers.StockTable());
  onWorkers.SelectStockID(kA);
  ASSERT_NE(nullptr, onWorkers.LoadTask()) << "on a worker";
  ASSERT_TRUE(threads.Settle());
  EXPECT_TRUE(hints.isEmpty()) << hints.join(u' ').toStdString();
  ASSERT_TRUE(onWorkers.State().Quotes);
  int32_t loaded = 0;
  onWorkers.State().Quotes->Get_Count(&loaded);
  EXPECT_EQ(loaded, 3);
  onWorkers.DoDestroy();
}

// The built plug-in exports its entry only and answers with its identity.
TEST(ChartPluginFile, ExportsTheEntryAndItsIdentity) {
  void* module = dlopen(QX_CHART_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto entry = reinterpret_cast<TVKNQueryInterface>(dlsym(module, "VKNQueryInterface"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dlsym(module, "qxchartQueryInterface"), nullptr);
  IUnknown* answer = nullptr;
  ASSERT_EQ(entry(IID_Iqx2Plugin3, &answer), S_OK);
  auto plugin = ComPtr<Iqx2Plugin3>::attach(static_cast<Iqx2Plugin3*>(answer));
  const char* id = nullptr;
  plugin->GetPluginID(&id);
  EXPECT_STREQ(id, "{B0D5EF39-67A1-4D92-BEAD-8EB505FF7407}");
}

}  // namespace
