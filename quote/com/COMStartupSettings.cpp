/*
 * Turns the host's application values, read through a caller-supplied function, into the start-up
 * settings. File paths join each raw folder value to a fixed file name. The five database
 * identifiers instead join the absolute form of the data, temp and ini folders to
 * "/file::database::type" text. Number values pass through leadingInteger, and switches are true
 * only for the exact text "TRUE".
 */
#include "quote/com/COMStartupSettings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "quote/pub/PathUtil.h"

namespace VKN::COM {

std::int32_t leadingInteger(const std::string& text) {
  // strtoll skips leading blanks, reads a sign and digits, gives 0 when there are none and
  // saturates at the long long limits; the clamp then folds any result into 32 bits, so
  // "5000000000" becomes 2147483647 and "12abc" becomes 12.
  const long long number = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long long>(number, INT32_MIN, INT32_MAX));
}

CStartupSettings readStartupSettings(const std::function<std::string(const char*)>& value) {
  CStartupSettings settings;
  settings.showConsole = value("showconsole") == "TRUE";
  settings.logFile = value("logpath") + "vkndata.log";
  const std::string dataPath = value("datapath");
  settings.quoteDataPath = dataPath + "bdata.bin";
  settings.environmentPath = value("envpath");
  const std::string tempPath = value("temppath");
  settings.indexCachePath = tempPath + "qx2.index.bin";
  const std::string iniPath = value("inipath");
  settings.personalValuesPath = iniPath + "qx2.ini.bin";
  settings.tempData = value("tempdata");
  settings.fixDb = leadingInteger(value("fixdb"));
  settings.dbCacheSize = leadingInteger(value("dbcachesize"));
  settings.resetDbLsn = value("resetdblsn") == "TRUE";

  // The identifiers use the absolute form of each folder plus an explicit "/", unlike the file
  // paths above, which use the raw value.
  const std::string data = Util::fullPath(dataPath);
  const std::string temp = Util::fullPath(tempPath);
  const std::string ini = Util::fullPath(iniPath);
  settings.data211MapIdentifier = data + "/data211.qxdb::vantix::DB_BTREE";
  settings.index211MapIdentifier = temp + "/index211.qxdb::xindex::DB_BTREE";
  settings.data21Identifier = data + "/data21.qxdb::vantix::DB_HASH";
  settings.fdata211Identifier = data + "/fdata211.qxdb::xindex::DB_BTREE";
  settings.qx21Identifier = ini + "/qx21.qxdb::qx50::DB_BTREE";
  return settings;
}

}  // namespace VKN::COM
