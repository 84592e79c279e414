// Day quotes from the service to the store: the day-quote client downloads
// every trade date of a generated market from the stand-in (real
// glacier2router, loopback), converts and stores it; the reference is
// db5.3_load of the same records into the same per-stock tables (in stock
// order), the store's write limit. Prints records per second of both and the
// ratio per record: db5.3_load syncs the file as it closes each table, a cost
// per table the client does not pay (its commits do not wait for the disk)
// and that weighs more the fewer records a table gets, so the reference is
// the load of every record less the load of one record per table, over the
// records beyond the first of each table.
//
// QX_BENCH_MARKET=tiny|demo|full (default full: 5,000 stocks x 6,000 days);
// QX_BENCH_DAYS=N downloads only the first N trade dates (a mid size of the
// full market). The market is generated once beside the program and reused.
// The store is laid out as the quote module's start-up lays it out
// (ModuleStores.h). Timed: from the service's chunk list to the end of the
// write-back (making the client, logging in and keeping the records for the
// reference are not).
//
// QX_BENCH_MARKET_DIR=DIR serves that generated data folder instead (for
// example the one the road start-up timing serves). QX_BENCH_KEEP=APP keeps
// the store where the client in the program folder APP finds it
// (Data/OnLine, Data/RunIndex, Data/Env21, Data/RunTemp) and first brings
// the lists, ex-rights, share capital and finance up to date as a user's
// first update does, so that the client starts over a full store as a user
// has it; the reference is then not run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSettings.h"
#include "bench/ModuleStores.h"
#include "quote/chunkfile/ChunkFile.h"
#include "quote/client/StockQuoteClient.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/pub/NamedObjects.h"
#include "quote/pub/PathUtil.h"
#include "quote/service/RouterSession.h"
#include "quote/vantix/io/DayKey.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "testbed/launcher/StandIn.h"

namespace fs = std::filesystem;
using namespace VKN;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

fs::path marketFolder(const std::string& size) {
  if (const char* served = std::getenv("QX_BENCH_MARKET_DIR"); served && *served) return served;
  const fs::path folder = fs::path(Util::modulePath(nullptr)).parent_path() / ("bench-market-" + size);
  if (!fs::exists(folder / "tradedates.bin")) {
    fs::remove_all(folder);
    const std::string command =
        std::string(QX_MARKETGEN) + " --size " + size + " --seed 11 --out '" + folder.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("marketgen failed");
  }
  return folder;
}

