// The data download manager over the real quote module and services plug-in,
// bound by the host's plug-in manager, filling an empty store from the
// stand-in service (real glacier2router on loopback) serving the demo
// market: a cancelled run keeps what it fetched, a full run brings every
// kind, and a second run finds nothing left to fetch. A service that dies
// behind its router is a lost connection (a suite in a process of its own:
// the quote module keeps the router of its first login).
#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "plugins/shell/dlg_UpdateData.h"
#include "plugins/shell/un_UpdateItemFetch.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/plugins/shell/shell_host.h"
#include "tests/fakes/store_host.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <map>

namespace {

using qxcom::ComPtr;
using qxcom::WideString;

class DownloadFromService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qxui::setupApplicationFonts(*qApp);
    host = new tools_test::StoreHost("demo", std::filesystem::path(QX_TOOLS_PLUGIN).parent_path(), QX_MARKETGEN, false);
    PluginInitData() = {};
    IUnknown* answer = nullptr;
    ASSERT_EQ(VKNQueryInterface(IID_Iqx2Plugin2, &answer), S_OK);
    plugin = new ComPtr<Iqx2Plugin2>(ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer)));
    ASSERT_EQ((*plugin)->Initialize(static_cast<Iqx2AppContext*>(host->Manager.get())), S_OK);
    ASSERT_EQ(
        host->Ask<Iqx2CurrentUser>(IID_Iqx2CurrentUser)->SetUser(WideString(u"demo").get(), WideString(u"pw").get()),
        S_OK);
  }
  static void TearDownTestSuite() {
    (*plugin)->Finalize();
    delete plugin;
    delete host;
  }

  DownloadFromService() {
    dialog.ShowMessage = [this](const QString& Text, unsigned) {
      messages << Text;
      return qxui::IDOK;
    };
    dialog.RunIndexCalculation = [this] { ++calculations; };
    dialog.CloseWhenDone->setChecked(false);
  }

  void Settle() {
    qxui::waitWhilePumping([this] { return !dialog.Running(); });
  }
  TqxUpdateItem& Kind(const char* Key) {
    for (const auto& item : dialog.Items())
      if (item->Key == Key) return *item;
    throw std::runtime_error(Key);
  }
  QStringList States() {
    QCoreApplication::processEvents();
    QStringList states;
    for (const auto& item : dialog.Items()) states << item->Node->text(1);
    return states;
  }
  // The chunks of a kind the service has and the store lacks.
  static std::size_t Due(const char* Key) {
    ComPtr<ICommonSession> session;
    EXPECT_EQ(host->Ask<Iqx2CurrentUser>(IID_Iqx2CurrentUser)->Get_Session(session.put()), S_OK);
    if (!session) return 0;
    const ComPtr<IChunkClient> client = ChunkClientOf(*session, Key);
    VARIANT due{};
    EXPECT_EQ(client->Get_DueChunks(&due), S_OK);
    return TakeIdList(due).size();
  }
  // Runs Step every few milliseconds while the queue runs.
  void WhileRunning(std::function<void()> Step) {
    auto* poll = new QTimer(&dialog);
    QObject::connect(poll, &QTimer::timeout, poll, Step);
    poll->start(20);
  }

  static inline tools_test::StoreHost* host;
  static inline ComPtr<Iqx2Plugin2>* plugin;
  TdlgUpdateData dialog{ShellCalcSite()};
  QStringList messages;
  int calculations = 0;
};

