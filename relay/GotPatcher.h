#pragma once
// Redirects calls that loaded modules make through their global offset
// table: the slot of each named import (lazy PLT slots and the GOT entries of
// -fno-plt code and address-taken uses) is pointed at a replacement. Slots in
// read-only (RELRO) pages are made writable for the store and read-only again.

#include <span>

namespace vknrelay {

struct TImportRedirect {
  const char* Symbol;
  void* Replacement;
};

// Every module loaded now, except the one holding `Self`, the dynamic loader
// and the vDSO. Slots that already hold their replacement stay as they are,
// so a repeated call changes only what was loaded since. Returns the number
// of slots changed.
int RedirectImports(std::span<const TImportRedirect> Redirects, const void* Self);

}  // namespace vknrelay
