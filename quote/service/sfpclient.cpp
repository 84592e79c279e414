/*
 * Downloads remote files from a file service into local files, and merges a local folder walk with
 * the service's listing into a FileTree that FileDownloadTask then walks to fetch what differs. A
 * download takes pieces from a FileReadStream, possibly one that readAhead began, and writes them
 * into a StagingFile while hashing them. It restarts from byte 0 when the service asks, and puts
 * the file in place only after the size and digest checks pass. FileTraversor is fed in a fixed
 * order: first the local walk's callbacks, then addServerEntry for each listed entry, then
 * markListedRoot, then prune, which drops whatever the service did not list.
 */
#include "quote/service/sfpclient.h"

#include "quote/chunkfile/Md5.h"
#include "quote/pub/Diagnostics.h"
#include "quote/pub/VKNException.h"

#include <Ice/Ice.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
namespace FS2 = VKN::FileSystem2;

namespace VKN::Client {
namespace {

// Bytes asked for per piece in each download that FileDownloadTask starts.
constexpr std::int32_t updatePieceLength = 5120;

// Every local or remote I/O failure inside download leaves as FileIOException, which download
// catches to fire its end event before rethrowing.
[[noreturn]] void fail(const std::string& reason) { throw FS2::FileIOException(reason); }

std::string errorText(int error) { return std::strerror(error); }

// A null class or proxy where one is needed: the run time's null-handle error.
[[noreturn]] void nullAnswer() { throw IceUtil::NullHandleException(__FILE__, __LINE__); }

// Hashes the whole file at path into a fresh kMd5Size-byte vector.
std::vector<std::uint8_t> md5Of(const std::string& path) {
  std::vector<std::uint8_t> digest(Util::kMd5Size);
  Util::md5File(path, digest.data());
  return digest;
}

// The staging file a download writes; it is created without permission bits
// and gets 0600 once complete. It deletes itself unless committed.
class StagingFile {
 public:
  // Opening in the constructor first removes any leftover staging file, so a download never
  // continues old bytes.
  explicit StagingFile(std::string path) : path_(std::move(path)) { open(); }
  // Deletes the staging path unless commitTo succeeded, so a failed or abandoned download leaves
  // no partial file behind.
  ~StagingFile() {
    close();
    if (!committed_) Util::removeFile(path_);
  }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  // Also used to restart a download: it removes the file, then recreates it empty. The descriptor
  // stays writable because it was opened read-write when the file was created.
  void open() {
    Util::removeFile(path_);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0);
    if (fd_ < 0) fail("创建本地文件失败:" + path_ + ",err:" + errorText(errno));
  }

  // Writes all of length, retrying on EINTR and continuing after short writes; answers false on an
  // error or on a write of zero bytes.
  bool write(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
      const ssize_t written = ::write(fd_, data, length);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      length -= static_cast<std::size_t>(written);
    }
    return true;
  }

  // Resetting fd_ to -1 makes a second call, such as the destructor's after commitTo, do nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::string& path() const { return path_; }

  // Puts the complete file in place of `target` with 0600; false (errno set)
  // when it cannot, and the staging file is then deleted as any other. A
  // durable placement reaches the disk before it counts; a temporary one (a
  // file checked by its digest and deleted after use) is only renamed.
  bool commitTo(const std::string& target, bool durable) {
    close();
    ::chmod(path_.c_str(), 0600);
    // committed_ takes the outcome, so a failed placement still lets the destructor delete the
    // staging file.
    committed_ = durable ? Util::replaceFile(path_, target) : ::rename(path_.c_str(), target.c_str()) == 0;
    return committed_;
  }

 private:
  std::string path_;
  // -1 whenever no descriptor is open.
  int fd_ = -1;
  // Set only by a successful commitTo; decides whether the destructor removes path_.
  bool committed_ = false;
};

