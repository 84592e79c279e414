#pragma once
// Loading shared objects, and the list of what the process has loaded.

#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qxos {

// A shared object loaded with dlopen; unloaded when the owner goes unless
// released.
class Module {
 public:
  // Throws OsError carrying the loader's text (dlerror).
  static Module load(const std::string& path, int flags = RTLD_NOW | RTLD_LOCAL);

  Module(Module&& other) noexcept;
  Module& operator=(Module&& other) noexcept;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // The address of the exported `name`, or null when there is none.
  void* find(const char* name) const;
  // The address of the exported `name`; throws OsError carrying the
  // loader's text when there is none.
  void* require(const char* name) const;

  // Keeps the library loaded for the rest of the process; this owner
  // forgets it.
  void release();

  const std::string& path() const { return path_; }

 private:
  Module(std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  void* handle_ = nullptr;
};

struct LoadedModule {
  std::uintptr_t base = 0;     // address the file is mapped at
  std::size_t memorySize = 0;  // extent of its loaded segments
  std::string path;            // full path (the loader's name when there is no file)
  std::string name;            // file name part of `path`
  std::uint64_t fileSize = 0;  // 0 when the file cannot be examined
};

// The program and every shared object the process has loaded, in the
// loader's order (program first).
std::vector<LoadedModule> loadedModules();

}  // namespace qxos
