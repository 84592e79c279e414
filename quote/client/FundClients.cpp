/*
 * Two chunk clients: the fund net-value client reads each downloaded net-value file into its
 * enumerator and writes the enumerator back, and the homework client filters offered chunk ids and
 * downloads named classroom blobs into its temporary directory.
 */
#include "quote/client/FundClients.h"

#include <algorithm>

#include "quote/client/ListedStocks.h"

namespace VKN::Client {

std::int32_t CFundNVClient::processChunk(std::int32_t, const std::string& path, const ByteArray&) {
  std::vector<std::int32_t> funds;
  chunkEnum()->listFundIds(funds);
  std::int32_t date = 0;
  VKNChunk::CFundNetValueQuoteChunkEnum::Series records;
  // Records per date are bounded by the number of listed funds; the reader fills in the file's
  // date.
  VKNChunk::CFundNetValueQuoteChunkEnum::readNetValueFile(path, mostRecordsOfADate(funds.size()), date, records);
  chunkEnum()->update(date, records);
  return 0;
}

std::int32_t CFundNVClient::writeBack() {
  chunkEvents().fireStart(kWriteBackText);
  chunkEnum()->writeBack();
  // The enumerator writes first, then the temporary files go, then the checksums are saved.
  deleteTempFiles();
  QuoteClient::writeBack();
  chunkEvents().fireEnd(kWriteBackText);
  return 0;
}

std::int32_t CHomeworkClient::checkUpdate(ChunkIdList& out, bool all) {
  CDatabaseChunkClient::checkUpdate(out, all);
  // Ids up to kFirstOfferedAfter are dropped; the count returned is of those left.
  std::erase_if(out, [](std::int32_t id) { return id <= kFirstOfferedAfter; });
  return static_cast<std::int32_t>(out.size());
}

std::int32_t CHomeworkClient::downloadHomeworkIndex() { return downloadClassroomBlob("homeworkindex"); }

std::int32_t CHomeworkClient::downloadCourse() { return downloadClassroomBlob("course"); }

std::int32_t CHomeworkClient::downloadClassroomBlob(const std::string& blobName) {
  Util::makeDirectory(Util::fullPath(tempDir()));
  const std::string path = Util::fullPath(tempDir() + "/" + blobName + ".bin");
  const std::int32_t copied = downloadBlob(*chunkService(), blobName, path, "");
  // The file is registered as temporary whatever the download returned.
  addTempFile(path);
  return copied;
}

}  // namespace VKN::Client
