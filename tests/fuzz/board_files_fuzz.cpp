// Board files in their three formats (plain text, "SHHQ"/"SZHQ" lines and EBK
// lines) read by each format's handler over the stock table of the tiny demo
// market that the seeds come from. The stocks a file gives, written by the
// same handler and read again, are the same stocks in the same order, less
// those the format cannot hold.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/codec.h"
#include "plugins/sector/un_StocksIOFile.h"
#include "plugins/sector/un_StocksImpl.h"
#include "qxPublic/un_qx2PluginMain.h"
#include "testbed/marketgen/Market.h"
#include "tests/fakes/fake_app_context.h"
#include "tests/fakes/tools_fakes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

using qxcom::ComPtr;

// The demo market's stock list as the services plug-in's stock table.
ComPtr<IStkIDs> demoStockTable() {
  std::vector<tools_test::StockRow> rows;
  for (const auto& stock : Testbed::Market(Testbed::marketSize("tiny"), 5).stockList())
    rows.push_back({stock.id, qxcom::utf8ToUtf16(stock.code), qxcom::gbkToUtf16(stock.name),
                    qxcom::utf8ToUtf16(stock.pinyin), stock.listingDate});
  ComPtr<tools_test::FakeStockEnum> source(new tools_test::FakeStockEnum(rows));
  return ComPtr<IStkIDs>(new TStkIDsImpl2(std::make_shared<const TInternalStockEnum>(*source)));
}

// This program bound as the board plug-in over a host that offers the table.
struct BoundPlugin {
  BoundPlugin() {
    host->Offer(IID_IStkIDs, table.get());
    ComPtr<IUnknown> answer;
    VKNQueryInterface(IID_Iqx2Plugin2, answer.put());
    plugin = ComPtr<Iqx2Plugin2>::attach(static_cast<Iqx2Plugin2*>(answer.detach()));
    plugin->Initialize(host.get());
  }

  ComPtr<IStkIDs> table = demoStockTable();
  ComPtr<qxfake::TFakeAppContext> host{new qxfake::TFakeAppContext};
  ComPtr<Iqx2Plugin2> plugin;
};

ComPtr<TStocksIOFile> handler(int kind, const std::string& path) {
  ComPtr<TStocksIOFile> made(kind == 0   ? static_cast<TStocksIOFile*>(new TStocksIOFileText)
                             : kind == 1 ? static_cast<TStocksIOFile*>(new TStocksIOFileJSY)
                                         : static_cast<TStocksIOFile*>(new TStocksIOFileTDX));
  made->FileName = QString::fromStdString(path);
  return made;
}

TIntArray imported(TStocksIOFile& handler) {
  ComPtr<Iqx2StockIDArray> result;
  qxfuzz::require(handler.Import(result.put()) == S_OK, "a board file is read without an error");
  return result ? StockIDsOf(result.get()) : TIntArray{};
}

// The stocks of the list that a format writes: every one for plain text,
// those of Shanghai and Shenzhen for the others.
TIntArray writable(int kind, const TIntArray& stocks, IStkIDs& table) {
  TIntArray kept;
  for (const int32_t id : stocks) {
    int32_t row = -1, market = -1;
    VARIANT_BOOL found = VARIANT_FALSE;
    table.IndexOfID(id, &row, &found);
    table.Get_Market(row, &market);
    if (kind == 0 || market == 0 || market == 1) kept.push_back(id);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const BoundPlugin bound;
  const qxfuzz::FuzzFile file(data, size, ".txt");
  const std::string written = file.path() + ".written";
  for (int kind = 0; kind < 3; ++kind) {
    const TIntArray stocks = imported(*handler(kind, file.path()));
    if (stocks.empty()) continue;
    const ComPtr<Iqx2StockIDArray> list(new Tqx2StocksImpl(stocks));
    int32_t count = -1;
    qxfuzz::require(handler(kind, written)->Export(list.get(), &count) == S_OK, "the stocks read are written");
    const TIntArray kept = writable(kind, stocks, *bound.table);
    qxfuzz::require(count == int32_t(kept.size()), "a line is written for every stock the format holds");
    qxfuzz::require(imported(*handler(kind, written)) == kept, "the stocks written read back in their order");
  }
  std::error_code ignored;
  std::filesystem::remove(written, ignored);
  return 0;
}
