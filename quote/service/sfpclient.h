#pragma once
// The client of one file-service endpoint: fetches a remote file into a local
// one in pieces, and builds the merged tree of a remote folder and a local
// folder, of which FileDownloadTask fetches what differs.
//
// Everything a service sends is checked before it is used: a listed path may
// not leave the folder it is fetched into, a piece may not claim more bytes
// than it carries or than the file has, and restarts the service asks for are
// bounded. A file is written under a staging name and renamed into place once
// its size (and digest, when one is expected) match.

#include "quote/pub/EventSource.h"
#include "quote/pub/Handle.h"
#include "quote/pub/PathUtil.h"
#include "quote/service/FS2.h"
#include "quote/service/FileReadStream.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace VKN::Client {

class FileTree : public Util::CUnknown<FileTree> {
 public:
  std::string name;
  std::string localPath;
  std::string targetPath;
  std::string remotePath;
  std::int32_t existsLocally = -1;
  std::int32_t existsRemotely = -1;
  std::int32_t isDirectory = -1;
  std::vector<std::uint8_t> localMd5;
  std::vector<std::uint8_t> remoteMd5;
  std::int32_t needsDownload = 0;
  std::int64_t localTime = 0;  // nanoseconds since 1970
  std::int32_t localSize = 0;
  std::int32_t remoteSize = 0;
  std::vector<Util::Handle<FileTree>> children;
};

class InternalSFPClient : public Util::CUnknown<InternalSFPClient> {
 public:
  // Restarts a service may ask for (FileNeedRedownloadException) per file.
  static constexpr int maxRestarts = 3;

  InternalSFPClient(std::shared_ptr<FileSystem2::SuperFTPServicePrx> service, Ice::CommunicatorPtr communicator);
  ~InternalSFPClient() override;

  // Start, one progress event per piece, end; its stop request cancels.
  Event::EventSource& events() { return events_; }

  std::shared_ptr<FileSystem2::FileInfo> listSingleFile(const std::string& remotePath);
  void getTraffic(double& bytes, double& milliseconds) const;

  // How a downloaded file is put in place: flushed to disk before it is
  // renamed (a file that is kept), or only renamed (a temporary file whose
  // digest is checked before it is used and which is deleted afterwards).
  enum class Placement { Durable, Temporary };

  // Fetches the remote file into localPath with several reads in flight and
  // answers the bytes received. With a 16-byte expectedMd5 the file must have
  // that digest too. Reads that readAhead began for the same file, size and
  // piece length are taken over.
  std::uint32_t download(const std::string& remotePath, const std::string& localPath, std::int32_t size,
                         std::int32_t pieceLength, const std::vector<std::uint8_t>& expectedMd5 = {},
                         Placement placement = Placement::Durable);
  // Begins reading a file for its next download (say while the caller works
  // on the file before); nothing is written or reported until then. A later
  // read-ahead replaces this one.
  void readAhead(const std::string& remotePath, std::int32_t size, std::int32_t pieceLength);
  // The MD5 of the file the last download wrote, computed as it was written.
  const std::vector<std::uint8_t>& lastDigest() const { return lastDigest_; }

  // Fills `root` with the merged tree of localRoot and the service's
  // remoteRoot; files go to targetRoot when downloaded.
  void buildTree(const std::string& localRoot, const std::string& remoteRoot, const std::string& targetRoot,
                 const Util::Handle<FileTree>& root);

 private:
  const std::shared_ptr<FileSystem2::SuperFTPServicePrx>& service() const;
  // The read-ahead of the file when it matches, else reads begun now.
  std::shared_ptr<FileReadStream> piecesOf(const std::string& remotePath, std::int32_t size, std::int32_t pieceLength);
  // Ends a stream and counts its time.
  void finish(FileReadStream& stream);

  Event::EventSource events_;
  std::shared_ptr<FileSystem2::SuperFTPServicePrx> service_;
  Ice::CommunicatorPtr communicator_;
  double bytesTotal_ = 0;
  double timeTotal_ = 0;
  std::shared_ptr<FileReadStream> readAhead_;
  std::vector<std::uint8_t> lastDigest_;
};

// The local walk of buildTree, and the merge of the service's entries.
class FileTraversor : public Util::IInternalFileStatCallBack {
 public:
  explicit FileTraversor(const Util::Handle<FileTree>& root);

  int file(const std::string& path, const struct stat& status) override;
  int enterFolder(const std::string& path, const struct stat& status) override;
  int leaveFolder(const std::string& path) override;
  // Drops the nodes the service did not list; 1 when `node` itself goes.
  int prune(const Util::Handle<FileTree>& node);

  // Merges one listed entry; false when it was refused (its path would
  // leave the tree's folders).
  bool addServerEntry(const FileSystem2::FileInfo& entry);
  void markListedRoot(const std::string& remoteRoot);

 private:
  Util::Handle<FileTree> enter(const std::string& path, const struct stat& status, bool directory);
  bool addRemoteEntry(const FileSystem2::FileInfo& entry);

  Util::Handle<FileTree> root_;
  Util::Handle<FileTree> current_;
  std::vector<Util::Handle<FileTree>> stack_;
  std::unordered_map<std::string, Util::Handle<FileTree>> localPaths_;
  std::unordered_map<std::string, Util::Handle<FileTree>> remotePaths_;
  std::unordered_map<std::string, Util::Handle<FileTree>> serverPaths_;
};

// Optional hooks of a download run.
class IDownloadCallback {
 public:
  virtual ~IDownloadCallback() = default;
  virtual void beforeNode(FileTree* node, bool& skip, bool& stop) = 0;
  virtual void afterNode(FileTree* node) = 0;
};

class FileDownloadTask {
 public:
  FileDownloadTask(const Util::Handle<InternalSFPClient>& client, IDownloadCallback* callback);
  ~FileDownloadTask();
  FileDownloadTask(const FileDownloadTask&) = delete;
  FileDownloadTask& operator=(const FileDownloadTask&) = delete;

  // One progress event per fetched file.
  Event::EventSource& taskEvents() { return taskEvents_; }
  // The per-piece events of the file being fetched.
  Event::EventSource& fileEvents() { return fileEvents_; }

  // Fetches every file of the tree whose needsDownload is set.
  void run(const Util::Handle<FileTree>& root);
  std::int32_t total() const { return total_; }
  std::int32_t done() const { return done_; }

 private:
  int visit(FileTree& node);

  Event::EventSource taskEvents_;
  Event::EventSource fileEvents_;
  IDownloadCallback* callback_;
  Util::Handle<InternalSFPClient> client_;
  std::int32_t total_ = 0;
  std::int32_t done_ = 0;
};

}  // namespace VKN::Client
