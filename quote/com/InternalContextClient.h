// The host references that the plug-in object holds and copies into the
// objects it makes: the host's application context (IAppContext) and the
// host log (IqxLog). Copies share the references.
#pragma once

#include <string>

#include "platform/com/qxcom.h"
#include "quote/pub/VKNException.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

namespace VKN::COM {

class CInternalContextClient {
 public:
  IAppContext* appContext() const { return appContext_.get(); }
  IqxLog* hostLog() const { return log_.get(); }
  void setAppContext(qxcom::ComPtr<IAppContext> context) { appContext_ = std::move(context); }
  void setHostLog(qxcom::ComPtr<IqxLog> log) { log_ = std::move(log); }

  // The host's application value `name` (UTF-8); empty when the host has
  // none, answers nothing, or there is no context. The host's result code is
  // not looked at.
  std::string getValue(const std::string& name) const;

  // Writes one line of the host log, formatted printf-style into at most
  // 4095 bytes; nothing without a log. A failing log raises qxcom::OleError.
  void log(const char* format, ...) const VKN_PRINTF_FORMAT(2, 3);
  // Writes `text` as it is as one line of the host log.
  void logText(const std::string& text) const;

 private:
  qxcom::ComPtr<IAppContext> appContext_;
  qxcom::ComPtr<IqxLog> log_;
};

}  // namespace VKN::COM
