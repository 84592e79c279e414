/*
 * Wraps the dynamic loader. Module::load opens a shared object with dlopen, and the Module it
 * returns owns the handle: it calls dlclose when destroyed or move-assigned over, unless release
 * dropped the handle first. find and require look symbols up with dlsym. loadedModules walks every
 * loaded object with dl_iterate_phdr and turns each one's program headers into a LoadedModule with
 * its base address, mapped extent, path and size on disk. Loader failures become OsError, using
 * dlerror's text when there is one.
 */
#include "platform/os/module.h"

#include "platform/os/error.h"
#include "platform/os/paths.h"

#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace qxos {

namespace {

// dlerror returns the last loader error and clears it, so each failure's text can be read only
// once; the fallback covers the case where no error is pending.
std::string loaderError(const std::string& fallback) {
  const char* text = ::dlerror();
  return text ? std::string(text) : fallback;
}

}  // namespace

Module Module::load(const std::string& path, int flags) {
  ::dlerror();  // forget an older error
  void* handle = ::dlopen(path.c_str(), flags);
  // The dlerror call just before dlopen cleared any older error, so the text here belongs to this
  // dlopen.
  if (!handle) throw OsError("cannot load \"" + path + "\": " + loaderError("unknown loader error"));
  return Module(path, handle);
}

Module::Module(Module&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)) {}

Module& Module::operator=(Module&& other) noexcept {
  if (this != &other) {
    if (handle_) ::dlclose(handle_);
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Module::~Module() {
  if (handle_) ::dlclose(handle_);
}

void* Module::find(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void* Module::require(const char* name) const {
  // handle_ is null after release or after this object was moved from.
  if (!handle_) throw OsError("cannot look up \"" + std::string(name) + "\": \"" + path_ + "\" was released");
  ::dlerror();
  // dlsym can give null for a symbol whose address really is null, and then no error is pending;
  // that is why dlerror was cleared first and the fallback text exists.
  void* address = ::dlsym(handle_, name);
  if (!address)
    throw OsError("cannot find \"" + std::string(name) + "\" in \"" + path_ +
                  "\": " + loaderError("the symbol's address is null"));
  return address;
}

// Dropping the pointer without dlclose leaves the library mapped, and the destructor and
// move-assignment then skip dlclose.
void Module::release() { handle_ = nullptr; }

namespace {

struct ModuleWalk {
  std::string programFile;
  std::vector<LoadedModule> modules;
};

LoadedModule describe(const dl_phdr_info& info, const std::string& programFile) {
  std::uintptr_t low = std::numeric_limits<std::uintptr_t>::max();
  std::uintptr_t high = 0;
  // Example: PT_LOAD segments at vaddr 0 (size 0x1000) and at vaddr 0x2000 (size 0x500) give low 0
  // and high 0x2500, so memorySize is 0x2500 and base is dlpi_addr.
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    low = std::min<std::uintptr_t>(low, segment.p_vaddr);
    high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
  }
  LoadedModule module;
  // With no PT_LOAD segment, low stays at its maximum and high at 0, so base falls back to
  // dlpi_addr and memorySize to 0.
  module.base = info.dlpi_addr + (high > low ? low : 0);
  module.memorySize = high > low ? high - low : 0;
  // The loader names the program itself with an empty text.
  module.path = info.dlpi_name && info.dlpi_name[0] ? info.dlpi_name : programFile;
  module.name = std::string(fileNamePart(module.path));
  struct stat status {};
  // fileSize keeps 0 when stat fails or the path is not a regular file.
  if (::stat(module.path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
    module.fileSize = std::uint64_t(status.st_size);
  return module;
}

}  // namespace

std::vector<LoadedModule> loadedModules() {
  ModuleWalk walk{programFile(), {}};
  // No exception may cross the loader, which holds its lock meanwhile.
  const int stopped = ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto& walk = *static_cast<ModuleWalk*>(data);
        try {
          walk.modules.push_back(describe(*info, walk.programFile));
          return 0;
        } catch (...) {
          return 1;
        }
      },
      &walk);
  // A nonzero result means the callback caught an exception and returned 1, which ends the walk
  // early; the list is then incomplete, so an error is thrown instead of returning it.
  if (stopped) throw OsError("cannot list the loaded modules: out of memory");
  return std::move(walk.modules);
}

}  // namespace qxos
