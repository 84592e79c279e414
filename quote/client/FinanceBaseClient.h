// The quarterly finance download: one chunk per quarter, each a quarter file
// (quote/service/QuarterFile.h) of income statements or balance sheets.
//
// import_byquarter reads one quarter file; CFinanceBaseClient collects the
// statements of every fetched quarter per stock and merges them into the
// finance table of its enumerator at write-back, once per stock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/client/ChunkClient.h"
#include "quote/typed/Finance.h"

namespace VKN::Client {

// import_byquarter's answers.
inline constexpr int kQuarterImported = 0;
inline constexpr int kQuarterFileMissing = -1;
inline constexpr int kQuarterFileDamaged = -2;
inline constexpr int kQuarterFileOfAnotherChunk = -3;

// Reads the quarter file `path`, fetched for chunk `expectedId`, into `out`
// (emptied first). Refused as damaged, with nothing read: a file shorter
// than its header, a record size other than Record's, a packed length past
// the end of the file, a stream that does not inflate, and an unpacked
// length that is not a whole number of records. Every failure prints a line.
template <class Record>
int import_byquarter(const std::string& path, std::int32_t expectedId, std::vector<Record>& out);

template <class Record, class Enum>
class CFinanceBaseClient : public QuoteClient<Enum> {
 public:
  using RecordType = Record;
  using EnumType = Enum;
  using QuoteClient<Enum>::QuoteClient;

  // Adds the file's statements to the stock records (a stock's later
  // statement in one file replaces its earlier one); a file that does not
  // import adds nothing → 0.
  std::int32_t processChunk(std::int32_t id, const std::string& path, const ByteArray&) override {
    std::vector<Record> records;
    import_byquarter(path, id, records);
    std::unordered_map<std::int32_t, Record> byStock;
    std::vector<std::int32_t> order;
    for (const Record& record : records)
      if (byStock.insert_or_assign(record.stockId, record).second) order.push_back(record.stockId);
    for (std::int32_t stockId : order) stockRecords_[stockId].push_back(byStock.at(stockId));
    return 0;
  }

  // Merges every stock's collected statements into its finance-table entry
  // (a statement replaces the one of its quarter, a later one an earlier
  // one), then saves the checksums and deletes the temporary files → 0.
  std::int32_t writeBack() override {
    this->chunkEvents().fireStart("Write back to database");
    for (const auto& [stockId, records] : stockRecords_) this->chunkEnum()->merge(stockId, lastOfEachQuarter(records));
    QuoteClient<Enum>::writeBack();
    stockRecords_.clear();
    this->chunkEvents().fireEnd("Write back to database");
    return 0;
  }

  std::string getChunkName() override { return this->chunkEnum()->getDatabaseName() + "_3"; }

  // Counts the chunk `id` as fetched, with the MD5 of its file.
  void keepChecksum(std::int32_t id, const ByteArray& checksum) { this->downloadedChecksums()[id] = checksum; }

  const std::unordered_map<std::int32_t, std::vector<Record>>& stockRecords() const { return stockRecords_; }

 private:
  static std::vector<Record> lastOfEachQuarter(const std::vector<Record>& records) {
    std::vector<Record> kept;
    for (const Record& record : records) {
      auto same = std::find_if(kept.begin(), kept.end(), [&](const Record& k) { return k.quarter == record.quarter; });
      if (same != kept.end()) {
        *same = record;
      } else {
        kept.push_back(record);
      }
    }
    return kept;
  }

  std::unordered_map<std::int32_t, std::vector<Record>> stockRecords_;
};

using CFinanceReturnClient =
    CFinanceBaseClient<ChunkDataType::CStockFinanceReturn, VKNChunk::CStockFinanceReturnChunkEnum>;
using CFinanceAssetDebtClient =
    CFinanceBaseClient<ChunkDataType::CStockFinanceAssetDebt, VKNChunk::CStockFinanceAssetDebtChunkEnum>;

}  // namespace VKN::Client
