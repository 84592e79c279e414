#include "quote/client/InfoTableUpdate.h"

#include <set>
#include <utility>

#include "quote/chunkfile/Misc.h"
#include "quote/client/IndicatorResets.h"
#include "quote/pub/Diagnostics.h"

namespace VKN::Client {

namespace {

using Vantix::IO::CapitalInfo;
using Vantix::IO::IQuoteCache;
using Vantix::IO::RightInfo;

// What differs between the two tables.
template <class Info>
struct TableKind;

template <>
struct TableKind<RightInfo> {
  static constexpr const char* kChunkName = "rightinfo";
  static constexpr const char* kChecksumName = "rightInfo";
  static constexpr const char* kFetching = "下载除权信息,date=%d\n";
  static constexpr const char* kResetting =
      "由于历史除权信息变化，复位股票历史指标信息，股票数=%d,次数=%d,首个sid=%d,date=%d\n";
  static void clear(IQuoteCache& cache) { cache.clear_RightInfo(); }
  static void add(IQuoteCache& cache, const RightInfo* records, std::uint32_t n, std::uint8_t save) {
    cache.add_RightInfo(records, n, save);
  }
};

template <>
struct TableKind<CapitalInfo> {
  static constexpr const char* kChunkName = "capitalinfo";
  static constexpr const char* kChecksumName = "capitalinfo";
  static constexpr const char* kFetching = "下载总股本信息,date=%d\n";
  static constexpr const char* kResetting =
      "由于历史股本信息变化，复位股票历史指标信息，股票数=%d,次数=%d,首个sid=%d,date=%d\n";
  static void clear(IQuoteCache& cache) { cache.clear_CapitalInfo(); }
  static void add(IQuoteCache& cache, const CapitalInfo* records, std::uint32_t n, std::uint8_t save) {
    cache.add_CapitalInfo(records, n, save);
  }
};

// A generic client whose local checksums are those stored for the table.
class TableChunkClient : public CommonChunkClient {
 public:
  using CommonChunkClient::CommonChunkClient;
  ChunkIndexMap& local() { return localChecksums_; }
};

// The records of the fetched chunk `id`: a packed blob of records back to
// back (a trailing part of a record is ignored), at most `mostRecords` of
// them (told from the blob's header, before anything is inflated), each
// stock and date once.
template <class Info>
std::vector<Info> recordsOf(const std::string& path, std::int32_t id, std::size_t mostRecords) {
  using Zip = Util::CInternalZipUtil;
  const char* chunkName = TableKind<Info>::kChunkName;
  ByteArray content;
  const int unpacked = Zip::decompressBlobFile(path, content, (mostRecords + 1) * Info::kSize - 1);
  if (unpacked == Zip::kBlobTooLarge)
    VKN_THROW(Util::CBadQuoteDataException, "the %s chunk %d (%s) holds more than the %zu records the stock list allows",
              chunkName, id, path.c_str(), mostRecords);
  if (unpacked != Zip::kBlobOk)
    VKN_THROW(Util::CBadQuoteDataException, "the table chunk %s is no packed blob", path.c_str());
  std::vector<Info> records(content.size() / Info::kSize);
  std::set<std::pair<std::int32_t, std::int32_t>> keys;
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i] = Info::load(content.data() + i * Info::kSize);
    if (!keys.emplace(+records[i].id, +records[i].date).second)
      VKN_THROW(Util::CBadQuoteDataException, "the %s chunk %d (%s) holds stock %d of %d twice", chunkName, id,
                path.c_str(), records[i].id, records[i].date);
  }
  return records;
}

// The records reach the table only after the loop: a chunk that fails to
// arrive leaves the table as it was stored, and a stopped full refresh
// merges what it fetched without emptying the table first (the chunks it
// did not reach keep their records and their checksums).
template <class Info>
void fetchChanged(const InfoTableContext& context, TableChunkClient& chunks, bool full) {
  using Kind = TableKind<Info>;
  context.checksums.loadChunkIndex(Kind::kChecksumName, chunks.local());
  chunks.resetServices();
  ChunkIdList ids;
  chunks.checkUpdate(ids, full);
  if (ids.empty()) return;
  std::vector<Info> fetched;
  ChunkIndexMap checksums;
  IndicatorResets resets;
  bool stopped = false;
  const auto total = static_cast<std::uint32_t>(ids.size());
  for (std::uint32_t i = 0; i < total && !stopped; ++i) {
    VKN::Util::diag(Kind::kFetching, ids[i]);
    ByteArray checksum;
    const std::string path = chunks.downloadChunk(ids[i], checksum);
    for (const Info& record : recordsOf<Info>(path, ids[i], context.mostRecords)) {
      resets.reset(context.indexCache, +record.id, +record.date);
      fetched.push_back(record);
    }
    checksums[ids[i]] = std::move(checksum);
    context.fileEvents.fireProgress(i, total, "");
    stopped = context.fileEvents.getStopRequest() != nullptr;
  }
  resets.report(Kind::kResetting);
  if (full && !stopped) Kind::clear(context.quoteCache);
  Kind::add(context.quoteCache, fetched.data(), static_cast<std::uint32_t>(fetched.size()), 1);
  for (auto& [id, checksum] : checksums) chunks.local()[id] = std::move(checksum);
  ChunkClientBase::saveChecksums(context.checksums, Kind::kChecksumName, chunks.local());
}

}  // namespace

template <class Info>
void updateInfoTable(const InfoTableContext& context, bool full) {
  Util::Handle<TableChunkClient> chunks(
      new TableChunkClient(context.communicator, context.session, TableKind<Info>::kChunkName));
  try {
    fetchChanged<Info>(context, *chunks, full);
  } catch (...) {
    chunks->deleteTempFiles();
    throw;
  }
  chunks->writeBack();
}

template void updateInfoTable<RightInfo>(const InfoTableContext&, bool);
template void updateInfoTable<CapitalInfo>(const InfoTableContext&, bool);

}  // namespace VKN::Client
