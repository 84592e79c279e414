// A user's whole update of the local store through the real qxfeed.qx5,
// against the stand-in quote service, as a program of its own so that the
// store's crash test can kill it at any point:
//
//   store_update <qxfeed.qx5> <program folder> <router host:port> <served data folder> update|open
//
// "update": start-up (with the store's repair), login, lists, ex-rights,
// share capital and finance, the day quotes and their write-back, fund net
// values and holdings, the classroom, the COMMON indicator of every stock and
// trade date, a saved board and a saved setting, then shut-down. "open":
// start-up over the store as it is (recovering it) and shut-down. Exit code
// 0 when every step answered success; each failure is printed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tests/quote/com/quote_host_fakes.h"
#include "platform/os/module.h"
#include "quote/model/StockDate.h"
#include "quote/typed/DayFile.h"
#include "quote/typed/StockQuote.h"

namespace {

namespace fs = std::filesystem;
using quote_com_test::FakeHost;
using quote_com_test::FakeLog;
using qxcom::ComPtr;
using qxcom::WideString;

// A sector pack the update saves (the user's own board).
constexpr GUID kBoard = qxcom::makeGuid("{5A0D4C3E-2B1F-4E6D-9C8B-7A6F5E4D3C2B}");
constexpr GUID kBoardSector = qxcom::makeGuid("{5A0D4C3E-2B1F-4E6D-9C8B-7A6F5E4D3C2C}");
constexpr std::int32_t kCompositeIndex = 0x1054001;

struct Failed {
  std::string what;
};

void require(HRESULT result, const std::string& what) {
  if (result != S_OK) throw Failed{what};
}

TVKNQueryInterface entryOf(const std::string& plugin) {
  qxos::Module module = qxos::Module::load(plugin);
  auto address = reinterpret_cast<TVKNQueryInterface>(module.require("VKNQueryInterface"));
  module.release();
  return address;
}

template <class Interface>
ComPtr<Interface> ask(TVKNQueryInterface entry, const GUID& iid, const char* what) {
  IUnknown* answer = nullptr;
  require(entry(iid, &answer), what);
  return ComPtr<Interface>::attach(static_cast<Interface*>(answer));
}

std::vector<std::int32_t> idsOf(VARIANT& value) {
  std::vector<std::int32_t> ids;
  if (value.vt == (VT_ARRAY | VT_I4)) ids = qxcom::intArray(value.parray);
  VariantClear(&value);
  return ids;
}

// Fetches every due chunk of the client and writes them back.
void downloadDue(IChunkClient& client, const std::string& name) {
  VARIANT due{};
  require(client.Get_DueChunks(&due), name + ": due chunks");
  for (std::int32_t id : idsOf(due)) require(client.AddRequest(id, 1), name + ": request");
  require(client.Download(0), name + ": download");
  require(client.RemoveTempFiles(), name + ": write-back");
}

ComPtr<IChunkClient> chunkClient(ICommonSession& session, const char16_t* name) {
  ComPtr<IChunkClient> client;
  const WideString text(name);
  require(session.CreateChunkClient(text.get(), client.put()), qxcom::utf16ToUtf8(name) + ": client");
  return client;
}

// The trade dates and the stock ids of the served market.
void servedMarket(const fs::path& served, std::vector<std::int32_t>& dates, std::vector<std::int32_t>& stocks) {
  std::ifstream in(served / "tradedates.bin", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  dates.resize(bytes.size() / 4);
  std::memcpy(dates.data(), bytes.data(), dates.size() * 4);
  VKN::VKNChunk::DayFileHeader header;
  VKN::VKNChunk::ByteArray records;
  const fs::path last = served / "chunks/stockquote" / (std::to_string(dates.back()) + ".bin");
  if (!VKN::VKNChunk::readDayFileRecords(last.string(), VKN::VKNChunk::kDayQuoteFile,
                                         std::numeric_limits<std::size_t>::max(), header, records))
    throw Failed{"no day file " + last.string()};
  for (std::size_t at = 0; at < records.size(); at += VKN::ChunkDataType::CTStockDate::kPackedSize) {
    VKN::ChunkDataType::CTStockDate record;
    record.unpack(records.data() + at);
    stocks.push_back(record.stockId);
  }
}

void update(TVKNQueryInterface entry, const fs::path& served) {
  ask<Iqx2DBUpgrader>(entry, IID_Iqx2DBUpgrader, "upgrader")->Upgrade(nullptr);

  auto factory = ask<ICommonSessionFactory>(entry, IID_ICommonSessionFactory, "session factory");
  const WideString user(u"demo"), password(u"pw");
  ComPtr<ICommonSession> session;
  require(factory->CreateSession(user.get(), password.get(), session.put()), "login");

  // The lists (with the trade dates the day quotes are offered by) first.
  auto quotes = chunkClient(*session, u"stockquote");
  require(quotes.as<IStockQuoteChunkClient>(IID_IStockQuoteChunkClient)->DownloadQuotes(0),
          "lists, ex-rights, capital and finance");
  downloadDue(*chunkClient(*session, u"stockquote"), "stockquote");
  for (const char16_t* name : {u"fundnetvalue", u"fundquarterstock"})
    downloadDue(*chunkClient(*session, name), "funds");
  auto classroom = chunkClient(*session, u"homework");
  auto homework = classroom.as<IHomeworkChunkClient>(IID_IHomeworkChunkClient);
  require(homework->DownloadHomework(), "courses");
  require(homework->DownloadHomeworkIndex(), "homework index");
  downloadDue(*homework, "homework");

  std::vector<std::int32_t> dates, stocks;
  servedMarket(served, dates, stocks);
  // The composite index is the one stock the quote cache always knows.
  auto indicators = ask<Iqx2IndexFactory2>(entry, IID_Iqx2IndexFactory2, "indicator factory");
  const WideString common(u"VKN.INDEX.PACK.COMMON");
  require(indicators->AddIndexName(common.get()), "indicator name");
  require(indicators->AddStockID(kCompositeIndex), "indicator stock");
  for (std::int32_t date : dates) require(indicators->AddDate(date), "indicator date");
  require(indicators->Calculate(nullptr, 2, 0, 1), "indicators");
  indicators.reset();

  auto packs = ask<ISectorPackEnum>(entry, IID_ISectorPackEnum, "boards");
  std::int32_t count = 0;
  require(packs->Refresh(&count), "board list");
  ComPtr<ISectorPack> pack;
  const WideString board(u"自选"), owner(u"demo"), sectorName(u"银行");
  require(packs->CreatePack(kBoard, board.get(), owner.get(), pack.put()), "new board");
  ComPtr<ISector> root, sector;
  require(pack->Get_RootSector(root.put()), "board root");
  require(root->AddSubSector(kBoardSector, sectorName.get(), sector.put()), "board sector");
  for (std::int32_t stock : stocks) require(sector->AddStock(stock), "board stock");
  require(packs->SavePack(pack.get()), "saved board");

  auto settings = ask<Iqx2PersonalValueEnum>(entry, IID_Iqx2PersonalValueEnum, "settings");
  ComPtr<Iqx2PersonalValue> values;
  require(settings->Get_PersonalValue(owner.get(), values.put()), "settings of demo");
  const WideString key(u"QX50App"), value(u"Layout=2;Window=kline");
  require(values->Set_Value(key.get(), value.get()), "saved setting");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: store_update <plugin> <folder> <router> <served data> update|open\n");
    return 2;
  }
  const fs::path folder = argv[2];
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  for (const char* name : {"Log", "Data/OnLine", "Data/Env21", "Data/RunIndex", "Data/RunTemp", "User"})
    fs::create_directories(folder / name);
  ComPtr<FakeHost> host(new FakeHost);
  ComPtr<FakeLog> log(new FakeLog);
  const auto path = [&](const char* name) { return (folder / name).string() + "/"; };
  host->Values = {{"logpath", path("Log")},
                  {"datapath", path("Data/OnLine")},
                  {"envpath", path("Data/Env21")},
                  {"temppath", path("Data/RunIndex")},
                  {"inipath", path("User")},
                  {"tempdata", path("Data/RunTemp")},
                  {"fixdb", "0"},
                  {"dbcachesize", "10485760"},
                  {"router", argv[3]},
                  {"clientversion", "225"}};
  host->offer(IID_IqxLog, log.get());
  const TVKNQueryInterface entry = entryOf(argv[1]);
  try {
    auto plugin = ask<Iqx2Plugin3>(entry, IID_Iqx2Plugin3, "plug-in");
    require(plugin->Initialize(host.get()), "start-up");
    if (std::string(argv[5]) == "update") update(entry, argv[4]);
    require(plugin->Finalize(), "shut-down");
  } catch (const Failed& failed) {
    std::fprintf(stderr, "store_update: %s failed\n", failed.what.c_str());
    return 1;
  }
  std::printf("store_update: %s done\n", argv[5]);
  return 0;
}
