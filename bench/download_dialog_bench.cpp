// Day quotes of a generated market from the stand-in service (real
// glacier2router, loopback) into an empty store through the data download
// manager "数据接收", as the user runs it: the "行情数据" kind with its base
// data, one request per trade date, a write-back after every 50 dates, the
// row repainted as it goes. The reference is bench_download (the day-quote
// client alone, one write-back at the end) over the same market folder:
// run it first, it generates the market beside the programs.
//
// QX_BENCH_MARKET=tiny|demo|full (default full). Prints the dialog's time;
// the ratio to bench_download's client time is worked out from both outputs.
#include "platform/ui/fonts.h"
#include "plugins/shell/dlg_UpdateData.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/fakes/store_host.h"

#include <QApplication>
#include <QCheckBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  qxui::setupApplicationFonts(app);
  const char* sizeSetting = std::getenv("QX_BENCH_MARKET");
  const std::string size = sizeSetting && *sizeSetting ? sizeSetting : "full";
  const fs::path market = fs::path(QCoreApplication::applicationDirPath().toStdString()) / ("bench-market-" + size);
  if (!fs::exists(market / "tradedates.bin")) {
    std::fprintf(stderr, "no market in %s: run bench_download first\n", market.c_str());
    return 1;
  }

  tools_test::StoreHost host(tools_test::GeneratedMarket{market}, fs::path(QX_TOOLS_PLUGIN).parent_path(), false);
  PluginInitData() = {};
  IUnknown* answer = nullptr;
  if (VKNQueryInterface(IID_Iqx2Plugin2, &answer) != S_OK) return 1;
  const auto plugin = qxcom::ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer));
  qxcom::check(plugin->Initialize(static_cast<Iqx2AppContext*>(host.Manager.get())));
  qxcom::check(host.Ask<Iqx2CurrentUser>(IID_Iqx2CurrentUser)
                   ->SetUser(qxcom::WideString(u"demo").get(), qxcom::WideString(u"pw").get()));

  double seconds = 0;
  QString outcome;
  {
    TdlgUpdateData dialog(ShellCalcSite());
    dialog.RunIndexCalculation = [] {};
    dialog.CloseWhenDone->setChecked(false);
    dialog.show();
    TqxUpdateItem& quotes = *dialog.Items()[1];
    const auto start = std::chrono::steady_clock::now();
    dialog.EnqueueItem(quotes, false);
    qxui::waitWhilePumping([&] { return !dialog.Running(); });
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome = quotes.StatusText();
  }
  plugin->Finalize();
  std::printf("market %s, %llu trade dates\n", size.c_str(),
              static_cast<unsigned long long>(fs::file_size(market / "tradedates.bin") / 4));
  std::printf("dialog \"行情数据\": %.1f s (%s)\n", seconds, outcome.toUtf8().constData());
  return 0;
}
