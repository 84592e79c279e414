// The router and proxy lists over the application configuration: what loads,
// what is written back, the refusals of new routers, the protected proxy
// password and the proxy library's configuration text.
#include "platform/os/secret_store.h"
#include "plugins/shell/un_ServerAddress.h"
#include "relay/RelayInfo.h"
#include "tests/plugins/shell/shell_host.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

using qxcom::ComPtr;
using qxshelltest::TShellHost;
using qxshelltest::TTestConfig;
using qxshelltest::TTestConfigFactory;

class ServerLists : public ::testing::Test {
 protected:
  // As the members are initialized first, the plug-in is already running when these values and the
  // factory offer are added.
  ServerLists() {
    host->Values[u"ServerAddress1"] = u"quote1.example.net";
    host->Values[u"ServerAddress2"] = u"quote2.example.net";
    host->Offer(IID_Iqx2ConfigFactory, static_cast<Iqx2ConfigFactory*>(factory.get()));
  }
  ~ServerLists() override { plugin->Finalize(); }

  // Returns a reference into the test configuration's map; std::map's operator[] creates an empty
  // entry when the key is missing.
  std::u16string& Value(const char16_t* Key) { return config->Values[Key]; }

  // Declared first, so it is built before and destroyed after the host and the plug-in.
  qxshelltest::TScopedKeyFolder keys;
  ComPtr<TShellHost> host{new TShellHost};
  ComPtr<TTestConfigFactory> factory{new TTestConfigFactory};
  // The same object the factory hands out, so values written here are the ones the lists load.
  ComPtr<TTestConfig> config = factory->Config;
  ComPtr<Iqx2Plugin2> plugin = qxshelltest::StartShellPlugin(host.get());
};

TEST_F(ServerLists, AnEmptyConfigurationGivesTheTenBuiltInRoutersAndNoProxy) {
  TServerAddressItems servers;
  // A null configuration loads from the host's application configuration.
  servers.LoadFromConfig(nullptr);  // the host's application configuration
  EXPECT_EQ(servers.Captions(),
            (QStringList{"联通服务器1", "联通服务器2", "电信服务器1", "电信服务器2", "铁通服务器1", "铁通服务器2",
                         "教育网服务器1", "教育网服务器2", "双线服务器1", "双线网服务器2"}));
  EXPECT_EQ(servers.ActiveIndex(), 0);
  EXPECT_FALSE(servers.Modified());
  // Addresses 1 and 2 are set; 3 and 4 fall back to the default.
  EXPECT_EQ(servers.Item(1).Address, "quote1.example.net");
  EXPECT_EQ(servers.Item(3).Address, "quote2.example.net");
  // An address with no host value falls back to the loopback address.
  EXPECT_EQ(servers.Item(5).Address, "127.0.0.1");
  EXPECT_EQ(servers.Item(9).Port, 9012);
  EXPECT_TRUE(servers.Item(9).BuiltIn);
  // The router address is the active item's address and port joined by ":".
  EXPECT_EQ(servers.RouterAddress(), "quote1.example.net:9012");
  servers.SetActiveIndex(-1);
  EXPECT_EQ(servers.RouterAddress(), "quote1.example.net:9012") << "none chosen: built-in address 1";

  TProxyInfoItems proxies;
  proxies.LoadFromConfig(config.get());
  // Three proxies even though the configuration holds none, with no proxy chosen and port 8080 by
  // default.
  EXPECT_EQ(proxies.Count(), 3);
  EXPECT_EQ(proxies.ActiveIndex(), -1);
  EXPECT_EQ(proxies.Item(2).Port, 8080);
}

