/*
 * Keeps the router list and the three proxy entries in memory and moves them to and from the
 * host's application configuration. Router entries are the ten built-ins, rebuilt from
 * BuiltInServers on every load, followed by user entries stored as TAB-joined Name=Value lines
 * under Server2.0, Server2.1 and so on, with their number in Server2.Count. Proxies are stored the
 * same way under ProxyServer.1 to ProxyServer.3. Each list keeps a chosen index and a Changed
 * flag: editing calls set the flag, loading resets it, and SaveToConfig writes nothing unless the
 * flag is set or Force is given.
 */
#include "plugins/shell/un_ServerAddress.h"

#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellText.h"

#include <algorithm>
#include <array>

namespace {

// The application values that name the built-in routers' addresses, and the
// address used when a value is not set.
constexpr std::array<const char16_t*, 4> BuiltInAddressSettings = {u"ServerAddress1", u"ServerAddress2",
                                                                   u"ServerAddress3", u"ServerAddress4"};
constexpr char16_t DefaultBuiltInAddress[] = u"127.0.0.1";
// The host name of the router that older versions chose by default.
constexpr char16_t FormerRouterSetting[] = u"FormerRouterHost";

// A caption and which of the four address settings it uses, so one setting can serve several
// entries: ServerAddress4 serves four of them.
struct TBuiltInServer {
  const char16_t* Caption;
  int AddressNo;  // 1..4
};
// The order fixes indexes 0..9, which LoadFromConfig, SaveToConfig and Delete treat as the
// built-in block.
constexpr std::array<TBuiltInServer, BuiltInServerCount> BuiltInServers = {{
    {u"联通服务器1", 1},
    {u"联通服务器2", 1},
    {u"电信服务器1", 2},
    {u"电信服务器2", 2},
    {u"铁通服务器1", 3},
    {u"铁通服务器2", 3},
    {u"教育网服务器1", 4},
    {u"教育网服务器2", 4},
    {u"双线服务器1", 4},
    {u"双线网服务器2", 4},
}};

// AddressNo must be 1..4 because it indexes BuiltInAddressSettings unchecked. For example, 3 reads
// ServerAddress3, and an empty value gives 127.0.0.1.
QString BuiltInAddress(int AddressNo) {
  const QString value = AppValue(QString::fromUtf16(BuiltInAddressSettings[static_cast<std::size_t>(AddressNo - 1)]));
  return value.isEmpty() ? QString::fromUtf16(DefaultBuiltInAddress) : value;
}

// "Name=Value" pairs joined by TAB; a missing name reads as "".
class TPairLine {
 public:
  // Each piece is split at its first '=', so a value may itself contain '='. A piece with no '=',
  // or with '=' first (an empty name), is dropped: "Caption=A\tjunk\t=x\tPort=80" keeps Caption
  // and Port.
  explicit TPairLine(const QString& Line) {
    for (const QString& pair : Line.split(u'\t')) {
      const qsizetype equal = pair.indexOf(u'=');
      if (equal > 0) Pairs.emplace_back(pair.left(equal), pair.mid(equal + 1));
    }
  }
  // Names match ignoring case, and the first pair wins when a name repeats.
  QString Value(const QString& Name) const {
    for (const auto& [name, value] : Pairs)
      if (name.compare(Name, Qt::CaseInsensitive) == 0) return value;
    return {};
  }
  // A missing or non-numeric Port gives Default; " 8080 " gives 8080, "80a" gives Default. No
  // range is checked here.
  int32_t Port(int32_t Default) const {
    bool ok = false;
    const int32_t port = Value(QStringLiteral("Port")).trimmed().toInt(&ok);
    return ok ? port : Default;
  }

 private:
  std::vector<std::pair<QString, QString>> Pairs;
};

QString PairLine(std::initializer_list<std::pair<const char*, QString>> Pairs) {
  QStringList parts;
  for (const auto& [name, value] : Pairs) parts << QString::fromLatin1(name) + u'=' + value;
  return parts.join(u'\t');
}

bool HasLineBreak(const QString& Text) { return Text.contains(u'\r') || Text.contains(u'\n'); }

}  // namespace

// ---------------------------------------------------------------------------
// Routers
// ---------------------------------------------------------------------------

void TServerAddressItems::AddBuiltIns() {
  for (const TBuiltInServer& server : BuiltInServers)
    Items.push_back({DefaultRouterPort, QString::fromUtf16(server.Caption), BuiltInAddress(server.AddressNo), true});
}

