// Loaded by module_test.cpp like a plug-in: everything hidden but these.

#include "platform/com/qxcom.h"

#include <stdexcept>

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

// Fails inside a safe call: the error information is left for the caller.
FIXTURE_EXPORT HRESULT fixtureFail() {
  return qxcom::safeCall([] { throw std::runtime_error("模块内的失败"); });
}

FIXTURE_EXPORT void fixtureThrow() { throw qxcom::OleError(E_ACCESSDENIED, u"模块抛出"); }

// Publishes 42 in a named section that the module keeps for its lifetime.
FIXTURE_EXPORT void fixturePublish() {
  const int32_t value = 42;
  static const qxcom::NamedSection kept =
      qxcom::createNamedSection("published by a module", sizeof value, std::as_bytes(std::span(&value, 1)));
}

// Waits as a layer below the windows does: lets the caller's events through.
FIXTURE_EXPORT void fixtureWait() { qxcom::pumpThreadEvents(); }
