// The quarterly financial reports of every stock: income statements in
// "StockFinanceReturn", balance sheets in "StockFinanceAssetDebt". One value
// per stock (key: the stock id) holds all its quarters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quote/chunk/QuoteEnum.h"
#include "quote/chunk/VKNChunkEnum.h"
#include "quote/typed/FinanceRecords.h"

namespace VKN::VKNChunk {

template <class Record, class Enum>
class CFinanceBase
    : public CVKNChunkEnum<ChunkDataType::CQuote<Record>, ChunkDataType::CIndex<long>, CQuoteChunk<Record>, Enum> {
  using Base = CVKNChunkEnum<ChunkDataType::CQuote<Record>, ChunkDataType::CIndex<long>, CQuoteChunk<Record>, Enum>;

 public:
  // Merges downloaded reports into the stock's stored ones: a report of a
  // stored quarter replaces every stored report of that quarter, the others
  // are appended; answers 0.
  int merge(std::int32_t stockId, const std::vector<Record>& reports) {
    std::vector<ChunkDataType::CQuote<Record>> stored;
    this->readDuplicates(stored, stockId, true);
    std::vector<ChunkDataType::CQuote<Record>> merged(1);
    if (!stored.empty()) merged.front() = std::move(stored.front());
    merged.front().index = stockId;
    std::vector<Record>& items = merged.front().items;
    const std::size_t storedCount = items.size();
    for (const Record& report : reports) {
      bool replaced = false;
      for (std::size_t i = 0; i < storedCount; ++i) {
        if (items[i].quarter == report.quarter) {
          items[i] = report;
          replaced = true;
        }
      }
      if (!replaced) items.push_back(report);
    }
    this->insertAll(merged, true, DB_KEYFIRST);
    return 0;
  }

 protected:
  CFinanceBase(const char* database, const std::string& file) : Base(database, file, DB_BTREE, nullptr) {}
};

class CStockFinanceReturnChunkEnum
    : public CFinanceBase<ChunkDataType::CStockFinanceReturn, CStockFinanceReturnChunkEnum> {
 public:
  explicit CStockFinanceReturnChunkEnum(const std::string& file) : CFinanceBase("StockFinanceReturn", file) {}
};

class CStockFinanceAssetDebtChunkEnum
    : public CFinanceBase<ChunkDataType::CStockFinanceAssetDebt, CStockFinanceAssetDebtChunkEnum> {
 public:
  explicit CStockFinanceAssetDebtChunkEnum(const std::string& file) : CFinanceBase("StockFinanceAssetDebt", file) {}
};

}  // namespace VKN::VKNChunk