// True when `path` is `root` or lies below it, both resolved as far as they exist.
bool within(const std::string& path, const std::string& root) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  const fs::path base = fs::weakly_canonical(root, error);
  if (error) return false;
  // Compares component by component, so a root /a/b contains /a/b/c but not /a/bc. When base is
  // used up before the first difference, resolved begins with it.
  auto [baseEnd, unused] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
  return baseEnd == base.end();
}

// Splits on '/' and drops empty parts. For example, "/a//b/" gives {"a","b"} and "" gives nothing;
// the loop runs once past the last slash to take the final part.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Text after the last '/', or the whole path when it has none; a trailing slash gives an empty
// name.
std::string lastPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t modificationTime(const struct stat& status) {
  // Nanoseconds since the epoch from st_mtim; enter compares this value to tell whether a file
  // changed since its MD5 was taken.
  return std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

}  // namespace

// The proxy may be null here; service() raises the null-handle error only when it is used.
InternalSFPClient::InternalSFPClient(std::shared_ptr<FS2::SuperFTPServicePrx> service,
                                     Ice::CommunicatorPtr communicator)
    : service_(std::move(service)), communicator_(std::move(communicator)) {}

InternalSFPClient::~InternalSFPClient() {
  // An unclaimed read-ahead is abandoned without adding its time to the traffic totals.
  if (readAhead_) readAhead_->abandon();
}

const std::shared_ptr<FS2::SuperFTPServicePrx>& InternalSFPClient::service() const {
  // Every remote call in this file passes through here, so a null proxy surfaces as
  // IceUtil::NullHandleException.
  if (!service_) nullAnswer();
  return service_;
}

std::shared_ptr<FS2::FileInfo> InternalSFPClient::listSingleFile(const std::string& remotePath) {
  // May answer null; download treats a null answer as the null-handle error.
  return service()->listSingleFile(remotePath);
}

void InternalSFPClient::getTraffic(double& bytes, double& milliseconds) const {
  // Totals over all downloads: bytes as each piece arrives, milliseconds as each stream's busy
  // time when it is finished.
  bytes = bytesTotal_;
  milliseconds = timeTotal_;
}

void InternalSFPClient::readAhead(const std::string& remotePath, std::int32_t size, std::int32_t pieceLength) {
  // The previous read-ahead is ended and its time counted, even when it is for the same file.
  if (readAhead_) finish(*readAhead_);
  readAhead_.reset();
  // A zero size or piece length leaves no read-ahead, so the next download begins its own reads.
  if (size > 0 && pieceLength > 0) readAhead_ = FileReadStream::start(service(), remotePath, size, pieceLength, 0);
}

std::shared_ptr<FileReadStream> InternalSFPClient::piecesOf(const std::string& remotePath, std::int32_t size,
                                                            std::int32_t pieceLength) {
  // Taking the read-ahead out with exchange means it is used at most once, whether it matches or
  // not.
  std::shared_ptr<FileReadStream> ahead = std::exchange(readAhead_, nullptr);
  // Reused only on an exact match, because its reads already began at offset 0 with that size and
  // piece length.
  if (ahead && ahead->remotePath() == remotePath && ahead->size() == size && ahead->pieceLength() == pieceLength)
    return ahead;
  if (ahead) finish(*ahead);
  return FileReadStream::start(service(), remotePath, size, pieceLength, 0);
}

void InternalSFPClient::finish(FileReadStream& stream) {
  // Stops any reads still outstanding, then adds the stream's busy time to the total.
  stream.abandon();
  timeTotal_ += stream.busyMilliseconds();
}