// Rebuilding from scratch keeps user entries starting at index BuiltInServerCount, the layout that
// SaveToConfig and Delete rely on.
void TServerAddressItems::LoadFromConfig(Iqx2Config* Config) {
  Items.clear();
  AddBuiltIns();
  // The first built-in stays chosen unless Server.Last names a caption found below.
  Active = 0;
  Changed = false;
  const auto config = AppConfigOr(Config);
  // Without a configuration, only the built-ins remain.
  if (!config) return;

  const int32_t count = ConfigInteger(config.get(), QStringLiteral("Server2.Count"), 0);
  ShellStdOut(QStringLiteral("Server2.Count=%1").arg(count));
  for (int32_t n = 0; n < count; ++n) {
    // Entries are taken as stored: unlike AddServer, this accepts an empty caption or address and
    // any port.
    const TPairLine line(ConfigText(config.get(), QStringLiteral("Server2.%1").arg(n)));
    Items.push_back({line.Port(DefaultRouterPort), line.Value(QStringLiteral("Caption")),
                     line.Value(QStringLiteral("Address")), false});
  }

  const QString last = ConfigText(config.get(), QStringLiteral("Server.Last"));
  ShellStdOut(QStringLiteral("Server.Last=%1").arg(last));
  QString lookup = last;
  const QString former = AppValue(QString::fromUtf16(FormerRouterSetting));
  // Two stored values are mapped to current captions before the lookup: one fixed caption, and the
  // host name kept under FormerRouterHost when that is set. A caption that is not found leaves
  // index 0 chosen.
  if (last == QStringLiteral("默认服务器"))
    lookup = QStringLiteral("网通服务器");
  else if (!former.isEmpty() && last == former)
    lookup = QStringLiteral("电信服务器");
  if (!lookup.isEmpty())
    if (const int32_t index = IndexOfCaption(lookup); index >= 0) Active = index;
  // Loading alone never leaves the list marked modified.
  Changed = false;
}

void TServerAddressItems::SaveToConfig(Iqx2Config* Config, bool Force) {
  if (!Changed && !Force) return;
  const auto config = AppConfigOr(Config);
  if (!config) return;
  // Only user entries are written, and max guards a list shorter than the built-ins. For example,
  // 12 items write Server2.Count=2 plus Server2.0 and Server2.1.
  const int32_t userCount = std::max(Count() - BuiltInServerCount, 0);
  SetConfigText(config.get(), QStringLiteral("Server2.Count"), QString::number(userCount));
  for (int32_t index = BuiltInServerCount; index < Count(); ++index) {
    const TServerAddressItem& item = Item(index);
    SetConfigText(
        config.get(), QStringLiteral("Server2.%1").arg(index - BuiltInServerCount),
        PairLine({{"Address", item.Address}, {"Port", QString::number(item.Port)}, {"Caption", item.Caption}}));
  }
  // The chosen entry is remembered by caption, not index, so it is still found after deletions
  // shift indexes. An out-of-range Active stores an empty text.
  SetConfigText(config.get(), QStringLiteral("Server.Last"),
                Active >= 0 && Active < Count() ? Item(Active).Caption : QString());
  Changed = false;
}

int32_t TServerAddressItems::IndexOfCaption(const QString& Caption) const {
  // Linear scan where the first match wins, so a built-in is found before a user entry.
  for (int32_t index = 0; index < Count(); ++index)
    if (SameAsciiText(Item(index).Caption, Caption)) return index;
  return -1;
}

int32_t TServerAddressItems::AddServer(const QString& Caption, const QString& Address, int32_t Port) {
  // Caption is the key, so a duplicate is refused here.
  if (Caption.isEmpty() || Address.isEmpty() || Port < 1 || Port > 65534 || IndexOfCaption(Caption) >= 0) return -1;
  Items.push_back({Port, Caption, Address, false});
  Changed = true;
  return Count() - 1;
}

int32_t TServerAddressItems::AddFromText(const QString& Text) {
  if (Text.isEmpty()) return -1;
  const qsizetype colon = Text.indexOf(u':');
  if (colon < 0) return AddServer(Text, Text, DefaultRouterPort);
  bool ok = false;
  const int32_t port = Text.mid(colon + 1).toInt(&ok);
  return AddServer(Text, Text.left(colon), ok ? port : 0);
}

// Active is set directly, so choosing an existing entry does not mark the list modified. Adding
// one does, through AddServer.
bool TServerAddressItems::SelectOrAdd(const QString& Text) {
  int32_t index = IndexOfCaption(Text);
  if (index < 0) index = AddFromText(Text);
  if (index < 0) return false;
  Active = index;
  return true;
}

void TServerAddressItems::SetActiveIndex(int32_t Index) {
  // Returning early keeps a repeated choice from marking the list modified.
  if (Index == Active) return;
  Active = Index;
  Changed = true;
}

