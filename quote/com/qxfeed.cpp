// The entry of the quote module qxfeed.qx5, its only exported name.
#include "quote/com/COMQX2Plugin.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

extern "C" HRESULT VKNQueryInterface(GUID iid, IUnknown** out) {
  return VKN::COM::queryModuleInterface(iid, reinterpret_cast<void**>(out));
}
