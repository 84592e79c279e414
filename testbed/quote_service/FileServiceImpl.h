/*
 * Declares the file-service servant. main registers it as "files" over the whole data folder and,
 * when an update folder exists, as "rootdir" over that folder. Each instance holds the shared
 * configuration and its own DataFolder. The reading calls go through the private enter and infoOf
 * helpers. The mutex guards only redownloaded_.
 */
#pragma once
// The file service over one folder: "files" serves the whole data folder,
// "rootdir" (on the update port) its update/ folder.

#include "quote/service/FS2.h"

#include <memory>
#include <mutex>
#include <set>

namespace Testbed {

class ServiceConfig;
class DataFolder;

class FileServiceImpl : public VKN::FileSystem2::SuperFTPService {
 public:
  FileServiceImpl(std::shared_ptr<ServiceConfig> config, std::shared_ptr<DataFolder> folder);

  int stop(const Ice::Current& current) override;
  int start(const Ice::Current& current) override;
  int restart(const Ice::Current& current) override;

  VKN::FileSystem2::FileInfoSeq list(std::string path, int option, const Ice::Current& current) override;
  std::shared_ptr<VKN::FileSystem2::FileInfo> listSingleFile(std::string path, const Ice::Current& current) override;
  int readFile(std::string path, int option, int offset, int length, Ice::ByteSeq& data,
               const Ice::Current& current) override;

  // Operations of the service side that the stand-in does not offer.
  void acquireToken(std::string, std::string, std::string&, std::string&, const Ice::Current&) override;
  std::string freezeFile(std::string, const Ice::Current&) override;
  int unfreezeFile(std::string, const Ice::Current&) override;
  int appendFile(std::string, Ice::ByteSeq, const Ice::Current&) override;
  int deleteFile(std::string, const Ice::Current&) override;
  bool renameFile(std::string, std::string, const Ice::Current&) override;
  int commitFile(std::string, const Ice::Current&) override;
  int makeDir(std::string, const Ice::Current&) override;
  int removeDir(std::string, const Ice::Current&) override;

 private:
  void enter(const Ice::Current& current, Ice::OperationMode mode);
  std::shared_ptr<VKN::FileSystem2::FileInfo> infoOf(const std::string& servicePath, bool directory, std::int64_t size,
                                                     const std::string& file);

  // Shared with the sessions and the other servants, so a live switch change reaches all of them
  // at once.
  std::shared_ptr<ServiceConfig> config_;
  // Each servant may get its own folder, and the digest cache lives in that folder.
  std::shared_ptr<DataFolder> folder_;
  std::mutex mutex_;
  // Paths whose first read past offset 0 has already thrown FileNeedRedownloadException.
  std::set<std::string> redownloaded_;
};

}  // namespace Testbed
