// The download clients of the funds and the classroom: fund net values
// (day files merged into each fund's series), fund holdings and homework
// (each chunk a packed database whose records are copied into the local
// one), and the classroom's homework index and course list (whole databases
// published as blobs).
#pragma once

#include "quote/client/ChunkClient.h"
#include "quote/typed/FundNetValue.h"
#include "quote/typed/FundStock.h"
#include "quote/typed/HomeworkChunkEnum.h"

namespace VKN::Client {

// The text of the chunk events around a fund or classroom write-back.
inline constexpr const char* kWriteBackText = "Write back to database";

class CFundNVClient : public QuoteClient<VKNChunk::CFundNetValueQuoteChunkEnum> {
 public:
  using QuoteClient::QuoteClient;

  // Merges the day's net values into the enumerator's pending series →
  // 0. A date outside the calendar raises CNetValueDateNotInGlobalContextErr;
  // a file with more net values than the fund list allows (ListedStocks.h),
  // or a fund twice, raises CBadQuoteDataException and merges nothing.
  std::int32_t processChunk(std::int32_t id, const std::string& path, const ByteArray& checksum) override;
  // Writes the merged series, then the frame's checksums (chunk events:
  // start and end "Write back to database") → 0.
  std::int32_t writeBack() override;
};

// A client whose chunks are packed databases of the enumerator's records.
// The checksums of the chunks it imported are kept apart from the frame's
// and written by writeBack through its own checksum enumerator.
template <class Enum>
class CDatabaseChunkClient : public QuoteClient<Enum> {
 public:
  CDatabaseChunkClient(Util::Handle<Enum> chunkEnum, Ice::CommunicatorPtr communicator, SessionPrx session)
      : QuoteClient<Enum>(std::move(chunkEnum), std::move(communicator), std::move(session)),
        ownChecksums_(new ChecksumEnum(this->chunkEnum()->getFileName())) {
    ownChecksums_->loadChunkIndex(this->chunkEnum()->getDatabaseName(), fetched_);
  }

  // Copies the records of the packed database into the enumerator's (the
  // unpacked file is deleted) and keeps the chunk's MD5 → 0.
  std::int32_t processChunk(std::int32_t id, const std::string& path, const ByteArray& checksum) override {
    this->chunkEnum()->importFromFile(path, true, true);
    fetched_[id] = checksum;
    return 0;
  }

  // Saves the kept checksums and reads them back, deletes the temporary
  // files (chunk events: start and end "Write back to database") → 0.
  std::int32_t writeBack() override {
    this->chunkEvents().fireStart(kWriteBackText);
    const std::string name = this->chunkEnum()->getDatabaseName();
    ChunkClientBase::saveChecksums(*ownChecksums_, name, fetched_);
    fetched_.clear();
    ownChecksums_->loadChunkIndex(name, fetched_);
    this->deleteTempFiles();
    this->chunkEvents().fireEnd(kWriteBackText);
    return 0;
  }

  const ChunkIndexMap& fetchedChecksums() const { return fetched_; }

 private:
  ChunkIndexMap fetched_;
  Util::Handle<ChecksumEnum> ownChecksums_;
};

using CFundStockClient = CDatabaseChunkClient<VKNChunk::CFundStockQuoteChunkEnum>;

class CHomeworkClient : public CDatabaseChunkClient<VKNChunk::CHomeworkChunkEnum> {
 public:
  // Homework chunk ids are dates; those up to this one are never offered.
  static constexpr std::int32_t kFirstOfferedAfter = 20080100;

  using CDatabaseChunkClient::CDatabaseChunkClient;

  // The frame's marks; `out` keeps only ids after kFirstOfferedAfter.
  std::int32_t checkUpdate(ChunkIdList& out, bool all) override;

  // Fetch the whole homework index or course list into the temporary folder
  // and copy it into "homeworkindex" or "course" of the enumerator's file,
  // unless the stored MD5 shows it current → the records copied.
  std::int32_t downloadHomeworkIndex();
  std::int32_t downloadCourse();

 private:
  std::int32_t downloadClassroomBlob(const std::string& blobName);
};

}  // namespace VKN::Client
