#include "quote/service/Endpoints.h"

#include <Ice/Ice.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

using namespace VKN::Service;

namespace {

struct AddressCase {
  const char* url;
  const char* proxyText;
  const char* identity;
  const char* path;
};

TEST(SfpUrlToEndpoint, SplitsWellFormedAddresses) {
  const AddressCase cases[] = {
      {"sfp://rootdir@host:10021/dist21/", "rootdir:tcp -h host -p 10021", "rootdir", "/dist21/"},
      {"sfp://rootdir@host", "rootdir:tcp -h host", "rootdir", ""},
      {"sfp://rootdir@host/dist21/", "rootdir:tcp -h host", "rootdir", "/dist21/"},
      {"sfp://files@127.0.0.1:4061/chunks/stockquote/20240102.bin", "files:tcp -h 127.0.0.1 -p 4061", "files",
       "/chunks/stockquote/20240102.bin"},
      // The identity may hold "@": the last one that lets the rest match ends it.
      {"sfp://a@b@host:7/x", "a\\100b:tcp -h host -p 7", "a@b", "/x"},
  };
  for (const auto& c : cases) {
    std::string proxy, identity, path;
    ASSERT_TRUE(sfpUrlToEndpoint(c.url, proxy, identity, path)) << c.url;
    EXPECT_EQ(proxy, c.proxyText) << c.url;
    EXPECT_EQ(identity, c.identity) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
}

TEST(SfpUrlToEndpoint, RefusesMalformedAddressesAndLeavesOutputs) {
  const char* refused[] = {
      "sfp://rootdir@host:/x",       // a colon without digits
      "sfp://root dir@host:1/x",     // a blank
      "sfp://rootdir@host:1/a b",    // a blank in the path
      " sfp://rootdir@host",         // text before the scheme
      "http://rootdir@host",         // another scheme
      "sfp://@host",                 // no identity
      "sfp://rootdir@host:0/x",      // port out of range
      "sfp://rootdir@host:65536/x",  // port out of range
      "sfp://rootdir@-p/x",          // a host that would read as an option
      "sfp://rootdir@ho\"st/x",      // a quote in the host
      "sfp://rootdir@ho,st/x",       // not a host name
  };
  for (const char* url : refused) {
    std::string proxy = "p", identity = "i", path = "x";
    EXPECT_FALSE(sfpUrlToEndpoint(url, proxy, identity, path)) << url;
    EXPECT_EQ(proxy, "p");
    EXPECT_EQ(identity, "i");
    EXPECT_EQ(path, "x");
  }
}

// An identity the service chose can never add endpoints, an adapter or
// options to the proxy: the proxy parser reads back exactly that identity.
TEST(SfpUrlToEndpoint, IdentityCannotChangeWhatTheProxyNames) {
  Ice::CommunicatorHolder ice(Ice::initialize());
  const char* identities[] = {"x:tcp", "x@Adapter", "a\"b",     "a'b",       "a\\b", "cat/name",
                              "-t",    "a:ssl",     "a:b\\",    "\"a:b\\\"", "a\\",  "\xE4\xB8\xAD\xE6\x96\x87:x",
                              "\\",    "@",         "\x01\x7F:"};
  for (const std::string name : identities) {
    std::string proxy, identity, path;
    ASSERT_TRUE(sfpUrlToEndpoint("sfp://" + name + "@127.0.0.1:9/p", proxy, identity, path)) << name;
    EXPECT_EQ(identity, name);
    const auto parsed = ice->stringToProxy(proxy);
    EXPECT_EQ(parsed->ice_getIdentity().name, name) << proxy;
    EXPECT_EQ(parsed->ice_getIdentity().category, "") << proxy;
    EXPECT_EQ(parsed->ice_getEndpoints().size(), 1u) << proxy;
    EXPECT_EQ(parsed->ice_getAdapterId(), "") << proxy;
    EXPECT_FALSE(parsed->ice_isOneway()) << proxy;
  }
}

// An identity that is not valid UTF-8 has no proxy text: the address is
// refused, never rewritten into another identity.
TEST(SfpUrlToEndpoint, IdentitiesThatAreNotUtf8AreRefused) {
  const char* identities[] = {
      "ab\xFF",            // a byte that starts nothing
      "\xC0\xAF",          // "/" written in two bytes
      "\xE0\x80\xAF",      // and in three
      "\xED\xA0\x80",      // a surrogate
      "x\xE4\xB8",         // cut inside a character
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
  };
  for (const std::string name : identities) {
    std::string proxy = "p", identity = "i", path = "x";
    EXPECT_FALSE(sfpUrlToEndpoint("sfp://" + name + "@127.0.0.1:9/p", proxy, identity, path)) << name;
    EXPECT_EQ(proxy, "p");
    EXPECT_EQ(identity, "i");
    EXPECT_FALSE(VKN::Service::buildProxyText(Ice::Identity{name, ""}, "127.0.0.1", "9").has_value()) << name;
  }
}

TEST(RouterProxyText, BuildsFromCheckedParts) {
  EXPECT_EQ(routerProxyText("quote.example.com", "9012").value(), "Glacier2/router:tcp -h quote.example.com -p 9012");
  EXPECT_FALSE(routerProxyText("a:b", "9012"));
  EXPECT_FALSE(routerProxyText("host -t 1", "9012"));
  EXPECT_FALSE(routerProxyText("host", ""));
  EXPECT_FALSE(routerProxyText("host", "99999"));
}

TEST(ParseHostPort, SplitsAtTheLastColonBeforeDigits) {
  struct Case {
    const char* text;
    int result;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"host:9012", 0, "host", "9012"}, {"a:b:9012", 0, "a:b", "9012"}, {"127.0.0.1:1", 0, "127.0.0.1", "1"},
      {"host", -1, "h", "p"},           {"host:", -1, "h", "p"},        {"host:90x", -1, "h", "p"},
      {"ho st:9012", -1, "h", "p"},     {":9012", -1, "h", "p"},
  };
  for (const auto& c : cases) {
    std::string host = "h", port = "p";
    EXPECT_EQ(parseHostPort(c.text, host, port), c.result) << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(GuidText, RoundTripsWithoutBraces) {
  constexpr GUID example = qxcom::makeGuid("{7ED6707B-FFFD-4937-BBF4-71F54410B487}");
  EXPECT_EQ(guidToString(example), "7ED6707B-FFFD-4937-BBF4-71F54410B487");
  EXPECT_EQ(stringToGuid("7ED6707B-FFFD-4937-BBF4-71F54410B487"), example);
  EXPECT_EQ(stringToGuid("7ed6707b-fffd-4937-bbf4-71f54410b487"), example);
  EXPECT_EQ(guidToString(GUID{}), "00000000-0000-0000-0000-000000000000");
  const GUID zero{};
  for (const char* text : {"{7ED6707B-FFFD-4937-BBF4-71F54410B487}", "7ED6707B-FFFD-4937-BBF4-71F54410B48",
                           "7ED6707B-FFFD-4937-BBF471F54410B487", "7ED6707G-FFFD-4937-BBF4-71F54410B487", ""})
    EXPECT_EQ(stringToGuid(text), zero) << text;
}

TEST(IdBytesGreater, OrdersByUnsignedBytesInMemoryOrder) {
  const std::array<std::uint8_t, 4> a{1, 0, 0, 0}, b{0, 0xFF, 0xFF, 0xFF}, high{0x80, 0, 0, 0}, low{0x7F, 0xFF, 0, 0};
  EXPECT_TRUE(idBytesGreater(a.data(), b.data()));
  EXPECT_FALSE(idBytesGreater(b.data(), a.data()));
  EXPECT_TRUE(idBytesGreater(high.data(), low.data()));
  EXPECT_FALSE(idBytesGreater(a.data(), a.data()));

  // As the comes-before test of a stable sort it sorts descending by bytes.
  std::vector<std::int32_t> ids{0x0100, 0x02, 0x01, 0x0201};
  std::stable_sort(ids.begin(), ids.end(),
                   [](const std::int32_t& x, const std::int32_t& y) { return idBytesGreater(&x, &y); });
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0x02, 0x0201, 0x01, 0x0100}));
}

}  // namespace