TEST_F(ServerLists, UserRoutersAndTheChosenCaptionRoundTrip) {
  Value(u"Server2.Count") = u"2";
  Value(u"Server2.0") = u"Address=10.0.0.5\tPort=7000\tCaption=公司 路由";
  Value(u"Server2.1") = u"Caption=Home\tAddress=home.example.net\tPort=x";  // any order, bad port
  // Server2.Count is 2, so this third entry is never read.
  Value(u"Server2.2") = u"Address=left.over\tPort=1\tCaption=stale";        // beyond the count
  Value(u"Server.Last") = u"HOME";

  TServerAddressItems servers;
  servers.LoadFromConfig(config.get());
  // Ten built-in routers plus the two counted user entries make 12.
  ASSERT_EQ(servers.Count(), 12);
  EXPECT_EQ(servers.Item(10).Caption, "公司 路由");
  EXPECT_EQ(servers.Item(10).Port, 7000);
  EXPECT_EQ(servers.Item(11).Port, 9012) << "a non-numeric port reads as the default";
  EXPECT_FALSE(servers.Item(11).BuiltIn);
  EXPECT_EQ(servers.ActiveIndex(), 11) << "the chosen caption matches ignoring case";
  EXPECT_EQ(servers.RouterAddress(), "home.example.net:9012");

  config->Values.clear();
  servers.SaveToConfig(config.get(), false);
  EXPECT_TRUE(config->Values.empty()) << "unmodified and not forced: nothing written";
  servers.SaveToConfig(config.get(), true);
  // A forced save writes the keys in the fixed order Address, Port, Caption, writes the bad port
  // as 9012 and stores the item's own caption "Home" rather than the stored "HOME".
  EXPECT_EQ(config->Values, (std::map<std::u16string, std::u16string>{
                                {u"Server2.Count", u"2"},
                                {u"Server2.0", u"Address=10.0.0.5\tPort=7000\tCaption=公司 路由"},
                                {u"Server2.1", u"Address=home.example.net\tPort=9012\tCaption=Home"},
                                {u"Server.Last", u"Home"}}));
  // SaveToConfig only sets values; the configuration's save is left to the caller.
  EXPECT_EQ(config->Saves, 0) << "the caller saves the configuration";

  servers.SetActiveIndex(-1);
  EXPECT_TRUE(servers.Modified());
  // Clearing the choice marked the list, so an unforced save writes an empty Server.Last and then
  // clears the mark.
  servers.SaveToConfig(config.get(), false);
  EXPECT_EQ(Value(u"Server.Last"), u"");
  EXPECT_FALSE(servers.Modified());
}

TEST_F(ServerLists, TheStoredChoiceIsLookedUpAsTheVersionsBeforeNamedIt) {
  host->Values[u"FormerRouterHost"] = u"old.example.net";
  struct Case {
    const char16_t* Last;
    int32_t Active;
  } cases[] = {
      {u"", 0},
      {u"不存在的服务器", 0},
      {u"电信服务器2", 3},
      {u"old.example.net", 0},  // looked up as "电信服务器", which is no caption
      {u"默认服务器", 0},       // looked up as "网通服务器", which is no caption
  };
  for (const Case& c : cases) {
    Value(u"Server.Last") = c.Last;
    TServerAddressItems servers;
    servers.LoadFromConfig(config.get());
    // An empty, unknown or unmatched stored choice falls back to index 0.
    EXPECT_EQ(servers.ActiveIndex(), c.Active) << QString::fromStdU16String(c.Last).toStdString();
  }
  // The looked-up names do match an entry of that caption.
  Value(u"Server2.Count") = u"1";
  Value(u"Server2.0") = u"Address=ct.example.net\tPort=9012\tCaption=电信服务器";
  Value(u"Server.Last") = u"old.example.net";
  TServerAddressItems servers;
  servers.LoadFromConfig(config.get());
  // With a user router under that caption, the stored old host resolves to index 10, the first
  // user entry.
  EXPECT_EQ(servers.ActiveIndex(), 10);
}

