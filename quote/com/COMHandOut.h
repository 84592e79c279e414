// How objects are handed out: by the factory's makers with the plug-in
// object's host references copied in, and by other objects into an out
// place; either way with one reference for the caller.
#pragma once

#include "quote/com/COMQX2Plugin.h"

namespace VKN::COM {

template <class Interface, class Object>
IUnknown* handOut(Object* object, const CInternalQX50Plugin3& plugin) {
  qxcom::ComPtr<Interface> held(object);
  static_cast<CInternalContextClient&>(*object) = plugin.contextClient();
  return held.detach();
}

// Puts a new object (its one reference) into the caller's place, or
// releases it when the caller gave none; answers whether there was one.
template <class T>
VARIANT_BOOL handBack(T** out, T* object) {
  if (out)
    *out = object;
  else if (object)
    object->Release();
  return object ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace VKN::COM