TEST_F(DownloadFromService, CancelKeepsTheFetchedThenEveryKindComesThenNothingIsLeft) {
  dialog.show();
  TqxUpdateItem& quotes = Kind("stockquote");

  // Cancelled after a few dates: what came is in the store, the rest is due.
  QString cancelledAt;
  WhileRunning([&] {
    const QString state = quotes.Node->text(1);
    if (cancelledAt.isEmpty() && state.startsWith(u"正在更新：2021"_qs) && state > u"正在更新：20210120"_qs) {
      cancelledAt = state;
      dialog.CancelItem(quotes, true);
    }
  });
  dialog.EnqueueItem(quotes, true);
  Settle();
  ASSERT_FALSE(cancelledAt.isEmpty());
  EXPECT_EQ(States()[1], u"已经取消"_qs);
  const std::size_t left = Due("stockquote");
  EXPECT_GT(left, 600u);
  EXPECT_LT(left, 745u);
  EXPECT_EQ(calculations, 1);
  qDeleteAll(dialog.findChildren<QTimer*>());

  // Everything: each kind ends done, and the running window shows its rows.
  bool shot = false;
  QStringList running;
  WhileRunning([&] {
    const QString state = Kind("fundnetvalue").Node->text(1);
    if (!shot && state.startsWith(u"正在更新：2021"_qs) && state >= u"正在更新：20210601"_qs) {
      shot = true;
      running = States();
      qxshelltest::SaveShot(dialog, "update_data_running.png");
    }
  });
  QTest::mouseClick(dialog.DownloadAllButton, Qt::LeftButton);
  Settle();
  EXPECT_EQ(States(), QStringList(5, u"更新完成"_qs)) << messages.join(u" | "_qs).toStdString();
  qxshelltest::SaveShot(dialog, "update_data_done.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(running[0], u"更新完成"_qs);
  EXPECT_EQ(running[1], u"更新完成"_qs);
  EXPECT_TRUE(running[3].startsWith(u"正在更新：2021"_qs));
  EXPECT_EQ(calculations, 2);
  for (const char* key : {"homework", "stockquote", "fundnetvalue", "fundquarterstock"}) EXPECT_EQ(Due(key), 0u) << key;
  VARIANT stocks{};
  ASSERT_EQ(host->Ask<IQuoteEnum2>(IID_IQuoteEnum2)->Get_StockIDList(&stocks), S_OK);
  EXPECT_GE(TakeIdList(stocks).size(), 300u);  // the demo market's stocks and its indices

  // Again: nothing is fetched, so no calculation follows.
  qDeleteAll(dialog.findChildren<QTimer*>());
  QTest::mouseClick(dialog.DownloadAllButton, Qt::LeftButton);
  Settle();
  EXPECT_EQ(States(), QStringList(5, u"更新完成"_qs));
  EXPECT_EQ(calculations, 2);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u" | "_qs).toStdString();
}

// The quote service dies while the day quotes come, its router staying up:
// the kind it cut off and every kind after it say the connection was lost
// (the router refusing the next logins is no wrong password).
class ServiceDiesDuringDownload : public DownloadFromService {};

TEST_F(ServiceDiesDuringDownload, TheCutKindAndTheKindsAfterItSayTheConnectionWasLost) {
  dialog.show();
  TqxUpdateItem& quotes = Kind("stockquote");
  WhileRunning([&] {
    if (quotes.Node->text(1).startsWith(u"正在更新："_qs)) host->Service->killService();
  });
  QTest::mouseClick(dialog.DownloadAllButton, Qt::LeftButton);
  Settle();
  const QString lost = u"更新失败，错误信息：网络连接中断"_qs;
  EXPECT_EQ(States(), (QStringList{u"更新完成"_qs, lost, lost, lost, lost}));
  // Each state is whole in its column, and is the row's tip as well.
  const int margins = 2 * (dialog.List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, dialog.List) + 1);
  for (const auto& item : dialog.Items()) {
    EXPECT_EQ(item->Node->toolTip(1), item->Node->text(1)) << item->Key;
    EXPECT_LE(dialog.List->fontMetrics().horizontalAdvance(item->Node->text(1)) + margins, dialog.List->columnWidth(1))
        << item->Key;
  }
  EXPECT_EQ(calculations, 0);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(u" | "_qs).toStdString();
  qxshelltest::SaveShot(dialog, "update_data_service_lost.png");
}

}  // namespace
