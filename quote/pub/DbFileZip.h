// Packing of exported database files and their unpacking before an import.
#pragma once

#include <string>

namespace VKN::Util {

// Replaces the file at `path` by a gzip stream of its contents (written under
// path + ".bz2" first, then renamed over `path`). A missing or unreadable
// source raises COpenFileFailedException, an output that cannot be created or
// written CCreateWritableFileFailException; the source is untouched then.
void zipDbFile(const std::string& path);

// Expands `path` into path + ".ori" and stores that name in `outName`;
// answers 0. The format is told by the first bytes: "BZh" is bzip2, 1F 8B is
// gzip, anything else is copied as it is. A damaged input raises
// CReadFileException after the bytes that could be expanded were written.
int unzipDbFile(const std::string& path, std::string& outName);

}  // namespace VKN::Util
