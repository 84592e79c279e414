#pragma once
// File operations that must not lose or destroy data by mistake.

#include <sys/types.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qxos {

// Deletes the folder `path` with everything in it, only when it is safe:
// the path is absolute, contains no ".." component, is not itself a symbolic
// link, and its canonical form ends in the components of `expectedEnding`
// (compared without regard to ASCII case, e.g. {"Data", "RunTemp"}).
// Symbolic links inside are removed as links; their targets stay untouched.
// A missing folder is not an error. Throws OsError when the guard refuses or
// a removal fails (what could be removed is gone then).
void removeTreeGuarded(const std::string& path, std::initializer_list<std::string_view> expectedEnding);

// Writes `bytes` to `target` so that the target holds either its old or its
// whole new content, even after a crash: written to a temporary name in the
// same folder, flushed to disk, renamed into place. Throws OsError; the
// target is then unchanged and no temporary file is left.
void writeFileAtomic(const std::string& target, std::string_view bytes, mode_t mode = 0644);

// Puts the finished file `source` in place of `target` (flushes `source`,
// renames it, flushes the folder). Both must lie on one file system. A
// read-only target is replaced too. Throws OsError.
void replaceFileAtomic(const std::string& source, const std::string& target);

}  // namespace qxos
