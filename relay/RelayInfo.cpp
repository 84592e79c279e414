/*
 * Parses the Name=Value configuration text into a proxy record, masks passwords for the log, and
 * keeps the one shared record that every connect copies. SetConfig runs ParseConfig, stores the
 * resulting record unless the outcome is caRefuseKeep, then logs the outcome's line. Names match
 * regardless of ASCII case, and the first line carrying a name wins. CurrentConfig and StoreConfig
 * copy the whole record under one mutex, so a reader never sees half of an update.
 */
#include "relay/RelayInfo.h"

#include "relay/RelayLog.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <vector>

namespace vknrelay {

namespace {

// These are views into the caller's text and stay valid only while that text lives; ParseConfig
// builds and reads them within one call.
struct TConfigLine {
  std::string_view Name;
  std::string_view Value;
  std::string_view Whole;
};

// Lines end at LF; a CR before it belongs to the line ending.
std::vector<std::string_view> splitLines(std::string_view text) {
  // "a=1\r\nb=2\n" gives "a=1" and "b=2". A final LF adds no empty last line, but empty lines in
  // the middle are kept.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

TConfigLine splitNameValue(std::string_view line) {
  const std::size_t equals = line.find('=');
  // A line with no '=' is all name with an empty value. Whole lets MaskPassword tell "Password"
  // apart from "Password=".
  if (equals == std::string_view::npos) return {line, {}, line};
  return {line.substr(0, equals), line.substr(equals + 1), line};
}

// Handles ASCII only and ignores the locale; other bytes, such as UTF-8, pass through unchanged.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperCase(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), upperAscii);
  return upper;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

// Name=Value lines; the first line with a name counts, a missing name is empty.
class TConfigText {
 public:
  explicit TConfigText(std::string_view text) {
    for (std::string_view line : splitLines(text)) lines_.push_back(splitNameValue(line));
  }

  // An absent name gives an empty view, which the parser treats like an empty value.
  std::string_view Value(std::string_view name) const {
    for (const TConfigLine& line : lines_)
      if (sameName(line.Name, name)) return line.Value;
    return {};
  }

 private:
  std::vector<TConfigLine> lines_;
};

std::optional<int32_t> decimalInteger(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Accepts only a whole decimal number in int32 range, optionally negative. "8080" gives 8080,
  // while "80x", "+80", " 80" and "99999999999" give nothing.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// "True"/"False" in any case, or a number (0 false, other true).
bool booleanValue(std::string_view text) {
  const std::string upper = upperCase(text);
  if (upper == "TRUE") return true;
  if (upper == "FALSE") return false;
  const std::optional<int32_t> number = decimalInteger(text);
  // An empty value or a word such as "yes" therefore reads as false, and "2" reads as true.
  return number && *number != 0;
}

std::optional<TProxyKind> proxyKind(const std::string& upperType) {
  if (upperType == "HTTP") return pkHTTP;
  if (upperType == "SOCKS4") return pkSOCKS4;
  if (upperType == "SOCKS5") return pkSOCKS5;
  if (upperType == "NONE") return pkNone;
  return std::nullopt;
}

std::string successLine(const std::string& upperType, const TvknrelayInfo& info) {
  return "代理设置改为：" + upperType + "，地址：" + info.ProxyHost + "，端口：" + std::to_string(info.ProxyPort) +
         "，超时：" + std::to_string(info.TimeOut);
}

TConfigOutcome refused(TConfigOutcome::TAction action, std::string_view setting, std::string_view text) {
  TConfigOutcome outcome;
  outcome.Action = action;
  // The whole text goes to the log with passwords masked.
  outcome.LogLine = "格式错误，" + std::string(setting) + "没有正确设置：" + MaskPassword(text);
  return outcome;
}

// Constant-initialised, so it can be locked before any dynamic initialiser runs.
constinit std::mutex configLock;

// Made on its first use, whichever library's constructors run first (clang
// does not take a string member as constant-initialised).
TvknrelayInfo& sharedConfig() {
  static TvknrelayInfo config;
  return config;
}

}  // namespace

std::string MaskPassword(std::string_view Text) {
  std::string masked;
  bool first = true;
  for (std::string_view line : splitLines(Text)) {
    if (!first) masked += "\r\n";
    first = false;
    const TConfigLine parts = splitNameValue(line);
    // Only lines whose name is Password in any case and that contain '=' are masked.
    // "password=abc" logs as "password=***", with the name kept as written.
    if (sameName(parts.Name, "Password") && parts.Name.size() != parts.Whole.size())
      masked.append(parts.Name).append("=***");
    else
      masked.append(line);
  }
  return masked;
}

TConfigOutcome ParseConfig(std::string_view Text) {
  const TConfigText config(Text);
  const std::string upperType = upperCase(config.Value("ProxyType"));
  const std::optional<TProxyKind> kind = proxyKind(upperType);
  // An unknown or missing ProxyType stores the default record, whose Kind is pkNone, so proxying
  // stops even though the call reports failure.
  if (!kind) return refused(TConfigOutcome::caRefuseSwitchOff, "ProxyType", Text);

  TConfigOutcome outcome;
  outcome.Action = TConfigOutcome::caAccept;
  if (*kind == pkNone) {
    // pkNone ignores every other line. The log line shows the default record: empty host, port 0
    // and time-out 0.
    outcome.LogLine = successLine(upperType, outcome.Info);
    return outcome;
  }
  TvknrelayInfo& info = outcome.Info;
  info.Kind = *kind;
  info.ProxyHost = config.Value("ProxyHost");
  // From this point on, a bad value keeps the old configuration in force.
  if (info.ProxyHost.empty()) return refused(TConfigOutcome::caRefuseKeep, "ProxyHost", Text);
  const std::optional<int32_t> port = decimalInteger(config.Value("ProxyPort"));
  if (!port || *port < 1 || *port > 65535) return refused(TConfigOutcome::caRefuseKeep, "ProxyPort", Text);
  info.ProxyPort = *port;
  // A time-out of 0 or below would make every wait end at once.
  const std::optional<int32_t> timeOut = decimalInteger(config.Value("TimeOut"));
  // A missing, unparsable or non-positive TimeOut falls back to kDefaultTimeOut, which is 180000
  // ms.
  info.TimeOut = (timeOut && *timeOut > 0) ? *timeOut : kDefaultTimeOut;
  info.User = config.Value("User");
  info.Password = config.Value("Password");
  info.TryConnectDirect = booleanValue(config.Value("TryConnectDirect"));
  outcome.LogLine = successLine(upperType, info);
  return outcome;
}

TvknrelayInfo CurrentConfig() {
  std::lock_guard guard(configLock);
  return sharedConfig();
}

void StoreConfig(const TvknrelayInfo& Info) {
  std::lock_guard guard(configLock);
  sharedConfig() = Info;
}

int32_t SetConfig(const char* Text) {
  // A null pointer parses as an empty text, which switches proxying off.
  const TConfigOutcome outcome = ParseConfig(Text ? std::string_view(Text) : std::string_view());
  if (outcome.Action != TConfigOutcome::caRefuseKeep) StoreConfig(outcome.Info);
  WriteLog(outcome.LogLine);
  return outcome.Action == TConfigOutcome::caAccept ? 0 : -1;
}

}  // namespace vknrelay
