/*
 * Fetches the list blobs from the miscellaneous chunk service one after another and imports each
 * into its database in the shared data file. The checksum name of each blob is
 * "<database>:<blob>". The kept MD5 is loaded unless `force` is set and passed to the fetch, so
 * that an unchanged blob is skipped. After a successful import it is replaced by the MD5 of the
 * imported file.
 */
#include "quote/client/ListBlobUpdate.h"

#include <sys/stat.h>

#include "quote/chunk/ChunkIO.h"
#include "quote/chunkfile/Md5.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/pub/PathUtil.h"

namespace VKN::Client {

namespace {

struct ListBlob {
  const char* blobName;
  const char* databaseName;
  const char* recordKey;  // only this record; every record when empty
  DBTYPE type;
};

// Blobs are imported in this order. The three "vantix" blobs share a database but keep their
// checksums under different names.
constexpr ListBlob kListBlobs[] = {
    {"stock_2_5_2", "vantix", VKNChunk::kStockListKey, DB_HASH},
    {"tradedate_2_5", "vantix", VKNChunk::kTradeDateListKey, DB_HASH},
    {"sector_2_5", "vantix", "", DB_HASH},
    {"cctv_2_5", "cctvdata", "", DB_BTREE},
    {"fund_2_5", "fundinfo", "", DB_BTREE},
};

constexpr const char* kMiscChunkName = "miscQuote";

// The generic client of the miscellaneous chunk service, for its blobs.
class MiscBlobClient : public CommonChunkClient {
 public:
  MiscBlobClient(Ice::CommunicatorPtr communicator, SessionPrx session)
      : CommonChunkClient(std::move(communicator), std::move(session), kMiscChunkName),
        service_(chunkServiceOf(kMiscChunkName)) {}

  // Into `path` → false when the kept MD5 shows the blob current.
  bool fetch(const std::string& blobName, const std::string& path, const ChunkIndexMap& kept) {
    // The service proxy is looked up once in the constructor; when there is none, this throws
    // rather than dereferencing it.
    if (!service_) throw IceUtil::NullHandleException(__FILE__, __LINE__);
    return fetchBlob(*service_, blobName, path, kept);
  }

 private:
  std::shared_ptr<Service::ChunkServicePrx> service_;
};

bool importBlob(const ListBlobContext& context, MiscBlobClient& misc, const ListBlob& blob, bool force) {
  const std::string checksumName = std::string(blob.databaseName) + ":" + blob.blobName;
  ChunkIndexMap kept;
  // With `force` the kept map stays empty, so no stored MD5 can mark the blob current.
  if (!force) context.checksums.loadChunkIndex(checksumName, kept);
  ::mkdir(misc.tempDir().c_str(), 0755);
  const std::string path = Util::fullPath(misc.tempDir() + "/" + blob.blobName + ".bin");
  if (!misc.fetch(blob.blobName, path, kept)) return false;
  const std::string key = blob.recordKey;
  VKNChunk::CChunkIO().importFile(context.dataFile, blob.databaseName, ByteArray(key.begin(), key.end()), path,
                                  blob.type);
  // The digest is taken of the downloaded file after the import and saved as the only entry under
  // kBlobChunkId. A throwing import skips the save, so the old MD5 stays.
  ByteArray digest(ChunkClientBase::kMd5Size);
  Util::md5File(path, digest.data());
  ChunkClientBase::saveChecksums(context.checksums, checksumName,
                                 ChunkIndexMap{{ChunkClientBase::kBlobChunkId, std::move(digest)}});
  Util::removeFile(path);
  return true;
}

}  // namespace

int updateListBlobs(const ListBlobContext& context, bool force) {
  Util::Handle<MiscBlobClient> misc(new MiscBlobClient(context.communicator, context.session));
  int imported = 0;
  // A blob that throws ends the loop, and the blobs after it are not tried.
  for (const ListBlob& blob : kListBlobs) imported += importBlob(context, *misc, blob, force) ? 1 : 0;
  return imported;
}

}  // namespace VKN::Client
