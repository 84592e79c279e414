// The frames of every chunk download client. A client serves one chunk name
// of the quote service: it compares the service's chunk list with the
// checksums kept locally, lets its caller pick the chunks to fetch, fetches
// each one into a temporary file through the remote file client, hands the
// file to the data family's processing step and finally keeps the new
// checksums.
//
// Calling order: resetServices, checkUpdate(out, false), requestChunk for each
// chosen id (or requestAllChanged), downloadPending, writeBack. getServerIds,
// pendingCount, clearPending and the traffic totals may be asked at any time.
//
// CommonChunkClient keeps its checksums in memory only; QuoteClient<Enum> is
// bound to a local chunk enumerator and keeps them in the "checksum" database
// of the enumerator's file. Both share ChunkClientBase, which also makes any
// client reachable through one counted handle type.
//
// One caller at a time; no lock. Listeners of the event sources are called
// on the caller's thread.
#pragma once

#include <Ice/Ice.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "quote/chunk/CheckSumChunk.h"
#include "quote/chunkfile/Md5.h"
#include "quote/pub/EventSource.h"
#include "quote/pub/Handle.h"
#include "quote/pub/PathUtil.h"
#include "quote/service/QuoteService.h"
#include "quote/service/SessionManager.h"
#include "quote/service/sfpclient.h"

namespace VKN::Client {

using ChunkIdList = std::vector<std::int32_t>;
using VKNChunk::ByteArray;
using VKNChunk::ChunkIndexMap;
using ChecksumEnum = VKNChunk::CCheckSumChunkEnum<ChunkDataType::CIndex<long>>;
using SessionPrx = std::shared_ptr<Service::CommonSessionPrx>;

class ChunkClientBase : public Util::CUnknown<ChunkClientBase> {
 public:
  // Root of the temporary files when the module published no temporary-data
  // folder (under the program folder, like every relative path).
  static constexpr const char* kDefaultTempDir = "./temp/";
  static constexpr std::int32_t kPieceLength = 5120;
  // Downloads of one chunk whose file never reaches the service's MD5.
  static constexpr int kMaxDownloadAttempts = 3;
  static constexpr std::size_t kMd5Size = 16;
  // The id a blob's checksum is kept under.
  static constexpr std::int32_t kBlobChunkId = -1;

  ~ChunkClientBase() override;
  ChunkClientBase(const ChunkClientBase&) = delete;
  ChunkClientBase& operator=(const ChunkClientBase&) = delete;

  // Called by checkUpdate for every id whose stored checksum differs from
  // the service's; does nothing here.
  virtual std::int32_t onChunkChanged(std::int32_t id);
  // Recomputes the marks; `out` receives the changed ids (every listed id
  // when `all`), ascending; answers their number.
  virtual std::int32_t checkUpdate(ChunkIdList& out, bool all) = 0;
  virtual std::int32_t getPendingIds(ChunkIdList& out);
  // -1 when the last checkUpdate did not list the id, or when it is not
  // changed and `force` is false; else queues it → 1.
  virtual std::int32_t requestChunk(std::int32_t id, bool force);
  virtual std::int32_t pendingCount();
  // The pending list becomes every changed id → 0.
  virtual std::int32_t requestAllChanged();
  // Fetches and processes every pending chunk in order (chunk events: start,
  // one progress per chunk, end) → 0. While a chunk is processed, the next
  // one's address and file information are read and its file is read ahead.
  // A failure leaves at once: the pending list and the marks stay, no end
  // event is sent.
  virtual std::int32_t downloadPending();
  // The data family's handling of one fetched file; nothing here → 0.
  virtual std::int32_t processChunk(std::int32_t id, const std::string& path, const ByteArray& checksum);
  // Finishes a run: keeps what the family keeps, deletes the temporary files.
  virtual std::int32_t writeBack() = 0;
  // Every id of the service's list (read first when none is held), ascending.
  virtual std::int32_t getServerIds(ChunkIdList& out);
  virtual void clearPending();