std::uint32_t InternalSFPClient::download(const std::string& remotePath, const std::string& localPath,
                                          std::int32_t size, std::int32_t pieceLength,
                                          const std::vector<std::uint8_t>& expectedMd5, Placement placement) {
  // Start fires before any check. End fires on success or on FileIOException only; other
  // exceptions leave without an end event.
  events_.fireStart("");
  const std::string folder = Util::parentDirectory(localPath);
  // Missing parent folders are created so the staging file beside localPath can be opened.
  if (!Util::isDirectory(folder)) Util::makeDirectories(folder);

  // A copy, because a restart may replace it with the service's new digest.
  std::vector<std::uint8_t> expected = expectedMd5;
  std::int64_t offset = 0;
  // Named localPath plus ".download"; it is removed on any exit that does not commit it.
  StagingFile file(localPath + ".download");
  std::shared_ptr<FileReadStream> pieces;
  try {
    // Size 0 is accepted: the loop is skipped and an empty file is committed if the digest allows.
    if (size < 0 || pieceLength <= 0) fail("远程文件长度无效:" + remotePath);
    pieces = piecesOf(remotePath, size, pieceLength);
    auto digest = std::make_unique<Util::Md5Digest>();
    int restarts = 0;
    FileReadStream::Piece piece;
    // offset < size is tested first, so no piece is taken once the file is complete; take
    // answering false ends the loop and is refused below as a short file.
    while (offset < size && pieces->take(piece)) {
      try {
        // Only FileNeedRedownloadException is handled here; any other stored failure leaves
        // through the outer handlers.
        if (piece.failure) std::rethrow_exception(piece.failure);
      } catch (const FS2::FileNeedRedownloadException&) {
        finish(*pieces);
        // With maxRestarts 3, the fourth request fails the download.
        if (++restarts > maxRestarts) fail("文件多次要求重新下载:" + remotePath);
        file.close();
        // Listed again because the file's size and digest may have changed on the service.
        const auto info = listSingleFile(remotePath);
        if (!info) nullAnswer();
        size = info->size;
        // Adopts the new digest only when a full-length one was expected, so a download without an
        // expected digest stays unchecked.
        if (expected.size() == Util::kMd5Size) expected = info->md5;
        if (size < 0) fail("远程文件长度无效:" + remotePath);
        offset = 0;
        // Reopening truncates the staging file and a new digest is made, so the restart writes and
        // hashes from byte 0 on a fresh stream.
        file.open();
        digest = std::make_unique<Util::Md5Digest>();
        pieces = FileReadStream::start(service(), remotePath, size, pieceLength, 0);
        continue;
      }
      // errno is saved at once for the message if the piece turns out empty.
      const int error = errno;
      const std::int32_t received = piece.count;
      // Traffic counts what arrived, before the checks below.
      bytesTotal_ += received;
      if (received == 0) fail("读取远程文件异常终止:" + remotePath + ",err:" + errorText(error));
      // The count must describe bytes that arrived and that the file has.
      if (received < 0 || std::size_t(received) > piece.data.size() || offset + received > size)
        fail("读取远程文件异常终止:" + remotePath + ",err:" + "长度不符");
      // Reached only after those checks, so at most size bytes are written; for example, size
      // 10000 with 5120-byte pieces takes 5120 bytes, then 4880.
      if (!file.write(piece.data.data(), std::size_t(received)))
        fail("写入本地文件失败:" + localPath + ",err:" + errorText(errno));
      // Hashing as the bytes are written gives lastDigest_ without rereading the file.
      digest->update(piece.data.data(), std::size_t(received));
      offset += received;
      events_.fireProgress(static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), "");
      // A stop request after the last byte is ignored, so a complete file is still committed.
      if (events_.getStopRequest() && offset < size) fail("用户取消了文件下载");
      // A piece shorter than asked before the end: the reads ahead of it
      // start at the wrong offset.
      if (received < piece.requested && offset < size) {
        finish(*pieces);
        // For example, 3000 bytes answering a 5120-byte request at offset 0 restarts the reads at
        // 3000.
        pieces = FileReadStream::start(service(), remotePath, size, pieceLength, offset);
      }
    }
    // Finished on normal completion too, which adds its time and stops reads past the end.
    finish(*pieces);
    if (offset < size) fail("读取远程文件异常终止:" + remotePath);
    file.close();
    // lastDigest_ changes only once every byte has arrived; after a digest mismatch below it holds
    // the mismatched digest.
    lastDigest_.assign(Util::kMd5Size, 0);
    digest->finish(lastDigest_.data());
    if (expected.size() == Util::kMd5Size && lastDigest_ != expected) fail("下载文件校验失败:" + remotePath);
    // Coming last, the commit replaces localPath only after the size and digest have passed.
    if (!file.commitTo(localPath, placement == Placement::Durable))
      fail("写入本地文件失败:" + localPath + ",err:" + errorText(errno));
  } catch (const FS2::FileIOException&) {
    // Every failure finishes the stream, so outstanding reads stop and their time is counted.
    if (pieces) finish(*pieces);
    events_.fireEnd("");
    throw;
  } catch (...) {
    if (pieces) finish(*pieces);
    throw;
  }
  events_.fireEnd("");
  // offset equals size here.
  return static_cast<std::uint32_t>(offset);
}

