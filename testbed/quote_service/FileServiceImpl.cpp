/*
 * Serves one data folder through the file-service interface: listings, single-file info and ranged
 * reads. The reading and control calls first pass enter, which checks the mode and raises any
 * configured fault. They then resolve the caller's path through the shared folder, so nothing
 * outside its root is read. infoOf builds reply records and takes digests from the folder's cache.
 * Switches read at each call alter the replies: extra list entries, changed digests, short reads,
 * raised counts and one forced redownload per path.
 */
#include "testbed/quote_service/FileServiceImpl.h"

#include "testbed/quote_service/DataFolder.h"
#include "testbed/quote_service/Faults.h"
#include "testbed/quote_service/ServiceConfig.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
namespace FS2 = VKN::FileSystem2;

namespace Testbed {
namespace {

// Largest piece one readFile call hands out.
constexpr int maxPiece = 1 << 20;

}  // namespace

FileServiceImpl::FileServiceImpl(std::shared_ptr<ServiceConfig> config, std::shared_ptr<DataFolder> folder)
    : config_(std::move(config)), folder_(std::move(folder)) {}

// The mode is checked before the fault switch, so a request with the wrong mode fails with
// UnknownException even when a fault is set.
void FileServiceImpl::enter(const Ice::Current& current, Ice::OperationMode mode) {
  requireMode(current, mode);
  raiseConfiguredFault(*config_, current.operation);
}

// Kind 1 marks a folder and 0 a file. Folders carry an empty digest, so only files are hashed. The
// 64-bit size is narrowed to the record's int field.
std::shared_ptr<FS2::FileInfo> FileServiceImpl::infoOf(const std::string& servicePath, bool directory,
                                                       std::int64_t size, const std::string& file) {
  const short kind = directory ? 1 : 0;
  const int size32 = static_cast<int>(size);
  Ice::ByteSeq md5 = directory ? Ice::ByteSeq() : folder_->md5(file);
  // With ListAsFileInfo2 set, the derived FileInfo2 record is returned instead, with the fixed
  // extra value 7.
  if (config_->switchInt("ListAsFileInfo2", 0))
    return std::make_shared<FS2::FileInfo2>(servicePath, size32, kind, std::move(md5), 7);
  return std::make_shared<FS2::FileInfo>(servicePath, size32, kind, std::move(md5));
}

FS2::FileInfoSeq FileServiceImpl::list(std::string path, int, const Ice::Current& current) {
  enter(current, Ice::OperationMode::Nonmutating);
  const auto folder = folder_->resolve(path);
  // A missing path, or a file, is refused with PermissionDeniedException rather than answered with
  // an empty list.
  if (!folder || !fs::is_directory(*folder)) throw FS2::PermissionDeniedException("no folder " + path);
  FS2::FileInfoSeq result;
  for (const auto& entry : folder_->walk(path)) {
    // Each walked entry is resolved again to get its real path for hashing. Entries that no longer
    // resolve are left out, such as files removed since the walk or symlinks leaving the root.
    const auto file = folder_->resolve(entry.servicePath);
    if (file) result.push_back(infoOf(entry.servicePath, entry.directory, entry.size, file->string()));
  }
  // Hostile.ListEntry appends one more record carrying that path verbatim, size 4 and a 16-byte
  // all-zero digest.
  const std::string hostile = config_->switchValue("Hostile.ListEntry");
  if (!hostile.empty()) result.push_back(std::make_shared<FS2::FileInfo>(hostile, 4, short(0), Ice::ByteSeq(16, 0)));
  return result;
}

std::shared_ptr<FS2::FileInfo> FileServiceImpl::listSingleFile(std::string path, const Ice::Current& current) {
  enter(current, Ice::OperationMode::Nonmutating);
  const auto file = folder_->resolve(path);
  if (!file || !fs::is_regular_file(*file)) throw FS2::PermissionDeniedException("no file " + path);
  auto info = infoOf(path, false, static_cast<std::int64_t>(fs::file_size(*file)), file->string());
  // Hostile.Md5Bytes replaces the digest with that many 0x5A bytes, so 3 gives a 3-byte digest.
  // Hostile.Md5Flip then flips the low bit of one byte and is ignored when the index is past the
  // digest's end.
  const int hostileDigest = config_->switchInt("Hostile.Md5Bytes", -1);
  if (hostileDigest >= 0) info->md5 = Ice::ByteSeq(static_cast<std::size_t>(hostileDigest), 0x5A);
  const int changedByte = config_->switchInt("Hostile.Md5Flip", -1);
  if (changedByte >= 0 && static_cast<std::size_t>(changedByte) < info->md5.size()) info->md5[changedByte] ^= 0x01;
  return info;
}

int FileServiceImpl::readFile(std::string path, int, int offset, int length, Ice::ByteSeq& data,
                              const Ice::Current& current) {
  enter(current, Ice::OperationMode::Normal);
  data.clear();
  const auto file = folder_->resolve(path);
  if (!file || !fs::is_regular_file(*file)) throw FS2::PermissionDeniedException("no file " + path);
  if (offset < 0 || length < 0) throw FS2::PermissionDeniedException("bad range");
  // With RedownloadOnce, the first read past offset 0 of each path throws
  // FileNeedRedownloadException. The path is recorded under the lock, so later reads of it
  // succeed.
  if (offset > 0 && config_->switchInt("RedownloadOnce", 0)) {
    std::lock_guard lock(mutex_);
    if (redownloaded_.insert(path).second) throw FS2::FileNeedRedownloadException();
  }
  // Compared with the decimal offset: "4096" makes the read at offset 4096 return 0 bytes.
  if (config_->switchValue("ShortReadAt") == std::to_string(offset)) return 0;
  std::ifstream in(*file, std::ios::binary);
  in.seekg(offset);
  // Requests are capped at maxPiece: asking for 3 MiB returns at most 1 MiB, and the caller must
  // ask again for the rest.
  data.resize(static_cast<std::size_t>(std::min(length, maxPiece)));
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // gcount holds the bytes actually read, so the buffer shrinks to them. An offset past the end
  // gives empty data and 0.
  data.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  const int count = static_cast<int>(data.size());
  // Hostile.ReadCount reports 100 more bytes than were sent.
  return config_->switchInt("Hostile.ReadCount", 0) ? count + 100 : count;
}

// stop, start and restart change nothing and answer 0, but still pass enter.
int FileServiceImpl::stop(const Ice::Current& current) {
  enter(current, Ice::OperationMode::Normal);
  return 0;
}

int FileServiceImpl::start(const Ice::Current& current) {
  enter(current, Ice::OperationMode::Normal);
  return 0;
}

int FileServiceImpl::restart(const Ice::Current& current) {
  enter(current, Ice::OperationMode::Normal);
  return 0;
}

// The writing-side calls skip enter, so neither the mode check nor the fault switches apply to
// them.
void FileServiceImpl::acquireToken(std::string, std::string, std::string&, std::string&, const Ice::Current&) {
  throw FS2::PermissionDeniedException("not offered");
}

std::string FileServiceImpl::freezeFile(std::string, const Ice::Current&) { return {}; }
int FileServiceImpl::unfreezeFile(std::string, const Ice::Current&) { return -1; }
int FileServiceImpl::appendFile(std::string, Ice::ByteSeq, const Ice::Current&) { return -1; }

int FileServiceImpl::deleteFile(std::string, const Ice::Current&) {
  throw FS2::PermissionDeniedException("not offered");
}

bool FileServiceImpl::renameFile(std::string, std::string, const Ice::Current&) {
  throw FS2::PermissionDeniedException("not offered");
}

int FileServiceImpl::commitFile(std::string, const Ice::Current&) { return -1; }
int FileServiceImpl::makeDir(std::string, const Ice::Current&) { return -1; }
int FileServiceImpl::removeDir(std::string, const Ice::Current&) { return -1; }

}  // namespace Testbed