  // Reads the service's chunk list anew → its length.
  std::int32_t resetServices();
  // Fetches one chunk into <temp dir><name>/<id as %0.8d>.bin, checks its
  // MD5 against the file service's (at most kMaxDownloadAttempts downloads),
  // processes it and lists the file for deletion → the path; `checksum`
  // receives the file's MD5. Raises FileSystem2::FileIOException for an
  // address that is no file-service address, a digest that is not 16 bytes
  // and a file that never matches; the file of a chunk whose processing
  // failed is deleted.
  std::string downloadChunk(std::int32_t id, ByteArray& checksum);
  // The cached or new file client of a file-service proxy text.
  Util::Handle<InternalSFPClient> getFileClient(const std::string& endpoint);
  // Merges `checksums` into the entry of `chunkName` in the checksum database.
  static std::int32_t saveChecksums(ChecksumEnum& checksumEnum, const std::string& chunkName,
                                    const ChunkIndexMap& checksums);
  // Deletes the listed temporary files (failures ignored) → how many were listed.
  std::int32_t deleteTempFiles();

  Event::EventSource& chunkEvents() { return chunkEvents_; }
  // File-level progress: parent of every file client's events; the day-quote
  // write-back reports here too.
  Event::EventSource& fileEvents() { return fileEvents_; }
  double bytesTotal() const { return bytesTotal_; }
  double timeTotal() const { return timeTotal_; }
  const std::string& tempDir() const { return tempDir_; }
  // The chunk service's name; also the folder of the temporary files.
  const std::string& serviceName() const { return name_; }
  const std::vector<std::string>& tempFiles() const { return tempFiles_; }

 protected:
  // Brings the file of a blob of `service` to `localPath` (one download,
  // when the local file's MD5 differs from the file service's) unless
  // `stored` holds the file service's MD5 under id -1 → false when the blob
  // is current. Raises as downloadChunk does for a bad address or digest.
  bool fetchBlob(Service::ChunkServicePrx& service, const std::string& blobName, const std::string& localPath,
                 const ChunkIndexMap& stored);
  void addTempFile(const std::string& path) { tempFiles_.push_back(path); }

  ChunkClientBase(Ice::CommunicatorPtr communicator, SessionPrx session, std::string name);

  // Where downloadPending keeps the checksums of fetched chunks (looked up
  // once per run).
  virtual ChunkIndexMap& downloadedChecksums() = 0;
  // Marks every listed id against `local` and fills `out` (checkUpdate's
  // steps after the local checksums are known).
  std::int32_t markAgainst(const ChunkIndexMap& local, ChunkIdList& out, bool all);
  const std::unordered_map<std::int32_t, std::int32_t>& marks() const { return marks_; }
  void emptyPending() { pending_.clear(); }
  const Ice::CommunicatorPtr& communicator() const { return communicator_; }
  const SessionPrx& session() const;
  // The chunk service the session names for `chunkName`; null when the
  // answer does not lead to a chunk service.
  std::shared_ptr<Service::ChunkServicePrx> chunkServiceOf(const std::string& chunkName) const;
  const std::shared_ptr<Service::ChunkServicePrx>& chunkService() const;

 private:
  // A chunk about to be fetched: where from and where to, whether its local
  // file already has the service's digest, and what preparing it raised
  // (raised when its turn comes).
  struct PreparedChunk {
    std::int32_t id = 0;
    Util::Handle<InternalSFPClient> fileClient;
    std::string remotePath;
    std::shared_ptr<FileSystem2::FileInfo> info;
    std::string path;
    bool current = false;
    std::exception_ptr failure;
  };

  std::string localPathOf(std::int32_t id) const;
  // Reads the chunk's address and file information and, unless its local
  // file is current, begins reading the file ahead.
  PreparedChunk prepareChunk(std::int32_t id);
  // prepareChunk, keeping what it raised for the chunk's turn.
  PreparedChunk prepareAhead(std::int32_t id);
  // Fetches the chunk (at most kMaxDownloadAttempts downloads until its MD5
  // is the service's), runs `beforeProcessing`, processes it and lists the
  // file for deletion → the path; the file goes when fetching or processing
  // fails.
  std::string completeChunk(const PreparedChunk& chunk, ByteArray& checksum,
                            const std::function<void()>& beforeProcessing);
  void addTraffic(const InternalSFPClient& fileClient);

