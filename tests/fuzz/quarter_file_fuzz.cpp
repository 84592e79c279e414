// Quarter files of the finance families as downloaded, read as either
// statement kind; the chunk id the reader expects is the file's own, so
// the reading goes past the id check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_file.h"
#include "quote/client/FinanceBaseClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qxfuzz::FuzzFile file(data, size);
  std::int32_t id = 0;
  if (size >= 4) std::memcpy(&id, data, 4);
  std::vector<VKN::ChunkDataType::CStockFinanceReturn> incomes;
  VKN::Client::import_byquarter(file.path(), id, incomes);
  std::vector<VKN::ChunkDataType::CStockFinanceAssetDebt> balances;
  VKN::Client::import_byquarter(file.path(), id, balances);
  return 0;
}