void InternalSFPClient::buildTree(const std::string& localRoot, const std::string& remoteRoot,
                                  const std::string& targetRoot, const Util::Handle<FileTree>& root) {
  // All three roots are normalized because the traversor's maps are keyed on normalized paths.
  const std::string local = Util::normalizePath(localRoot);
  const std::string remote = Util::normalizePath(remoteRoot);
  const std::string target = Util::normalizePath(targetRoot);
  // Records whether the local root existed before makeDirectories below creates it.
  root->existsLocally = Util::isDirectory(local) ? 1 : 0;
  root->isDirectory = 1;
  root->localPath = local;
  root->targetPath = target;
  root->remotePath = remote;
  root->name = lastPart(local);

  FileTraversor traversor(root);
  Util::makeDirectories(local);
  Util::makeDirectories(target);
  // The walk feeds the traversor's callbacks, filling the tree with local nodes.
  Util::walkDirectory(local, &traversor);

  // Merged after the walk, so listed entries can match local nodes by remote path.
  for (const auto& entry : service()->list(remote, 1)) {
    if (!entry) nullAnswer();
    // A refused entry is reported and skipped; the build goes on.
    if (!traversor.addServerEntry(*entry)) VKN::Util::diag("拒绝远程文件:%s\n", entry->path.c_str());
  }
  // Must come before prune, which would otherwise drop the whole tree.
  traversor.markListedRoot(remote);
  traversor.prune(root);
}

// The root starts as the current folder and the bottom of the stack, and is registered under both
// its paths.
FileTraversor::FileTraversor(const Util::Handle<FileTree>& root) : root_(root), current_(root), stack_{root} {
  remotePaths_[root->remotePath] = root;
  localPaths_[root->localPath] = root;
}

// Reuses the node already registered under this local path, else makes a new child of the current
// folder.
Util::Handle<FileTree> FileTraversor::enter(const std::string& path, const struct stat& status, bool directory) {
  Util::Handle<FileTree> node;
  const auto known = localPaths_.find(path);
  const bool registered = known != localPaths_.end();
  node = registered ? known->second : Util::Handle<FileTree>(new FileTree);
  const std::int64_t time = modificationTime(status);
  // A changed modification time clears the cached MD5 so addServerEntry rehashes the file; an
  // unchanged time keeps it.
  if (registered && node->localTime != time) node->localMd5.clear();
  node->localTime = time;
  node->existsLocally = 1;
  // Reset so that only addServerEntry can mark the node remote in this pass.
  node->existsRemotely = 0;
  node->localPath = path;
  node->name = lastPart(path);
  // Follows the current folder, so the parent's enterFolder must already have made it current.
  node->remotePath = Util::normalizePath(current_->remotePath + "/" + node->name);
  node->targetPath = Util::normalizePath(current_->targetPath + "/" + node->name);
  node->isDirectory = directory ? 1 : 0;
  if (!directory) node->localSize = static_cast<std::int32_t>(status.st_size);
  if (!registered) {
    current_->children.push_back(node);
    localPaths_[path] = node;
  }
  remotePaths_[node->remotePath] = node;
  return node;
}

int FileTraversor::file(const std::string& path, const struct stat& status) {
  enter(path, status, false);
  return 0;
}