  Event::EventSource chunkEvents_;
  Event::EventSource fileEvents_;
  Ice::CommunicatorPtr communicator_;
  SessionPrx session_;
  std::string name_;
  std::shared_ptr<Service::ChunkServicePrx> chunkService_;
  struct FileClientEntry {
    Util::Handle<InternalSFPClient> client;
    double bytesCounted = 0;  // of its running totals, what this object added already
    double timeCounted = 0;
  };
  std::unordered_map<std::string, FileClientEntry> fileClients_;
  std::vector<std::string> tempFiles_;
  double bytesTotal_ = 0;
  double timeTotal_ = 0;
  std::string tempDir_;
  std::vector<std::shared_ptr<Service::ChunkInfo>> serverList_;
  std::unordered_map<std::int32_t, std::int32_t> marks_;
  ChunkIdList pending_;
};

// The generic client of one chunk name; its checksums live only in memory.
class CommonChunkClient : public ChunkClientBase {
 public:
  CommonChunkClient(Ice::CommunicatorPtr communicator, SessionPrx session, std::string name);

  std::int32_t checkUpdate(ChunkIdList& out, bool all) override;
  std::int32_t writeBack() override;

  const ChunkIndexMap& localChecksums() const { return localChecksums_; }

 protected:
  ChunkIndexMap& downloadedChecksums() override { return localChecksums_; }

  ChunkIndexMap localChecksums_;
};

// The client bound to a local chunk enumerator (`Enum`: a chunk enumerator
// with getDatabaseName and getFileName); the chunk name is the enumerator's
// name, the checksums live in "checksum" of the enumerator's file under
// getChunkName().
template <class Enum>
class QuoteClient : public ChunkClientBase {
 public:
  QuoteClient(Util::Handle<Enum> chunkEnum, Ice::CommunicatorPtr communicator, SessionPrx session)
      : ChunkClientBase(std::move(communicator), std::move(session), chunkEnum->getDatabaseName()),
        checksumEnum_(new ChecksumEnum(chunkEnum->getFileName())),
        chunkEnum_(std::move(chunkEnum)) {}

  // Loads the stored checksums of getChunkName() anew, marks against them
  // and empties the pending list.
  std::int32_t checkUpdate(ChunkIdList& out, bool all) override {
    const std::string name = getChunkName();
    ChunkIndexMap stored;
    Util::Handle<ChecksumEnum> reader(new ChecksumEnum(chunkEnum_->getFileName()));
    reader->loadChunkIndex(name, stored);
    ChunkIndexMap& entry = checksums_[name];
    entry = std::move(stored);
    const std::int32_t count = markAgainst(entry, out, all);
    emptyPending();
    return count;
  }

  // Saves the checksums of getChunkName() (when a run made any), then
  // deletes the temporary files → 0.
  std::int32_t writeBack() override {
    const std::string name = getChunkName();
    if (const auto entry = checksums_.find(name); entry != checksums_.end())
      saveChecksums(*checksumEnum_, name, entry->second);
    deleteTempFiles();
    return 0;
  }

  // The name the checksums are kept under.
  virtual std::string getChunkName() { return chunkEnum_->getDatabaseName(); }

  // Fetches a whole database published as a blob of `service` into
  // `localPath` and copies its database named like the checksum entry
  // (`checksumName`, or the blob name when empty) into the enumerator's
  // file; the entry keeps the MD5 of the imported file under id -1 → the
  // number of records copied, 0 when the stored MD5 shows the blob current.
  std::int32_t downloadBlob(Service::ChunkServicePrx& service, const std::string& blobName,
                            const std::string& localPath, const std::string& checksumName) {
    const std::string entry = checksumName.empty() ? blobName : checksumName;
    const std::string path = Util::fullPath(localPath);
    ChunkIndexMap stored;
    checksumEnum_->loadChunkIndex(entry, stored);
    if (!fetchBlob(service, blobName, path, stored)) return 0;
    const int copied = VKNChunk::CChunkEnumBase::importTableFromFile(entry, path, chunkEnum_->getFileName(),
                                                                     chunkEnum_->getDbEnv(), DB_BTREE);
    ByteArray digest(kMd5Size);
    Util::md5File(path, digest.data());
    saveChecksums(*checksumEnum_, entry, ChunkIndexMap{{kBlobChunkId, std::move(digest)}});
    return copied;
  }

  const Util::Handle<Enum>& chunkEnum() const { return chunkEnum_; }
  const Util::Handle<ChecksumEnum>& checksumEnum() const { return checksumEnum_; }

 protected:
  ChunkIndexMap& downloadedChecksums() override { return checksums_[getChunkName()]; }

  std::unordered_map<std::string, ChunkIndexMap> checksums_;

 private:
  Util::Handle<ChecksumEnum> checksumEnum_;
  Util::Handle<Enum> chunkEnum_;
};

}  // namespace VKN::Client
