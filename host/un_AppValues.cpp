/*
 * Keeps the application values as a list of name/value pairs searched in order, with names matched
 * by sameText; readers take the shared lock and writers the exclusive one. SetDefaults and then
 * Apply fill the table, so settings from the ini file replace the defaults.
 */
#include "host/un_AppValues.h"

#include "host/un_HostText.h"
#include "host/un_IniFile.h"
#include "platform/com/codec.h"

#include <algorithm>
#include <mutex>

namespace qxhost {

namespace {

constexpr int32_t kMegabyte = 1048576;

}  // namespace

// The first match wins; a missing name gives an empty text.
std::u16string TAppValues::Get(std::u16string_view name) const {
  std::shared_lock guard(lock_);
  for (const auto& [key, value] : values_)
    if (sameText(key, name)) return value;
  return {};
}

void TAppValues::Put(std::u16string_view name, std::u16string_view value) {
  std::unique_lock guard(lock_);
  auto it =
      std::find_if(values_.begin(), values_.end(), [&](const auto& entry) { return sameText(entry.first, name); });
  if (value.empty()) {
    if (it != values_.end()) values_.erase(it);
  } else if (it != values_.end()) {
    it->second = value;
  } else {
    values_.emplace_back(name, value);
  }
}

// With "225" stored, "224" is ignored and "230" replaces it; a text that is not a whole number
// counts as 0, so it never lowers a positive stored version.
void TAppValues::Set(std::u16string_view name, std::u16string_view value) {
  if (sameText(name, u"clientversion")) {
    // Read and compare under one lock, so two raises cannot undo each other.
    std::unique_lock guard(lock_);
    auto it =
        std::find_if(values_.begin(), values_.end(), [&](const auto& entry) { return sameText(entry.first, name); });
    const int32_t stored = it == values_.end() ? 0 : readInteger(it->second).value_or(0);
    if (readInteger(value).value_or(0) <= stored) return;
    if (it != values_.end())
      it->second = value;
    else
      values_.emplace_back(name, value);
    return;
  }
  Put(name, value);
}

std::vector<std::pair<std::u16string, std::u16string>> TAppValues::Entries() const {
  std::shared_lock guard(lock_);
  // A copy taken under the shared lock, so the caller can walk it without the lock.
  return values_;
}

void TAppValues::SetDefaults(std::u16string_view programFolder) {
  const std::u16string folder(programFolder);
  Put(u"APPPATH", folder);
  Put(u"DBCACHESIZE", u"10240");
  Put(u"DATAPATH", folder + u"Data/OnLine/");
  Put(u"INIPATH", folder + u"User/");
  Put(u"TEMPPATH", folder + u"Data/RunIndex/");
  Put(u"TEMPDATA", folder + u"Data/RunTemp/");
  Put(u"ENVPATH", folder + u"Data/Env21/");
  Put(u"LOGPATH", folder + u"Log/");
  Put(u"ROUTER", kDefaultRouter);
  Put(u"FIXDB", u"0");
  Put(u"CLIENTVERSION", u"225");
}

void TAppValues::Apply(const IniFile& ini) {
  // The setting is in megabytes, 10 when absent, held to 1..256 and stored in bytes: 10 gives
  // 10485760 and 300 gives 268435456.
  const int32_t cacheMb = std::clamp(ini.readInteger("qxhost", "DBCACHESIZE", 10), 1, 256);
  Put(u"DBCACHESIZE", qxcom::utf8ToUtf16(std::to_string(cacheMb * kMegabyte)));
  if (ini.readInteger("qxhost", "ShowConsole", 0) != 0) Put(u"SHOWCONSOLE", u"TRUE");
  // Keys of [config] go through Put as well, so they override defaults of the same name, and an
  // empty value removes one.
  for (const auto& key : ini.keys("config"))
    Put(qxcom::utf8ToUtf16(key), qxcom::utf8ToUtf16(ini.value("config", key).value_or("")));
}

}  // namespace qxhost
