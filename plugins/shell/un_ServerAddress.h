// The routers of the quote service (ten built-in entries and the user's own)
// and the three proxy servers, as the host's application configuration keeps
// them; the router address for the login and the proxy library's
// configuration text. Each dialog that needs the lists keeps its own copy.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

inline constexpr int32_t DefaultRouterPort = 9012;
inline constexpr int32_t DefaultProxyPort = 8080;
inline constexpr int32_t BuiltInServerCount = 10;

struct TServerAddressItem {
  int32_t Port = DefaultRouterPort;
  QString Caption;  // the key: compared ignoring the case of ASCII letters
  QString Address;
  bool BuiltIn = false;  // neither deleted nor saved
};

class TServerAddressItems {
 public:
  // The ten built-in entries, their addresses from the settings, the first
  // one chosen.
  void LoadFromConfig(Iqx2Config* Config);
  // Writes the user entries and the chosen caption when modified or forced.
  // The caller saves the configuration.
  void SaveToConfig(Iqx2Config* Config, bool Force);

  int32_t IndexOfCaption(const QString& Caption) const;
  // -1 when refused: empty caption or address, port outside 1..65534, or a
  // caption already there.
  int32_t AddServer(const QString& Caption, const QString& Address, int32_t Port);
  // "address:port" or a bare address; the caption is the whole text.
  int32_t AddFromText(const QString& Text);
  // Chooses the entry captioned Text, adding it from the text when missing.
  bool SelectOrAdd(const QString& Text);
  void SetActiveIndex(int32_t Index);
  // Removes a user entry (false for a built-in one or an index outside the
  // list). The chosen index stays as it is.
  bool Delete(int32_t Index);
  // "address:port" of the chosen entry; built-in address 1 with the default
  // port when none is chosen.
  QString RouterAddress() const;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  const TServerAddressItem& Item(int32_t Index) const { return Items.at(static_cast<std::size_t>(Index)); }
  QStringList Captions() const;
  int32_t ActiveIndex() const { return Active; }
  bool Modified() const { return Changed; }

 private:
  void AddBuiltIns();

  std::vector<TServerAddressItem> Items;
  int32_t Active = -1;
  bool Changed = false;
};

struct TProxyInfoItem {
  QString Address;
  int32_t Port = DefaultProxyPort;
  QString Type;  // "HTTP", "SOCKS4" or "SOCKS5"
  QString User;
  QString Password;
};

class TProxyInfoItems {
 public:
  static constexpr int32_t ProxyCount = 3;

  TProxyInfoItems();
  // Always three entries; a clear password stored by an earlier version is
  // taken and marks the list modified, so that it is stored protected next.
  void LoadFromConfig(Iqx2Config* Config);
  void SaveToConfig(Iqx2Config* Config, bool Force);

  // -1 for an index outside the list.
  void SetActiveIndex(int32_t Index);
  int32_t ActiveIndex() const { return Active; }
  bool Modified() const { return Changed; }
  int32_t Count() const { return ProxyCount; }
  const TProxyInfoItem& Item(int32_t Index) const { return Items.at(static_cast<std::size_t>(Index)); }
  // Replaces an entry. False, with nothing changed, when the address, user or
  // password holds a line break (it would add a line to the configuration
  // text).
  bool SetItem(int32_t Index, const TProxyInfoItem& Value);

  // The proxy library's configuration function (0: accepted).
  using TRelaySetConfig = int32_t (*)(const char* Text);
  // Hands the entry's configuration text to the proxy library: false without
  // the library or when it refuses the text.
  static bool ApplyToRelay(const TProxyInfoItem& Item, TRelaySetConfig SetConfig);

 private:
  std::vector<TProxyInfoItem> Items;
  int32_t Active = -1;
  bool Changed = false;
};

// The five lines the proxy library reads, joined by CR LF.
QString ProxyConfigText(const TProxyInfoItem& Item);
// Switches the proxy off.
inline constexpr char ProxyOffText[] = "ProxyType=NONE";
