// What the test plug-ins answer besides their plug-in object: a probe per
// plug-in (its letter in the identifier), a shared fallback service, and the
// names of the life-cycle lines they write to the host log.
#pragma once

#include "platform/com/qxcom.h"

namespace qxtest {

// {5E1A0000-0000-4000-8000-0000000000XX}, XX = the plug-in's letter.
constexpr GUID probeIid(char letter) {
  GUID iid = qxcom::makeGuid("{5E1A0000-0000-4000-8000-000000000000}");
  iid.Data4[7] = static_cast<uint8_t>(letter);
  return iid;
}

// Answered by the plug-ins built with QXT_ANSWERS_FALLBACK; the entry of those
// built with QXT_THROWS_FOR_FALLBACK raises for it.
inline constexpr GUID IID_TestFallback = qxcom::makeGuid("{5E1A0000-0000-4000-8000-0000000000FF}");

struct ITestProbe : IUnknown {
  virtual HRESULT Name(const char** Result) = 0;
};

}  // namespace qxtest
