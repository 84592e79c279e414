/*
 * Implements ChunkClientBase and CommonChunkClient. The base holds three things: the service's
 * chunk list, one mark per listed id (1 when the chunk is missing locally or changed, 0
 * otherwise), and the pending id list. checkUpdate sets the marks, requestChunk and
 * requestAllChanged fill the pending list from them, and downloadPending fetches each pending
 * chunk and stores its checksum in the map that downloadedChecksums names. Fetching goes through
 * one cached file client per file-service endpoint; each client's traffic is added to this
 * object's totals and its events feed fileEvents_. Every fetched file stays listed in tempFiles_
 * until deleteTempFiles removes it.
 */
#include "quote/client/ChunkClient.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "quote/chunkfile/Md5.h"
#include "quote/db/LoadTimeConstants.h"
#include "quote/pub/NamedObjects.h"
#include "quote/pub/PathUtil.h"
#include "quote/service/Endpoints.h"

namespace VKN::Client {
namespace FS2 = FileSystem2;

namespace {

// Raises the Ice null-handle exception with the caller's source position. It is used for every
// null session, communicator, service or file information met here.
[[noreturn]] void nullHandle(const char* file, int line) { throw IceUtil::NullHandleException(file, line); }

// The module's temporary-data folder when its start-up published one.
std::string publishedTempDir() {
  // Opens the named shared section without creating it. When the section does not exist, the
  // default folder is kept.
  Util::CInternalSharedMemory section(VKNChunk::kTempDataPathName, 0, nullptr);
  return section.existed() ? section.getText() : std::string();
}

}  // namespace

ChunkClientBase::ChunkClientBase(Ice::CommunicatorPtr communicator, SessionPrx session, std::string name)
    : communicator_(std::move(communicator)),
      session_(std::move(session)),
      name_(std::move(name)),
      tempDir_(kDefaultTempDir) {
  // chunkServiceOf needs session_ and communicator_, which the initialiser list has already set. A
  // null answer is stored and only raised when chunkService() is called.
  chunkService_ = chunkServiceOf(name_);
  if (std::string published = publishedTempDir(); !published.empty()) tempDir_ = std::move(published);
}

ChunkClientBase::~ChunkClientBase() {
  // Detaches fileEvents_ from each cached file client's events before fileEvents_ is destroyed
  // with this object.
  for (auto& [endpoint, entry] : fileClients_) entry.client->events().removeChild(&fileEvents_);
}

const SessionPrx& ChunkClientBase::session() const {
  if (!session_) nullHandle(__FILE__, __LINE__);
  return session_;
}

const std::shared_ptr<Service::ChunkServicePrx>& ChunkClientBase::chunkService() const {
  if (!chunkService_) nullHandle(__FILE__, __LINE__);
  return chunkService_;
}

std::shared_ptr<Service::ChunkServicePrx> ChunkClientBase::chunkServiceOf(const std::string& chunkName) const {
  const std::string endpoint = session()->getEndpointByChunkName(chunkName);
  if (!communicator_) nullHandle(__FILE__, __LINE__);
  const auto proxy = communicator_->stringToProxy(endpoint);
  return proxy ? Ice::checkedCast<Service::ChunkServicePrx>(proxy) : nullptr;
}

std::int32_t ChunkClientBase::onChunkChanged(std::int32_t) { return 0; }

// Worked example: the service lists 1, 2 and 3, and local holds 1 with the same checksum, 2 with a
// different one and 3 with an empty one. The marks become 0, 1 and 0, onChunkChanged runs for 2
// only, and out is {2}, or {1, 2, 3} with all. An id missing from local is marked 1 without a call
// to onChunkChanged.
std::int32_t ChunkClientBase::markAgainst(const ChunkIndexMap& local, ChunkIdList& out, bool all) {
  marks_.clear();
  for (const auto& info : serverList_) {
    if (!info) nullHandle(__FILE__, __LINE__);
    const std::int32_t id = info->chunkId;
    marks_[id] = 0;
    const auto stored = local.find(id);
    if (stored == local.end()) {
      marks_[id] = 1;
    } else if (!stored->second.empty() && stored->second != info->content) {
      // Checksums are binary: equal only when every byte is, lengths included.
      marks_[id] = 1;
      onChunkChanged(id);
    }
  }
  out.clear();
  // marks_ is unordered, so the ids are sorted after they are collected.
  for (const auto& [id, mark] : marks_)
    if (all || mark == 1) out.push_back(id);
  std::sort(out.begin(), out.end());
  return static_cast<std::int32_t>(out.size());
}

std::int32_t ChunkClientBase::getPendingIds(ChunkIdList& out) {
  out = pending_;
  return static_cast<std::int32_t>(out.size());
}

std::int32_t ChunkClientBase::requestChunk(std::int32_t id, bool force) {
  const auto mark = marks_.find(id);
  // Only ids from the last marking can be queued, and force lets an unchanged one through.
  if (mark == marks_.end() || (!force && mark->second != 1)) return -1;
  pending_.push_back(id);
  return 1;
}

std::int32_t ChunkClientBase::pendingCount() { return static_cast<std::int32_t>(pending_.size()); }

std::int32_t ChunkClientBase::requestAllChanged() {
  pending_.clear();
  for (const auto& [id, mark] : marks_)
    if (mark == 1) pending_.push_back(id);
  return 0;
}

void ChunkClientBase::clearPending() { pending_.clear(); }

std::int32_t ChunkClientBase::downloadPending() {
  chunkEvents_.fireStart("");
  ChunkIdList ids;
  getPendingIds(ids);
  const auto total = static_cast<std::uint32_t>(ids.size());
  // The map is looked up once, before the loop, so every chunk of the run lands in the same map.
  ChunkIndexMap& checksums = downloadedChecksums();
  char text[1024];
  std::optional<PreparedChunk> next;
  for (std::uint32_t i = 1; i <= total; ++i) {
    const std::int32_t id = ids[i - 1];
    std::snprintf(text, sizeof text, "%02f%% now downloading: %08d\n", i * 100.0 / total, id);
    // Uses the chunk prepared during the previous pass when there is one. A failure kept by
    // prepareAhead is raised now, at that chunk's turn.
    const PreparedChunk chunk = next ? std::move(*next) : prepareChunk(id);
    next.reset();
    if (chunk.failure) std::rethrow_exception(chunk.failure);
    ByteArray checksum;
    // The next chunk is prepared only after this file has matched its digest and just before
    // processing, so its read-ahead overlaps processChunk.
    completeChunk(chunk, checksum, [&] {
      if (i < total) next = prepareAhead(ids[i]);
    });
    // Each checksum is stored as its chunk completes, so chunks finished before a failure keep
    // theirs while the pending list and the marks stay.
    checksums[id] = std::move(checksum);
    chunkEvents_.fireProgress(i, total, text);
  }
  pending_.clear();
  // The fetched ids are unmarked only after every chunk has succeeded.
  for (std::int32_t id : ids)
    if (const auto mark = marks_.find(id); mark != marks_.end()) mark->second = 0;
  chunkEvents_.fireEnd("");
  return 0;
}

std::int32_t ChunkClientBase::processChunk(std::int32_t, const std::string&, const ByteArray&) { return 0; }

std::int32_t ChunkClientBase::getServerIds(ChunkIdList& out) {
  if (serverList_.empty()) resetServices();
  out.clear();
  for (const auto& info : serverList_) {
    if (!info) nullHandle(__FILE__, __LINE__);
    out.push_back(info->chunkId);
  }
  std::sort(out.begin(), out.end());
  return static_cast<std::int32_t>(out.size());
}

std::int32_t ChunkClientBase::resetServices() {
  serverList_.clear();
  chunkService()->readAllId(serverList_);
  return static_cast<std::int32_t>(serverList_.size());
}

std::string ChunkClientBase::localPathOf(std::int32_t id) const {
  // Both folders are made on every call so the file can be written at once. The name pads the id
  // to eight digits, so id 42 gives 00000042.bin.
  const std::string folder = Util::fullPath(tempDir_ + name_);
  Util::makeDirectory(Util::fullPath(tempDir_));
  Util::makeDirectory(folder);
  char file[32];
  std::snprintf(file, sizeof file, "/%.8d.bin", id);
  return Util::normalizePath(folder + file);
}

std::string ChunkClientBase::downloadChunk(std::int32_t id, ByteArray& checksum) {
  return completeChunk(prepareChunk(id), checksum, [] {});
}

ChunkClientBase::PreparedChunk ChunkClientBase::prepareChunk(std::int32_t id) {
  PreparedChunk chunk;
  chunk.id = id;
  std::string address;
  chunkService()->readAddressById(id, address);
  std::string endpoint, identity;
  if (!Service::sfpUrlToEndpoint(address, endpoint, identity, chunk.remotePath))
    throw FS2::FileIOException("无效的文件服务地址:" + address);
  chunk.fileClient = getFileClient(endpoint);
  chunk.info = chunk.fileClient->listSingleFile(chunk.remotePath);
  if (!chunk.info) nullHandle(__FILE__, __LINE__);
  if (chunk.info->md5.size() != kMd5Size) throw FS2::FileIOException("无效的文件校验码:" + chunk.remotePath);
  chunk.path = localPathOf(id);
  ByteArray local(kMd5Size);
  // A missing local file gives the digest of no bytes, which does not equal a real chunk's MD5, so
  // that chunk is fetched.
  Util::md5File(chunk.path, local.data());
  chunk.current = local == chunk.info->md5;
  // Read-ahead starts only for files that have to be fetched.
  if (!chunk.current) chunk.fileClient->readAhead(chunk.remotePath, chunk.info->size, kPieceLength);
  return chunk;
}

ChunkClientBase::PreparedChunk ChunkClientBase::prepareAhead(std::int32_t id) {
  try {
    return prepareChunk(id);
  } catch (...) {
    PreparedChunk failed;
    failed.id = id;
    failed.failure = std::current_exception();
    return failed;
  }
}

std::string ChunkClientBase::completeChunk(const PreparedChunk& chunk, ByteArray& checksum,
                                           const std::function<void()>& beforeProcessing) {
  try {
    bool matches = chunk.current;
    // The attempt count is checked before each download, so at most kMaxDownloadAttempts downloads
    // are made and the next pass raises.
    for (int attempt = 0; !matches; ++attempt) {
      if (attempt == kMaxDownloadAttempts)
        throw FS2::FileIOException("MD5 mismatch: " + chunk.remotePath + " -> " + chunk.path);
      // Its digest is checked here and it is deleted after the run: no flush to disk.
      chunk.fileClient->download(chunk.remotePath, chunk.path, chunk.info->size, kPieceLength, {},
                                 InternalSFPClient::Placement::Temporary);
      addTraffic(*chunk.fileClient);
      matches = chunk.fileClient->lastDigest() == chunk.info->md5;
    }
    beforeProcessing();
    processChunk(chunk.id, chunk.path, chunk.info->md5);
  } catch (...) {
    // Any failure, including one from processChunk, deletes the local file before the exception
    // passes on.
    Util::removeFile(chunk.path);
    throw;
  }
  // Only a processed file is listed, and checksum is set only here, so a failure leaves the
  // caller's checksum unchanged.
  tempFiles_.push_back(chunk.path);
  checksum = chunk.info->md5;
  return chunk.path;
}

bool ChunkClientBase::fetchBlob(Service::ChunkServicePrx& service, const std::string& blobName,
                                const std::string& localPath, const ChunkIndexMap& stored) {
  std::string address;
  service.readAddressByBlobName(blobName, address);
  std::string endpoint, identity, remotePath;
  if (!Service::sfpUrlToEndpoint(address, endpoint, identity, remotePath))
    throw FS2::FileIOException("无效的文件服务地址:" + address);
  const auto fileClient = getFileClient(endpoint);
  const auto info = fileClient->listSingleFile(remotePath);
  if (!info) nullHandle(__FILE__, __LINE__);
  if (info->md5.size() != kMd5Size) throw FS2::FileIOException("无效的文件校验码:" + remotePath);
  // Checksums are binary: equal only when every byte is.
  if (const auto current = stored.find(kBlobChunkId); current != stored.end() && current->second == info->md5)
    return false;
  std::uint8_t local[kMd5Size];
  Util::md5File(localPath, local);
  // A local file that already has the service's digest is not downloaded, but true is still
  // returned so the caller imports it.
  if (std::memcmp(local, info->md5.data(), kMd5Size) != 0) {
    // A file that arrives with another digest is refused, never imported.
    fileClient->download(remotePath, localPath, info->size, kPieceLength, info->md5);
    addTraffic(*fileClient);
  }
  return true;
}

// The file client's totals run from its creation: only what grew since the
// last look is added.
void ChunkClientBase::addTraffic(const InternalSFPClient& fileClient) {
  // Worked example: a client whose running total was 1,000 bytes at the last look and is 1,500 now
  // adds 500 to bytesTotal_.
  for (auto& [endpoint, entry] : fileClients_) {
    if (entry.client.get() != &fileClient) continue;
    double bytes = 0, milliseconds = 0;
    fileClient.getTraffic(bytes, milliseconds);
    bytesTotal_ += bytes - entry.bytesCounted;
    timeTotal_ += milliseconds - entry.timeCounted;
    entry.bytesCounted = bytes;
    entry.timeCounted = milliseconds;
  }
}

Util::Handle<InternalSFPClient> ChunkClientBase::getFileClient(const std::string& endpoint) {
  // There is one file client per endpoint text, and later calls reuse it together with its traffic
  // counters.
  if (const auto found = fileClients_.find(endpoint); found != fileClients_.end()) return found->second.client;
  if (!communicator_) nullHandle(__FILE__, __LINE__);
  auto service = Ice::checkedCast<FS2::SuperFTPServicePrx>(communicator_->stringToProxy(endpoint));
  Util::Handle<InternalSFPClient> client(new InternalSFPClient(std::move(service), communicator_));
  // fileEvents_ becomes a parent of the client's events, so file progress from every client
  // reaches the listeners of fileEvents().
  client->events().addChild(&fileEvents_);
  fileClients_.emplace(endpoint, FileClientEntry{client});
  return client;
}

std::int32_t ChunkClientBase::saveChecksums(ChecksumEnum& checksumEnum, const std::string& chunkName,
                                            const ChunkIndexMap& checksums) {
  return checksumEnum.saveChunkIndex(chunkName, checksums);
}

std::int32_t ChunkClientBase::deleteTempFiles() {
  const auto count = static_cast<std::int32_t>(tempFiles_.size());
  for (const auto& file : tempFiles_) {
    ::chmod(file.c_str(), 0600);
    Util::removeFile(file);
  }
  tempFiles_.clear();
  return count;
}

CommonChunkClient::CommonChunkClient(Ice::CommunicatorPtr communicator, SessionPrx session, std::string name)
    : ChunkClientBase(std::move(communicator), std::move(session), std::move(name)) {}

std::int32_t CommonChunkClient::checkUpdate(ChunkIdList& out, bool all) {
  // localChecksums_ is the same map that downloadPending fills, so a later checkUpdate compares
  // against the chunks already downloaded.
  return markAgainst(localChecksums_, out, all);
}

std::int32_t CommonChunkClient::writeBack() {
  // Nothing is saved, so the checksums stay in memory only.
  deleteTempFiles();
  return 0;
}

}  // namespace VKN::Client