TEST_F(ServerLists, NewRoutersAreRefusedWithoutChangingTheList) {
  TServerAddressItems servers;
  servers.LoadFromConfig(config.get());
  struct Case {
    const char* Text;
    int32_t Index;  // -1 refused
    const char* Address;
    int32_t Port;
  } cases[] = {
      {"10.1.2.3:8000", 10, "10.1.2.3", 8000},
      {"router.example.net", 11, "router.example.net", 9012},
      {"ROUTER.example.NET", -1, "", 0},  // the caption differs only in case
      {"h:x", -1, "", 0},
      {"h:0", -1, "", 0},
      {"h:65535", -1, "", 0},
      {"h:65534", 12, "h", 65534},
      {":8000", -1, "", 0},  // no address
      {"", -1, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const int32_t before = servers.Count();
    // AddFromText returns the new item's index, appended after the current last one, or -1 on
    // refusal.
    ASSERT_EQ(servers.AddFromText(QString::fromUtf8(c.Text)), c.Index);
    if (c.Index < 0) {
      // A refusal leaves the count as it was.
      EXPECT_EQ(servers.Count(), before);
      continue;
    }
    // An accepted text becomes the caption as given, while address and port are split from it,
    // with 9012 when there is no port.
    EXPECT_EQ(servers.Item(c.Index).Caption, QString::fromUtf8(c.Text));
    EXPECT_EQ(servers.Item(c.Index).Address, QString::fromUtf8(c.Address));
    EXPECT_EQ(servers.Item(c.Index).Port, c.Port);
  }
  // AddServer refuses an existing caption and a negative port.
  EXPECT_EQ(servers.AddServer("联通服务器1", "x", 1), -1);
  EXPECT_EQ(servers.AddServer("x", "x", -5), -1);
  // The accepted adds marked the list as modified.
  EXPECT_TRUE(servers.Modified());
}

TEST_F(ServerLists, SelectOrAddChoosesAKnownCaptionOrAddsTheText) {
  TServerAddressItems servers;
  servers.LoadFromConfig(config.get());
  // A known caption is chosen without being added.
  EXPECT_TRUE(servers.SelectOrAdd("铁通服务器1"));
  EXPECT_EQ(servers.ActiveIndex(), 4);
  EXPECT_FALSE(servers.Modified()) << "choosing alone does not mark the list";
  // Unknown text that parses as a router is added at index 10 and chosen.
  EXPECT_TRUE(servers.SelectOrAdd("127.0.0.1:4063"));
  EXPECT_EQ(servers.ActiveIndex(), 10);
  EXPECT_EQ(servers.RouterAddress(), "127.0.0.1:4063");
  // Text with a non-numeric port is refused, and the choice stays at 10.
  EXPECT_FALSE(servers.SelectOrAdd("127.0.0.1:端口"));
  EXPECT_EQ(servers.ActiveIndex(), 10);
}

TEST_F(ServerLists, ProxiesAlwaysThreeWithTheirPasswordStoredProtected) {
  // The stored count of 7 is ignored: the list always holds three proxies.
  Value(u"ProxyServer.Count") = u"7";
  Value(u"ProxyServer.2") = u"Address=proxy.lan\tPort=3128\tType=HTTP\tUser=ann\tPassword=old clear";
  Value(u"ProxyServer.ActiveIndex") = u"x";
  TProxyInfoItems proxies;
  proxies.LoadFromConfig(config.get());
  ASSERT_EQ(proxies.Count(), 3);
  EXPECT_EQ(proxies.ActiveIndex(), -1) << "a non-numeric index is none";
  EXPECT_EQ(proxies.Item(1).Address, "proxy.lan");
  EXPECT_EQ(proxies.Item(1).Password, "old clear") << "a clear value of an earlier version is taken";
  EXPECT_TRUE(proxies.Modified()) << "and stored protected at the next save";

  proxies.SetActiveIndex(1);
  proxies.SaveToConfig(config.get(), false);
  const QString stored = QString::fromStdU16String(Value(u"ProxyServer.2"));
  EXPECT_TRUE(stored.startsWith("Address=proxy.lan\tPort=3128\tType=HTTP\tUser=ann\tPassword="))
      << stored.toStdString();
  // The text after "Password=" is the stored value, which must no longer be the clear text and
  // must be recognised as protected by the secret store.
  const QString password = stored.section("Password=", 1);
  EXPECT_NE(password, "old clear");
  EXPECT_TRUE(qxos::SecretStore::isProtected(password.toStdString()));
  // An empty item is still written with every key and the default port.
  EXPECT_EQ(Value(u"ProxyServer.1"), u"Address=\tPort=8080\tType=\tUser=\tPassword=");
  EXPECT_EQ(Value(u"ProxyServer.Count"), u"3");
  EXPECT_EQ(Value(u"ProxyServer.ActiveIndex"), u"1");

  TProxyInfoItems again;
  again.LoadFromConfig(config.get());
  // Loading turns the protected value back into the clear password, and since it was already
  // protected the list is not marked.
  EXPECT_EQ(again.Item(1).Password, "old clear");
  EXPECT_EQ(again.ActiveIndex(), 1);
  EXPECT_FALSE(again.Modified());
  again.SetActiveIndex(3);
  // Index 3 lies outside the three items, so no proxy is chosen.
  EXPECT_EQ(again.ActiveIndex(), -1) << "outside the list: none";
}

TEST_F(ServerLists, LineBreaksCannotReachTheProxyConfigurationText) {
  TProxyInfoItems proxies;
  proxies.LoadFromConfig(config.get());
  for (const auto& [address, user, password] :
       {std::tuple{"p\r\nTryConnectDirect=1", "", ""}, std::tuple{"p", "u\n", ""}, std::tuple{"p", "", "pw\rx"}}) {
    // Each case puts a CR or LF into the address, the user or the password, which would add a line
    // of its own to the CRLF-separated text; SetItem refuses each one.
    EXPECT_FALSE(proxies.SetItem(0, {address, 8080, "HTTP", user, password}));
  }
  EXPECT_FALSE(proxies.Modified());
  // The refusals leave item 0 empty and the list unmarked.
  EXPECT_TRUE(proxies.Item(0).Address.isEmpty());
}

TEST_F(ServerLists, TheProxyLibraryTakesTheConfigurationText) {
  const TProxyInfoItem proxy{"proxy.lan", 1080, "socks5", "", ""};
  const QString text = ProxyConfigText(proxy);
  // The text is CRLF-separated key=value lines in a fixed order, with empty values kept.
  EXPECT_EQ(text, "ProxyType=socks5\r\nProxyHost=proxy.lan\r\nProxyPort=1080\r\nUser=\r\npassword=");
  const vknrelay::TConfigOutcome parsed = vknrelay::ParseConfig(text.toStdString());
  EXPECT_EQ(parsed.Action, vknrelay::TConfigOutcome::caAccept);
  EXPECT_EQ(parsed.Info.Kind, vknrelay::pkSOCKS5);
  EXPECT_EQ(parsed.Info.ProxyHost, "proxy.lan");
  EXPECT_EQ(parsed.Info.ProxyPort, 1080);
  // Without a timeout line the parser uses the default, and direct connection stays off.
  EXPECT_EQ(parsed.Info.TimeOut, vknrelay::kDefaultTimeOut);
  EXPECT_FALSE(parsed.Info.TryConnectDirect);

  // The password reaches the relay through the SetConfig function passed in.
  EXPECT_TRUE(TProxyInfoItems::ApplyToRelay({"proxy.lan", 3128, "HTTP", "ann", "secret"}, &vknrelay::SetConfig));
  EXPECT_EQ(vknrelay::CurrentConfig().Password, "secret");
  EXPECT_FALSE(TProxyInfoItems::ApplyToRelay(proxy, nullptr)) << "no library: failure";
  // An FTP type is refused.
  EXPECT_FALSE(TProxyInfoItems::ApplyToRelay({"proxy.lan", 3128, "FTP", "", ""}, &vknrelay::SetConfig));
  // Switches the relay's proxy off again, so its state does not carry over into later tests.
  vknrelay::SetConfig(ProxyOffText);
  EXPECT_EQ(vknrelay::CurrentConfig().Kind, vknrelay::pkNone);
}

}  // namespace
