/*
 * Reads qxhost.ini into a flat list of section, key and value entries kept in file order, and
 * every lookup scans that list. Section names are lowercased at parse time. Keys keep their
 * spelling and are folded at each comparison, so duplicate keys stay in the list and the first one
 * wins.
 */
#include "host/un_IniFile.h"

#include "host/un_HostText.h"

#include <fstream>
#include <sstream>

namespace qxhost {

std::optional<IniFile> IniFile::load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return parse(text.str());
}

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string section;
  while (!text.empty()) {
    // Splits on either \r or \n, so "\r\n" leaves an empty line that the next check skips. Lines
    // before any section header fall into the section with the empty name.
    const std::size_t end = text.find_first_of("\r\n");
    const std::string line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // The name runs to the first ']', or to the end of the line when there is none: "[ Paths ]"
      // gives "paths". Text after the ']' is ignored.
      section = lowerAscii(
          trimmed(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = trimmed(std::string_view(line).substr(equals + 1));
    // Only a matching pair is removed: "x" in double quotes gives x, but a value that opens with "
    // and closes with ' keeps both quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    ini.entries_.push_back({section, trimmed(std::string_view(line).substr(0, equals)), value});
  }
  return ini;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  const std::string wanted = lowerAscii(section), wantedKey = lowerAscii(key);
  for (const auto& entry : entries_)
    if (entry.section == wanted && lowerAscii(entry.key) == wantedKey) return entry.value;
  return std::nullopt;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  const std::string wanted = lowerAscii(section);
  std::vector<std::string> result;
  for (const auto& entry : entries_) {
    if (entry.section != wanted) continue;
    bool seen = false;
    // The spelling of a key's first occurrence is kept: "Path" followed by "PATH" yields only
    // "Path".
    for (const auto& key : result) seen = seen || lowerAscii(key) == lowerAscii(entry.key);
    if (!seen) result.push_back(entry.key);
  }
  return result;
}

int32_t IniFile::readInteger(std::string_view section, std::string_view key, int32_t fallback) const {
  const auto text = value(section, key);
  if (!text) return fallback;
  return qxhost::readInteger(*text).value_or(fallback);
}

}  // namespace qxhost
