// Packing of exported database files and their unpacking before an import.
#pragma once

#include <cstdint>
#include <string>

namespace VKN::Util {

// The most bytes unzipDbFile writes, over all streams of a file together.
inline constexpr std::uint64_t kMaxUnzippedSize = std::uint64_t{256} << 20;

// Replaces the file at `path` by a gzip stream of its contents (written under
// path + ".bz2" first, then renamed over `path`). A missing or unreadable
// source raises COpenFileFailedException, an output that cannot be created or
// written CCreateWritableFileFailException; the source is untouched then.
void zipDbFile(const std::string& path);

// Expands `path` into path + ".ori" and stores that name in `outName`;
// answers 0. The format is told by the first bytes: "BZh" is bzip2, 1F 8B is
// gzip, anything else is copied as it is; several streams one after the other
// expand one after the other. A damaged input raises CReadFileException after
// the bytes that could be expanded were written; an input that expands to
// more than kMaxUnzippedSize bytes raises it with nothing left behind.
int unzipDbFile(const std::string& path, std::string& outName);

}  // namespace VKN::Util
