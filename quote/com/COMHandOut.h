// How the factory's makers hand a new object out: with the plug-in
// object's host references copied in and one reference for the caller.
#pragma once

#include "quote/com/COMQX2Plugin.h"

namespace VKN::COM {

template <class Interface, class Object>
IUnknown* handOut(Object* object, const CInternalQX50Plugin3& plugin) {
  qxcom::ComPtr<Interface> held(object);
  static_cast<CInternalContextClient&>(*object) = plugin.contextClient();
  return held.detach();
}

}  // namespace VKN::COM
