#pragma once
// Path policy: paths keep their case and their root, use "/" and may be
// kMaxPath bytes long. Relative defaults resolve against the program folder,
// never against the working directory.

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace qxos {

inline constexpr std::size_t kMaxPath = PATH_MAX;

// Full path of the running program file (from /proc/self/exe).
std::string programFile();
// Folder of the running program file, without a trailing "/".
std::string programFolder();

// Full path of the loaded file (program or shared object) that contains
// `address`; empty when no loaded file contains it.
std::string modulePath(const void* address);

// `base` + "/" + `name` with exactly one "/" between them; an empty side
// gives the other unchanged.
std::string joinPath(std::string_view base, std::string_view name);

// An absolute `path` unchanged, a relative one joined to `base`.
std::string resolvePath(std::string_view base, std::string_view path);

// The part after the last "/" (the whole text when there is none).
std::string_view fileNamePart(std::string_view path);
// The part before the last "/" ("/" for a file in the root, empty when there
// is no "/").
std::string_view folderPart(std::string_view path);

}  // namespace qxos
