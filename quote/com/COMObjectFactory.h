// The object factory of the quote module: a table of interface identifiers,
// tried in order; the first row that names the requested identifier makes
// one new object.
#pragma once

#include <span>

#include "platform/com/qxcom.h"

namespace VKN::COM {

class CInternalQX50Plugin3;

// Makes a new object from the plug-in object's start-up state and answers
// its main interface with one reference for the caller.
using ObjectMaker = IUnknown* (*)(const CInternalQX50Plugin3& plugin);

struct CFactoryRow {
  const IID* iids[2];  // the second may be null
  // Null while the object's class is not built: the row answers E_NOTIMPL.
  ObjectMaker make;

  bool answers(REFIID iid) const { return *iids[0] == iid || (iids[1] != nullptr && *iids[1] == iid); }
};

// The module's table, in its fixed order.
std::span<const CFactoryRow> objectFactoryTable();

// Looks `iid` up in `table`: E_FAIL when no row names it, E_NOTIMPL for a
// row without a maker, else S_OK with the new object in *out. *out is left
// alone on every failure; a maker that throws gives E_UNEXPECTED with the
// error information.
HRESULT createFromTable(std::span<const CFactoryRow> table, const CInternalQX50Plugin3& plugin, REFIID iid,
                        void** out) noexcept;

}  // namespace VKN::COM