bool TServerAddressItems::Delete(int32_t Index) {
  // Built-ins occupy 0..BuiltInServerCount-1 and are never removed.
  if (Index < BuiltInServerCount || Index >= Count()) return false;
  Items.erase(Items.begin() + Index);
  Changed = true;
  return true;
}

QString TServerAddressItems::RouterAddress() const {
  if (Active < 0 || Active >= Count()) return BuiltInAddress(1) + u':' + QString::number(DefaultRouterPort);
  const TServerAddressItem& item = Item(Active);
  return item.Address + u':' + QString::number(item.Port);
}

QStringList TServerAddressItems::Captions() const {
  QStringList captions;
  for (const TServerAddressItem& item : Items) captions << item.Caption;
  return captions;
}

// ---------------------------------------------------------------------------
// Proxies
// ---------------------------------------------------------------------------

TProxyInfoItems::TProxyInfoItems() : Items(ProxyCount) {}

void TProxyInfoItems::LoadFromConfig(Iqx2Config* Config) {
  // Starting from three default entries means a missing key leaves empty texts and port 8080.
  Items.assign(ProxyCount, TProxyInfoItem());
  Active = -1;
  Changed = false;
  const auto config = AppConfigOr(Config);
  if (!config) return;
  bool storedClear = false;
  // Keys are 1-based: ProxyServer.1 fills Items[0].
  for (int32_t n = 1; n <= ProxyCount; ++n) {
    const TPairLine line(ConfigText(config.get(), QStringLiteral("ProxyServer.%1").arg(n)));
    TProxyInfoItem& item = Items[static_cast<std::size_t>(n - 1)];
    item.Address = line.Value(QStringLiteral("Address"));
    item.Port = line.Port(DefaultProxyPort);
    item.Type = line.Value(QStringLiteral("Type"));
    item.User = line.Value(QStringLiteral("User"));
    bool wasClear = false;
    // UnprotectSecret reports a password stored in clear. Any such entry keeps Changed set, so the
    // next SaveToConfig rewrites it through ProtectSecret.
    item.Password = UnprotectSecret(line.Value(QStringLiteral("Password")), wasClear);
    storedClear = storedClear || wasClear;
  }
  Active = ConfigInteger(config.get(), QStringLiteral("ProxyServer.ActiveIndex"), -1);
  Changed = storedClear;
}

void TProxyInfoItems::SaveToConfig(Iqx2Config* Config, bool Force) {
  if (!Changed && !Force) return;
  const auto config = AppConfigOr(Config);
  if (!config) return;
  SetConfigText(config.get(), QStringLiteral("ProxyServer.Count"), QString::number(Count()));
  for (int32_t n = 1; n <= Count(); ++n) {
    const TProxyInfoItem& item = Item(n - 1);
    SetConfigText(config.get(), QStringLiteral("ProxyServer.%1").arg(n),
                  PairLine({{"Address", item.Address},
                            {"Port", QString::number(item.Port)},
                            {"Type", item.Type},
                            {"User", item.User},
                            {"Password", ProtectSecret(item.Password)}}));
  }
  SetConfigText(config.get(), QStringLiteral("ProxyServer.ActiveIndex"), QString::number(Active));
  Changed = false;
}

void TProxyInfoItems::SetActiveIndex(int32_t Index) {
  if (Index == Active) return;
  // An out-of-range index is stored as -1, meaning no proxy is chosen.
  Active = Index >= 0 && Index < Count() ? Index : -1;
  Changed = true;
}

bool TProxyInfoItems::SetItem(int32_t Index, const TProxyInfoItem& Value) {
  // The check runs before anything is assigned, so a refused value changes nothing. An invalid
  // Index then makes at() throw std::out_of_range.
  if (HasLineBreak(Value.Address) || HasLineBreak(Value.User) || HasLineBreak(Value.Password) ||
      HasLineBreak(Value.Type))
    return false;
  Items.at(static_cast<std::size_t>(Index)) = Value;
  Changed = true;
  return true;
}

bool TProxyInfoItems::ApplyToRelay(const TProxyInfoItem& Item, TRelaySetConfig SetConfig) {
  if (!SetConfig) return false;
  // The UTF-8 array is a temporary that lives until the end of the full expression, so the pointer
  // stays valid during the call. Only 0 counts as accepted.
  return SetConfig(ProxyConfigText(Item).toUtf8().constData()) == 0;
}

QString ProxyConfigText(const TProxyInfoItem& Item) {
  return QStringList{QStringLiteral("ProxyType=") + Item.Type, QStringLiteral("ProxyHost=") + Item.Address,
                     QStringLiteral("ProxyPort=") + QString::number(Item.Port), QStringLiteral("User=") + Item.User,
                     QStringLiteral("password=") + Item.Password}
      .join(QStringLiteral("\r\n"));
}