int FileTraversor::enterFolder(const std::string& path, const struct stat& status) {
  // The folder stays current until its leaveFolder.
  current_ = enter(path, status, true);
  stack_.push_back(current_);
  return 0;
}

int FileTraversor::leaveFolder(const std::string&) {
  // An unmatched leaveFolder empties the stack and leaves current_ unchanged.
  if (!stack_.empty()) stack_.pop_back();
  if (!stack_.empty()) current_ = stack_.back();
  return 0;
}

bool FileTraversor::addServerEntry(const FS2::FileInfo& entry) {
  const std::string path = Util::normalizePath(entry.path);
  // A listed path must name something below the listed folder, part by part.
  const std::string under = root_->remotePath == "/" ? "/" : root_->remotePath + "/";
  // The trailing slash keeps /ab out of a root /a and refuses the root itself; with root "/" any
  // absolute path passes.
  if (path.compare(0, under.size(), under) != 0) return false;
  for (const auto& part : splitPath(path))
    if (part == "." || part == ".." || part.find_first_of("\\:") != std::string::npos) return false;

  // A path the walk already registered only takes the service's size and digest.
  const auto known = remotePaths_.find(path);
  if (known != remotePaths_.end()) {
    FileTree& node = *known->second;
    node.remoteMd5 = entry.md5;
    node.remoteSize = entry.size;
    node.existsRemotely = 1;
    // Only kind 0, which addRemoteEntry also treats as a file, is compared, and the local MD5 is
    // computed once, when enter left it empty.
    if (entry.kind == 0) {
      if (node.localMd5.empty()) node.localMd5 = md5Of(node.localPath);
      // Both digests must be full length and differ, so a missing digest on either side never
      // flags a download.
      if (node.localMd5.size() == Util::kMd5Size && node.remoteMd5.size() == Util::kMd5Size &&
          node.localMd5 != node.remoteMd5)
        node.needsDownload = 1;
    }
  } else if (!addRemoteEntry(entry)) {
    return false;
  }
  // Recorded as listed so prune keeps the node.
  serverPaths_[path] = remotePaths_[path];
  return true;
}

// Walks the path one part at a time from the root, reusing nodes known by remote path and creating
// the missing ones, each flagged for download.
bool FileTraversor::addRemoteEntry(const FS2::FileInfo& entry) {
  const auto parts = splitPath(Util::normalizePath(entry.path));
  std::string relative = "/";
  Util::Handle<FileTree> parent = root_;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    relative += parts[k];
    const auto known = remotePaths_.find(relative);
    if (known != remotePaths_.end()) {
      parent = known->second;
    } else {
      Util::Handle<FileTree> node(new FileTree);
      // Only the last part of a kind 0 entry is a file; every part before it becomes a folder.
      node->isDirectory = (k + 1 == parts.size() && entry.kind == 0) ? 0 : 1;
      node->existsLocally = 0;
      node->name = parts[k];
      // Paths follow the parent, so a node under a reused parent lands in that parent's folders.
      node->localPath = parent->localPath + "/" + parts[k];
      node->targetPath = parent->targetPath + "/" + parts[k];
      node->remotePath = relative;
      node->existsRemotely = 1;
      node->remoteMd5 = entry.md5;
      node->remoteSize = entry.size;
      node->needsDownload = 1;
      // Local links must not carry a node out of the folders either.
      if (!within(node->localPath, root_->localPath) || !within(node->targetPath, root_->targetPath)) return false;
      // An existing node at the same local path is used instead of the new one.
      const auto local = localPaths_.find(node->localPath);
      if (local == localPaths_.end()) {
        parent->children.push_back(node);
        localPaths_[node->localPath] = node;
      }
      // Either node is flagged and filed under its own remote path.
      Util::Handle<FileTree> registered = localPaths_[node->localPath];
      registered->needsDownload = 1;
      remotePaths_[registered->remotePath] = registered;
      parent = registered;
    }
    relative += "/";
  }
  return true;
}

