// The host's ini file and the stored configuration texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/un_Config.h"
#include "host/un_IniFile.h"

// Parses the input as ini text and reads each key of the Main section as an integer, then pairs
// the bytes into little-endian UTF-16 units for the configuration parser: bytes 0x41 0x00 give
// u'A', and an odd last byte is dropped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto ini = qxhost::IniFile::parse(text);
  for (const std::string& key : ini.keys("Main")) ini.readInteger("Main", key, 0);
  std::u16string wide(size / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  qxhost::parseConfigText(wide);
  return 0;
}
