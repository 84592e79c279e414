// Provisional: the plug-in object's log and service lookup over the test host.
#include "plugins/shell/un_qxshellModule.h"
#include "tests/plugins/shell/shell_host.h"

qxshelltest::TShellHost* gHost = nullptr;

void ShellLog(const QString& Text) {
  if (gHost) gHost->LogLines->Lines << Text;
}
qxcom::ComPtr<IUnknown> ShellQueryService(const GUID& Iid) {
  qxcom::ComPtr<IUnknown> answer;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (gHost) gHost->QueryService(Iid, answer.put(), &found);
  return answer;
}
qxcom::ComPtr<Iqx2AppContext> ShellAppContext() { return qxcom::ComPtr<Iqx2AppContext>(gHost); }
