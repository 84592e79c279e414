// The written form of paths and simple file-system work.
//
// Paths keep their case and their root and use "/"; a "\" written in a
// setting is read as "/". A relative path means a path under the program
// folder, never under the working directory.
#pragma once

#include <sys/stat.h>

#include <string>

namespace VKN::Util {

// "\" becomes "/", runs of "/" collapse, "/./" becomes "/", a leading "./"
// and a trailing "/." or "/" are dropped; "/" stays "/".
std::string normalizePath(const std::string& path);

// The absolute, normal form of `path` ("." and ".." resolved by name).
std::string fullPath(const std::string& path);

// The file of the loaded module (program or shared library) that contains
// `address`, in normal form; the program file for null; empty when unknown.
std::string modulePath(const void* address);

// The folder part of the absolute form of `path`: "/a/b/c" gives "/a/b" and
// "/a/b/" gives "/a/b".
std::string parentDirectory(const std::string& path);

// 1 when the folder was created or already exists, -1 otherwise.
int makeDirectory(const std::string& path);
// Creates every missing folder along `path`, outermost first: 0, or -1 when
// one cannot be created.
int makeDirectories(const std::string& path);

bool isDirectory(const std::string& path);
// True when `path` is a file (not a folder) that can be opened for reading.
bool fileExists(const std::string& path);

// Deletes the file; failures are ignored.
void removeFile(const std::string& path);
// Puts `source` in place of `target` in one step (a read-only target is
// replaced too); true on success.
bool replaceFile(const std::string& source, const std::string& target);
// Deletes every entry of `folder` that is not a folder; subfolders and their
// contents stay.
void removeDirectoryFiles(const std::string& folder);

// Receives the entries of walkDirectory. A result of -1 stops the walk.
class IInternalFileStatCallBack {
 public:
  virtual ~IInternalFileStatCallBack() = default;
  virtual int file(const std::string& path, const struct stat& status) = 0;
  virtual int enterFolder(const std::string& path, const struct stat& status) = 0;
  virtual int leaveFolder(const std::string& path) = 0;
};

// Visits every entry below `folder` in name order: a file with `file`, a
// folder with `enterFolder`, its own entries, then `leaveFolder`. Paths are
// folder + "/" + entry name. Symbolic links are reported as files and never
// followed. Answers 0, or -1 when the callback or a failed status read
// stopped the walk. `callback` may be null (nothing is reported).
int walkDirectory(const std::string& folder, IInternalFileStatCallBack* callback);

}  // namespace VKN::Util
