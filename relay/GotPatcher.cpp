#include "relay/GotPatcher.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace vknrelay {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr uint32_t kGlobalData = R_AARCH64_GLOB_DAT;
#else
#error "no relocation types known for this processor"
#endif

struct TScan {
  std::span<const TImportRedirect> Redirects;
  uintptr_t Self;
  uintptr_t Loader;
  uintptr_t Vdso;
  uintptr_t PageSize;
  int Changed = 0;
};

// What the dynamic section tells about a module's imports.
struct TImportTables {
  const ElfW(Sym) * Symbols = nullptr;
  const char* Names = nullptr;
  std::span<const ElfW(Rela)> PltRelocations;
  std::span<const ElfW(Rela)> DataRelocations;
};

// Pages that the loader made read-only after relocation: [First, End).
struct TRelroPages {
  uintptr_t First = 0;
  uintptr_t End = 0;
};

bool containsAddress(const dl_phdr_info& module, uintptr_t address) {
  for (int i = 0; i < module.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = module.dlpi_phdr[i];
    const uintptr_t start = module.dlpi_addr + header.p_vaddr;
    if (header.p_type == PT_LOAD && address >= start && address - start < header.p_memsz) return true;
  }
  return false;
}

// The loader relocates the addresses in most dynamic sections in place, but
// not all: an address below the load base is still relative to it.
uintptr_t dynamicAddress(const dl_phdr_info& module, uintptr_t value) {
  return value < module.dlpi_addr ? value + module.dlpi_addr : value;
}

template <typename T>
std::span<const T> table(const dl_phdr_info& module, uintptr_t address, size_t bytes) {
  if (address == 0) return {};
  return {reinterpret_cast<const T*>(dynamicAddress(module, address)), bytes / sizeof(T)};
}

TImportTables importTables(const dl_phdr_info& module) {
  const ElfW(Dyn)* dynamic = nullptr;
  for (int i = 0; i < module.dlpi_phnum; ++i)
    if (module.dlpi_phdr[i].p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(module.dlpi_addr + module.dlpi_phdr[i].p_vaddr);
  TImportTables tables;
  if (dynamic == nullptr) return tables;
  uintptr_t plt = 0, pltSize = 0, pltKind = 0, rela = 0, relaSize = 0;
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    switch (entry->d_tag) {
      case DT_SYMTAB:
        tables.Symbols = reinterpret_cast<const ElfW(Sym)*>(dynamicAddress(module, entry->d_un.d_ptr));
        break;
      case DT_STRTAB:
        tables.Names = reinterpret_cast<const char*>(dynamicAddress(module, entry->d_un.d_ptr));
        break;
      case DT_JMPREL:
        plt = entry->d_un.d_ptr;
        break;
      case DT_PLTRELSZ:
        pltSize = entry->d_un.d_val;
        break;
      case DT_PLTREL:
        pltKind = entry->d_un.d_val;
        break;
      case DT_RELA:
        rela = entry->d_un.d_ptr;
        break;
      case DT_RELASZ:
        relaSize = entry->d_un.d_val;
        break;
    }
  }
  if (pltKind == DT_RELA) tables.PltRelocations = table<ElfW(Rela)>(module, plt, pltSize);
  tables.DataRelocations = table<ElfW(Rela)>(module, rela, relaSize);
  return tables;
}

TRelroPages relroPages(const dl_phdr_info& module, uintptr_t pageSize) {
  for (int i = 0; i < module.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = module.dlpi_phdr[i];
    if (header.p_type != PT_GNU_RELRO) continue;
    // The loader protects whole pages only: the last partial page stays writable.
    const uintptr_t start = module.dlpi_addr + header.p_vaddr;
    return {start & ~(pageSize - 1), (start + header.p_memsz) & ~(pageSize - 1)};
  }
  return {};
}

bool redirectSlot(uintptr_t slotAddress, void* replacement, const TRelroPages& relro, uintptr_t pageSize) {
  std::atomic_ref<void*> slot(*reinterpret_cast<void**>(slotAddress));
  if (slot.load(std::memory_order_relaxed) == replacement) return false;
  void* page = reinterpret_cast<void*>(slotAddress & ~(pageSize - 1));
  if (::mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0) return false;
  slot.store(replacement, std::memory_order_release);
  const uintptr_t pageAddress = reinterpret_cast<uintptr_t>(page);
  if (pageAddress >= relro.First && pageAddress < relro.End) ::mprotect(page, pageSize, PROT_READ);
  return true;
}

const TImportRedirect* redirectFor(const TScan& scan, const char* symbol) {
  for (const TImportRedirect& redirect : scan.Redirects)
    if (std::strcmp(redirect.Symbol, symbol) == 0) return &redirect;
  return nullptr;
}

int redirectModule(dl_phdr_info* module, size_t, void* context) {
  TScan& scan = *static_cast<TScan*>(context);
  if (containsAddress(*module, scan.Self) || containsAddress(*module, scan.Loader) ||
      containsAddress(*module, scan.Vdso))
    return 0;
  const TImportTables tables = importTables(*module);
  if (tables.Symbols == nullptr || tables.Names == nullptr) return 0;
  const TRelroPages relro = relroPages(*module, scan.PageSize);
  for (std::span<const ElfW(Rela)> relocations : {tables.PltRelocations, tables.DataRelocations}) {
    for (const ElfW(Rela) & relocation : relocations) {
      const uint32_t type = ELF64_R_TYPE(relocation.r_info);
      if (type != kJumpSlot && type != kGlobalData) continue;
      const ElfW(Sym)& symbol = tables.Symbols[ELF64_R_SYM(relocation.r_info)];
      const TImportRedirect* redirect = redirectFor(scan, tables.Names + symbol.st_name);
      if (redirect != nullptr &&
          redirectSlot(module->dlpi_addr + relocation.r_offset, redirect->Replacement, relro, scan.PageSize))
        ++scan.Changed;
    }
  }
  return 0;
}

}  // namespace

int RedirectImports(std::span<const TImportRedirect> Redirects, const void* Self) {
  // One scan at a time: two scans must not protect a page the other is writing.
  static constinit std::mutex scanLock;
  std::lock_guard guard(scanLock);
  TScan scan{Redirects, reinterpret_cast<uintptr_t>(Self), ::getauxval(AT_BASE), ::getauxval(AT_SYSINFO_EHDR),
             static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE))};
  ::dl_iterate_phdr(redirectModule, &scan);
  return scan.Changed;
}

}  // namespace vknrelay
