// qxhost.ini: sections of key=value lines, read once and never written. Our own
// reader, because file order and plain values are part of the behaviour.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qxhost {

class IniFile {
 public:
  // Nothing when the file cannot be read.
  static std::optional<IniFile> load(const std::string& path);
  // Text in UTF-8 (a byte-order mark is skipped). Lines starting with ";" are
  // comments; names and values lose surrounding blanks; a value in matching
  // quotes loses them; section and key names ignore case.
  static IniFile parse(std::string_view text);

  // The value of the first occurrence of the key; nothing when it is absent.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  // The keys of the section in file order, each once.
  std::vector<std::string> keys(std::string_view section) const;
  // The key read as a whole number (decimal, or hexadecimal after "0x"), else
  // `fallback`.
  int32_t readInteger(std::string_view section, std::string_view key, int32_t fallback) const;

 private:
  struct Entry {
    std::string section, key, value;
  };
  std::vector<Entry> entries_;
};

}  // namespace qxhost
