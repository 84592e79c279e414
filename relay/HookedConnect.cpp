#include "relay/HookedConnect.h"

#include "relay/ProxyHandshake.h"
#include "relay/RelayInfo.h"
#include "relay/RelayLog.h"
#include "relay/SocketAPI.h"
#include "relay/SocketSetup.h"

#include <cerrno>
#include <optional>

namespace vknrelay {

namespace {

// Set while this thread runs the hook: connects made meanwhile (name
// resolution of the proxy host) go direct.
thread_local bool insideHook = false;

class TInsideHook {
 public:
  TInsideHook() { insideHook = true; }
  ~TInsideHook() { insideHook = false; }
  TInsideHook(const TInsideHook&) = delete;
  TInsideHook& operator=(const TInsideHook&) = delete;
};

}  // namespace

int HookedConnect(int Socket, const sockaddr* Address, socklen_t AddressLength) {
  if (insideHook) return NextConnect(Socket, Address, AddressLength);
  const std::optional<TDestination> target = TDestination::FromSockAddr(Address, AddressLength);
  if (!target || target->IsLoopback()) return NextConnect(Socket, Address, AddressLength);
  const std::optional<TSocketSetup> setup = TSocketSetup::Capture(Socket);
  if (!setup) return NextConnect(Socket, Address, AddressLength);

  const TInsideHook guard;
  WriteLog("connect to " + target->Text());
  const TvknrelayInfo info = CurrentConfig();
  if (info.Kind == pkNone) return NextConnect(Socket, Address, AddressLength);
  const int error = TunnelThroughProxy(Socket, setup->Domain(), *target, info);
  if (error == 0) return 0;
  // The socket may be connected to the proxy by now: it is of no use to the caller.
  if (!setup->Replace(Socket)) return -1;
  if (info.TryConnectDirect) {
    WriteLog("通过代理连接失败，尝试直接连接");
    return NextConnect(Socket, Address, AddressLength);
  }
  errno = error;
  return -1;
}

}  // namespace vknrelay
