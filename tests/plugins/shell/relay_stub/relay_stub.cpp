// A proxy library for the binding's tests: exports Createvknrelay with a
// table that records what it is given, and the records for the test.
#include <cstdint>
#include <string>

namespace {

std::string LastConfig;
std::string LastLogPath;

int32_t SetConfig(const char* Text) {
  LastConfig = Text;
  return 0;
}

int32_t SetLogPath(const char* FileName) {
  LastLogPath = FileName;
  return 0;
}

struct Table {
  int32_t (*SetConfig)(const char*);
  int32_t (*SetLogPath)(const char*);
};
constexpr Table Entries{&SetConfig, &SetLogPath};

}  // namespace

extern "C" {
__attribute__((visibility("default"))) const void* Createvknrelay() { return &Entries; }
__attribute__((visibility("default"))) const char* StubRelayLastConfig() { return LastConfig.c_str(); }
__attribute__((visibility("default"))) const char* StubRelayLastLogPath() { return LastLogPath.c_str(); }
}