std::vector<std::int32_t> tradeDatesOf(const fs::path& market) {
  std::ifstream in(market / "tradedates.bin", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int32_t> dates(bytes.size() / 4);
  std::memcpy(dates.data(), bytes.data(), dates.size() * 4);  // little-endian, as this machine
  return dates;
}

// The stock-list value of the market's list blob, as the list update stores
// it: the download takes no more records of a date than it lists stocks.
std::vector<std::uint8_t> stockListOf(const fs::path& market) {
  std::ifstream in(market / "blobs/miscQuote/stock_2_5_2.bin", std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  VKNChunk::CChunkFileReader reader;
  reader.attach(file.data(), file.size());
  const std::uint8_t *key = nullptr, *value = nullptr;
  std::int32_t keyLength = 0, valueLength = 0;
  if (reader.next(&key, &keyLength, &value, &valueLength) != 0) throw std::runtime_error("the market lists no stocks");
  return std::vector<std::uint8_t>(value, value + valueLength);
}

void appendHex(std::string& line, const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  line += ' ';
  for (std::size_t i = 0; i < n; ++i) {
    line += digits[bytes[i] >> 4];
    line += digits[bytes[i] & 15];
  }
  line += '\n';
}

// The records of every stock as db5.3_load input: one section per stock
// table in stock order, keys and values exactly as the quote store writes
// them; with `firstOnly` only each table's first record.
std::size_t writeLoadInput(const Client::RecordLists& lists, const std::string& path, bool firstOnly) {
  std::ofstream out(path, std::ios::binary);
  std::size_t records = 0;
  std::string text;
  const std::map<std::int32_t, const std::vector<Vantix::IO::DayQuote>*> stocks = [&] {
    std::map<std::int32_t, const std::vector<Vantix::IO::DayQuote>*> ordered;
    for (const auto& [stockId, days] : lists) ordered.emplace(stockId, &days);
    return ordered;
  }();
  for (const auto& [stockId, days] : stocks) {
    char name[32];
    std::snprintf(name, sizeof name, "vantix%08u", static_cast<unsigned>(stockId));
    text = "VERSION=3\nformat=bytevalue\ndatabase=";
    text += name;
    text += "\ntype=btree\nHEADER=END\n";
    for (const auto& day : *days) {
      const Vantix::IO::DayKey key(static_cast<std::uint32_t>(+day.date), static_cast<std::uint32_t>(+day.id), 0);
      const auto bytes = day.bytes();
      appendHex(text, key.data(), Vantix::IO::DayKey::kSize);
      appendHex(text, bytes.data() + 8, Vantix::IO::DayQuote::kSize - 8);
      ++records;
      if (firstOnly) break;
    }
    text += "DATA=END\n";
    out << text;
  }
  return records;
}

// Seconds db5.3_load takes to load `input` into a new environment in `folder`.
double loadSeconds(const std::string& input, const fs::path& folder) {
  fs::create_directories(folder);
  const auto start = Clock::now();
  const std::string load = "db5.3_load -h '" + folder.string() + "' -f '" + input + "' vantix.bin";
  if (std::system(load.c_str()) != 0) throw std::runtime_error("db5.3_load failed");
  const double seconds = secondsSince(start);
  fs::remove_all(folder);
  return seconds;
}

// Where the store goes: a temporary folder, or the program folder's data
// folders as its client's start-up names them.
struct StoreFolders {
  std::string env, tempData, data, index;

  static StoreFolders temporary(const fs::path& work) {
    return {(work / "env").string(), (work / "tempdata").string() + "/", (work / "data").string(),
            (work / "temp").string()};
  }
  static StoreFolders programFolder(const fs::path& app) {
    const std::string data = Util::fullPath((app / "Data").string() + "/");
    return {data + "/Env21/", data + "/RunTemp/", data + "/OnLine", data + "/RunIndex"};
  }
};

}  // namespace

int main() {
  const char* sizeSetting = std::getenv("QX_BENCH_MARKET");
  const std::string size = sizeSetting && *sizeSetting ? sizeSetting : "full";
  const fs::path market = marketFolder(size);
  const fs::path work = qxbench::makeBenchFolder("qx-download-bench-");
  fs::create_directories(work / "log");
  const char* keepSetting = std::getenv("QX_BENCH_KEEP");
  const bool keep = keepSetting && *keepSetting;
  const StoreFolders folders = keep ? StoreFolders::programFolder(keepSetting) : StoreFolders::temporary(work);
  if (keep && fs::exists(folders.data))
    throw std::runtime_error("the program folder has a store already: " + folders.data);
  fs::create_directories(folders.env);
  fs::create_directories(folders.tempData);

  Testbed::StandInOptions options;
  options.dataDir = market;
  options.workDir = work / "standin";
  options.users = {{"bench", "bench"}};
  Testbed::StandIn standIn(options);

  Util::Handle<Util::CSharedString> envPath(
      new Util::CSharedString(VKNChunk::CSharedClientDbEnv::kEnvPathName, folders.env));
  Util::Handle<Util::CSharedString> tempPath(new Util::CSharedString(VKNChunk::kTempDataPathName, folders.tempData));
  const int days = qxbench::setting("QX_BENCH_DAYS", 0);
  double downloadSeconds = 0, writeBackSeconds = 0;
  std::size_t records = 0;
  Client::RecordLists lists;
  {
    Util::CAllocatorHost host(false, (work / "log/stat.log").string());
    const qxbench::ModuleStores stores(folders.data, folders.index);
    const std::string dataFile = stores.data()->getFileName();
    {
      Vantix::Util::InterfaceHandle<Vantix::IO::MultiTableQuoteWriter> writer(new Vantix::IO::MultiTableQuoteWriter);
      writer->setDBMap(stores.quotes());
      const auto dates = tradeDatesOf(market);
      writer->writeTradeDates(dates.data(), static_cast<std::uint32_t>(dates.size()));
      const auto stocks = stockListOf(market);
      writer->writeStockList(stocks.data(), static_cast<std::uint32_t>(stocks.size()));
    }

    const auto communicator = Service::makeClientCommunicator();
    const auto router = Service::connectRouter(communicator, "127.0.0.1", std::to_string(standIn.routerPort()));
    communicator->setDefaultRouter(router);
    const auto session = Ice::uncheckedCast<Service::CommonSessionPrx>(router->createSession("bench", "bench", {}));
    Service::keepSessionAlive(router);

    {
      Util::Handle<VKNChunk::CStockQuoteChunkEnum> chunkEnum(new VKNChunk::CStockQuoteChunkEnum(dataFile, 10));
      Util::Handle<Client::CStockQuoteClient> client(new Client::CStockQuoteClient(chunkEnum, communicator, session));
      if (keep) {
        const auto listsStart = Clock::now();
        client->updateRightsAndCapital(false);
        client->updateFinance(false);
        std::printf("lists, ex-rights, capital and finance: %.1f s\n", secondsSince(listsStart));
      }
      const auto start = Clock::now();
      client->resetServices();
      Client::ChunkIdList ids;
      client->checkUpdate(ids, false);
      if (days > 0 && ids.size() > static_cast<std::size_t>(days)) ids.resize(static_cast<std::size_t>(days));
      for (std::int32_t id : ids) client->requestChunk(id, false);
      client->downloadPending();
      downloadSeconds = secondsSince(start);
      lists = client->run().stockLists();
      const auto writeBackStart = Clock::now();
      client->writeBack();
      writeBackSeconds = secondsSince(writeBackStart);
    }
    communicator->destroy();
  }
  standIn.stop();
  if (keep) {
    fs::remove_all(work);
    std::printf("market %s: store kept in %s\n", market.string().c_str(), folders.data.c_str());
    std::printf("client: %.1f s (download and convert %.1f s, write-back %.1f s)\n", downloadSeconds + writeBackSeconds,
                downloadSeconds, writeBackSeconds);
    return 0;
  }

  const std::string input = (work / "load.txt").string();
  const std::string firstInput = (work / "first.txt").string();
  records = writeLoadInput(lists, input, false);
  const std::size_t tables = writeLoadInput(lists, firstInput, true);
  lists.clear();
  const double allSeconds = loadSeconds(input, work / "reference");
  const double perTableSeconds = loadSeconds(firstInput, work / "per-table");
  fs::remove_all(work);

  const double clientSeconds = downloadSeconds + writeBackSeconds;
  const double clientPerRecord = clientSeconds / static_cast<double>(records);
  const double loadPerRecord = (allSeconds - perTableSeconds) / static_cast<double>(records - tables);
  std::printf("market %s: %zu day records in %zu tables\n", size.c_str(), records, tables);
  std::printf("client: %.1f s (download and convert %.1f s, write-back %.1f s), %.2f us a record\n", clientSeconds,
              downloadSeconds, writeBackSeconds, clientPerRecord * 1e6);
  std::printf("db5.3_load of the same records: %.1f s, of one record per table: %.1f s; %.2f us a further record\n",
              allSeconds, perTableSeconds, loadPerRecord * 1e6);
  if (loadPerRecord > 0)
    std::printf("ratio client / db5.3_load per record: %.2f\n", clientPerRecord / loadPerRecord);
  else
    std::printf("no ratio: the loads' difference is within their noise at this size\n");
  return 0;
}
