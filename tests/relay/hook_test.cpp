#include "tests/relay/loaded_relay.h"
#include "tests/relay/peers.h"
#include "tests/relay/relay_log.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace relaytest {
namespace {

int connectWith(const TConnectShim& shim, int fd, const sockaddr_in& address) {
  return shim.Connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

// A SOCKS4 proxy that grants every request, keeps its destination and echoes.
std::string grantSocks4(int fd) {
  // The reply is written before the size check so that even a short request gets an answer. The
  // result is "address:port"; for example, port bytes 0x1F 0x90 give 31*256+144 = 8080.
  const std::string request = readExactly(fd, 9);
  writeAll(fd, std::string{0, 90, 0, 0, 0, 0, 0, 0});
  if (request.size() != 9) return "short request";
  in_addr address;
  request.copy(reinterpret_cast<char*>(&address), 4, 4);
  const unsigned port = static_cast<unsigned char>(request[2]) * 256u + static_cast<unsigned char>(request[3]);
  return std::string(inet_ntoa(address)) + ":" + std::to_string(port);
}

class RelayHook : public ::testing::Test {
 protected:
  // The configuration is CRLF-separated key=value text. It stays in the loaded relay after the
  // test, so TearDown sets ProxyType=NONE again.
  void SetUp() override {
    ASSERT_EQ(relay_.Table->SetConfig(
                  ("ProxyType=SOCKS4\r\nProxyHost=127.0.0.1\r\nProxyPort=" + std::to_string(proxy_.port())).c_str()),
              0);
  }
  void TearDown() override { relay_.Table->SetConfig("ProxyType=NONE"); }

  std::vector<std::string> messages() const { return logMessages(relay_.LogFile); }

  const TLoadedRelay& relay_ = loadedRelay();
  TEchoServer proxy_{"127.0.0.1", grantSocks4};
  TEchoServer destination_;
};

TEST_F(RelayHook, TheLibraryExportsItsEntryAlone) {
  // nm -D --defined-only lists only symbols the library defines in its dynamic table; a single T
  // line means Createvknrelay is the sole export.
  std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen("nm -D --defined-only " VKNRELAY_PATH, "r"), ::pclose);
  ASSERT_TRUE(nm);
  std::vector<std::string> lines;
  char line[512];
  while (std::fgets(line, sizeof line, nm.get())) lines.emplace_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" T Createvknrelay\n")) << lines[0];
}

TEST_F(RelayHook, ConnectsOfModulesLoadedBeforeAndAfterItGoThroughTheProxy) {
  // Loaded after the configuration was set: only the hooked dlopen can have
  // redirected their imports.
  std::vector<TConnectShim> connects = relay_.Connects;
  for (const TConnectShim& shim : loadShims("late")) connects.push_back(shim);
  const std::string target = "127.0.0.2:" + std::to_string(destination_.port());
  for (const TConnectShim& shim : connects) {
    SCOPED_TRACE(shim.Name);
    TSocket client = tcpSocket();
    ASSERT_EQ(connectWith(shim, client.fd(), destination_.address()), 0);
    // The socket ends up connected to the proxy rather than the destination, yet the echo through
    // the tunnel still works.
    EXPECT_EQ(peerText(client.fd()), "127.0.0.1:" + std::to_string(proxy_.port()));
    EXPECT_EQ(roundTrip(client.fd(), shim.Name), shim.Name);
  }
  EXPECT_EQ(proxy_.greetings(), std::vector<std::string>(connects.size(), target));
  EXPECT_TRUE(hasMessage(messages(), "connect to " + target));
}

TEST_F(RelayHook, LoopbackLocalAndDatagramConnectsAreLeftAlone) {
  TEchoServer local("127.0.0.1");
  const std::string folder = std::filesystem::path(relay_.LogFile).parent_path();
  const sockaddr_in udpTarget = ipv4Address("127.0.0.2", 9);
  const size_t logged = messages().size();
  for (const TConnectShim& shim : relay_.Connects) {
    SCOPED_TRACE(shim.Name);
    TSocket client = tcpSocket();
    ASSERT_EQ(connectWith(shim, client.fd(), local.address()), 0);
    EXPECT_EQ(peerText(client.fd()), "127.0.0.1:" + std::to_string(local.port()));

    TSocket udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(connectWith(shim, udp.fd(), udpTarget), 0);

    sockaddr_un address;
    const TSocket listener = listenOnPath(folder + "/" + shim.Name + ".socket", address);
    TSocket unixClient(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(shim.Connect(unixClient.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  // None of these connects adds a log line or reaches the proxy.
  EXPECT_EQ(messages().size(), logged);
  EXPECT_TRUE(proxy_.greetings().empty());
}

struct TAddressRange {
  uintptr_t First = 0;
  uintptr_t End = 0;
};

// The pages that the loader made read-only after relocating the library
// whose file name ends in `name`.
TAddressRange relroPagesOf(const std::string& name) {
  struct TSearch {
    std::string Name;
    TAddressRange Pages;
  } search{name, {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* module, size_t, void* context) {
        auto& search = *static_cast<TSearch*>(context);
        // Returning 1 stops dl_iterate_phdr at the first module whose name matches; returning 0
        // moves on to the next.
        if (!std::string_view(module->dlpi_name).ends_with(search.Name)) return 0;
        const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        for (int i = 0; i < module->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = module->dlpi_phdr[i];
          if (header.p_type != PT_GNU_RELRO) continue;
          const uintptr_t start = module->dlpi_addr + header.p_vaddr;
          // Both ends are rounded down to a page. With 4096-byte pages, a segment at 0x1e50 of
          // 0x1b0 bytes gives 0x1000 to 0x2000, one page.
          search.Pages = {start & ~(page - 1), (start + header.p_memsz) & ~(page - 1)};
        }
        return 1;
      },
      &search);
  // Stays {0,0} when no module matched, which the caller's ASSERT_LT rejects.
  return search.Pages;
}

TEST_F(RelayHook, ReadOnlyRelocationPagesStayReadOnlyAfterTheirSlotsChanged) {
  const TAddressRange relro = relroPagesOf("relay_shim_now_early.so");
  ASSERT_LT(relro.First, relro.End);
  std::ifstream maps("/proc/self/maps");
  int overlapping = 0;
  for (std::string line; std::getline(maps, line);) {
    uintptr_t first = 0, end = 0;
    char dash = 0;
    std::string permissions;
    // Each maps line starts with "first-end permissions" in hex, so dash takes the "-".
    std::istringstream(line) >> std::hex >> first >> dash >> end >> permissions;
    if (end <= relro.First || first >= relro.End) continue;
    ++overlapping;
    // Every mapping touching the range must be read-only and private after the relay wrote its
    // slots.
    EXPECT_EQ(permissions, "r--p") << line;
  }
  // At least one mapping must overlap, or the loop checked nothing.
  EXPECT_GT(overlapping, 0);
}

}  // namespace
}  // namespace relaytest
