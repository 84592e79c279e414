// The proxy configuration text the main window hands the proxy library. An
// accepted text names a proxy that can be dialled, and the text as the log
// shows it carries no password.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "relay/RelayInfo.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool isPasswordName(std::string_view name) {
  constexpr std::string_view kName = "PASSWORD";
  if (name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i]) != kName[i]) return false;
  return true;
}

// Every "Password=..." line of the masked text reads "Password=***".
bool passwordsMasked(std::string_view masked) {
  while (!masked.empty()) {
    const std::size_t end = masked.find('\n');
    std::string_view line = masked.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals != std::string_view::npos && isPasswordName(line.substr(0, equals)) && line.substr(equals) != "=***")
      return false;
    if (end == std::string_view::npos) break;
    masked.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const vknrelay::TConfigOutcome outcome = vknrelay::ParseConfig(text);
  const vknrelay::TvknrelayInfo& info = outcome.Info;
  if (outcome.Action == vknrelay::TConfigOutcome::caAccept && info.Kind != vknrelay::pkNone)
    qxfuzz::require(!info.ProxyHost.empty() && info.ProxyPort >= 1 && info.ProxyPort <= 65535 && info.TimeOut > 0,
                    "an accepted proxy has a host, a port and a time-out");
  qxfuzz::require(passwordsMasked(vknrelay::MaskPassword(text)), "the logged text shows no password");
  return 0;
}