void FileTraversor::markListedRoot(const std::string& remoteRoot) {
  root_->existsRemotely = 1;
  serverPaths_[Util::normalizePath(remoteRoot)] = root_;
}

// A node missing from serverPaths_ loses its children and its map entries and answers 1, so its
// parent drops it. Folders made earlier in a refused addRemoteEntry go this way unless they were
// listed.
int FileTraversor::prune(const Util::Handle<FileTree>& node) {
  int result = 0;
  if (serverPaths_.find(node->remotePath) == serverPaths_.end()) {
    node->children.clear();
    const auto remote = remotePaths_.find(node->remotePath);
    // The identity check keeps an entry that another node has taken over.
    if (remote != remotePaths_.end() && remote->second.get() == node.get()) remotePaths_.erase(remote);
    const auto local = localPaths_.find(node->localPath);
    if (local != localPaths_.end() && local->second.get() == node.get()) localPaths_.erase(local);
    result = 1;
  }
  std::vector<Util::Handle<FileTree>> kept;
  for (const auto& child : node->children)
    if (prune(child) == 0) kept.push_back(child);
  node->children = std::move(kept);
  return result;
}

FileDownloadTask::FileDownloadTask(const Util::Handle<InternalSFPClient>& client, IDownloadCallback* callback)
    : callback_(callback), client_(client) {
  // Makes per-piece events of each download reach fileEvents_; the destructor removes it again.
  client_->events().addChild(&fileEvents_);
}

FileDownloadTask::~FileDownloadTask() { client_->events().removeChild(&fileEvents_); }

namespace {

// Also counts files that visit skips or leaves under folders it does not enter, so done can stay
// below total.
std::int32_t countDownloads(const FileTree& node) {
  if (node.isDirectory == 0) return node.needsDownload ? 1 : 0;
  std::int32_t count = 0;
  for (const auto& child : node.children) count += countDownloads(*child);
  return count;
}

}  // namespace

void FileDownloadTask::run(const Util::Handle<FileTree>& root) {
  done_ = 0;
  // total is fixed before any download and done restarts at 0.
  total_ = countDownloads(*root);
  taskEvents_.fireStart("");
  visit(*root);
  taskEvents_.fireEnd("");
}

int FileDownloadTask::visit(FileTree& node) {
  int result = 0;
  bool skip = false, stop = false;
  if (callback_) {
    callback_->beforeNode(&node, skip, stop);
    // On stop, a folder is still created but none of its children are visited, and no file is
    // fetched; -1 propagates up and ends the run.
    if (stop) result = -1;
  }
  // isDirectory must be exactly 1; a node left at -1 takes the file branch.
  if (node.isDirectory == 1) {
    if (node.existsRemotely == 1) {
      // The target folder must exist before its children are fetched; a failure throws out of the
      // run.
      if (Util::makeDirectory(node.targetPath) != 1) throw Util::CFailToMakeDirException("sfpclient", __LINE__);
      for (std::size_t i = 0; result == 0 && i < node.children.size(); ++i)
        if (visit(*node.children[i]) == -1) result = -1;
    }
  } else if (node.needsDownload && !skip && result == 0) {
    // Passes the listed digest, so a mismatch throws and ends the run.
    client_->download(node.remotePath, node.targetPath, node.remoteSize, updatePieceLength, node.remoteMd5);
    node.existsLocally = 1;
    // The file just written, wherever the download went.
    node.localMd5 = client_->lastDigest();
    // Cleared only when the written digest equals the listed one; with no listed digest the flag
    // stays set.
    if (node.localMd5.size() == Util::kMd5Size && node.localMd5 == node.remoteMd5) node.needsDownload = 0;
    ++done_;
    taskEvents_.fireProgress(static_cast<std::uint32_t>(done_), static_cast<std::uint32_t>(total_), "");
    // Checked after each file, so the file in progress always completes first.
    if (taskEvents_.getStopRequest()) result = -1;
    // Runs only for fetched files.
    if (callback_) callback_->afterNode(&node);
  }
  return result;
}

}  // namespace VKN::Client
