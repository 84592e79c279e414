// The application values: an ordered table of named texts (names compared
// without regard to case; an empty value removes the name; a new name goes to
// the end), with their defaults and the settings of qxhost.ini. Other threads
// read the values, so the table is guarded.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qxhost {

class IniFile;

// The quote service's router when no setting names one.
inline constexpr std::u16string_view kDefaultRouter = u"127.0.0.1:9012";

class TAppValues {
 public:
  std::u16string Get(std::u16string_view name) const;
  // Stores the value as it is (an empty one removes the name).
  void Put(std::u16string_view name, std::u16string_view value);
  // The rule of the context's Set_Value: "clientversion" is only ever raised
  // (a text that is not a whole number counts as 0).
  void Set(std::u16string_view name, std::u16string_view value);
  std::vector<std::pair<std::u16string, std::u16string>> Entries() const;

  // The defaults under the program folder (with its trailing "/").
  void SetDefaults(std::u16string_view programFolder);
  // [qxhost] DBCACHESIZE and ShowConsole, then every key of [config] in file
  // order.
  void Apply(const IniFile& ini);

 private:
  mutable std::shared_mutex lock_;
  std::vector<std::pair<std::u16string, std::u16string>> values_;
};

}  // namespace qxhost
