// One module-support record per process, however many copies of the quote
// module the process loads.
//
// The record stands for the window-module support that the module's windows
// once needed; on this platform it holds nothing, and what is kept is its
// share-once lifetime: the first CSharedAtlModuleWrapper of a process makes
// the one CAtlModuleWrapper, every later one shares it, and it ends with the
// last holder.
#pragma once

#include "quote/pub/Handle.h"
#include "quote/pub/NamedObjects.h"

namespace VKN::Util {

class CAtlModuleWrapper : public CUnknown<CAtlModuleWrapper> {};

class CSharedAtlModuleWrapper : public CUnknown<CSharedAtlModuleWrapper> {
 public:
  CSharedAtlModuleWrapper();

  CAtlModuleWrapper* wrapper() const { return wrapper_.handle().get(); }

 private:
  CPublishedObject<CAtlModuleWrapper> wrapper_;
};

}  // namespace VKN::Util
