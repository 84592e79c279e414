// What the quote module's start-up takes from the host's application values:
// its paths, the settings it publishes for the rest of the module, and the
// identifiers of the five shared databases.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "quote/db/LoadTimeConstants.h"

namespace VKN::COM {

// Per-process names under which start-up publishes its settings.
inline constexpr const char* kEnvPathSection = "3814BFAF-5DF2-457a-824C-109D87FB9485";
inline constexpr const char* kTempDataSection = VKNChunk::kTempDataPathName;
inline constexpr const char* kFixDbSection = "39F075CF-5510-47d2-B5F3-FC1AFF3D0C85";
inline constexpr const char* kDbCacheSizeSection = VKNChunk::kDbCacheSizeName;
inline constexpr const char* kLogFileName = VKNChunk::kDataLogPathName;

// Registration names of the shared databases and maps.
inline constexpr const char* kData211MapName = VKNChunk::kQuoteShareName;
inline constexpr const char* kIndex211MapName = VKNChunk::kIndexShareName;
inline constexpr const char* kData21Name = VKNChunk::kQuoteShareName;
inline constexpr const char* kFdata211Name = VKNChunk::kFinanceShareName;
inline constexpr const char* kQx21Name = VKNChunk::kUserShareName;

struct CStartupSettings {
  bool showConsole = false;        // "showconsole" is exactly "TRUE"
  std::string logFile;             // logpath + "vkndata.log"
  std::string quoteDataPath;       // datapath + "bdata.bin"
  std::string environmentPath;     // envpath as given
  std::string indexCachePath;      // temppath + "qx2.index.bin"
  std::string personalValuesPath;  // inipath + "qx2.ini.bin"
  std::string tempData;            // tempdata as given
  std::int32_t fixDb = 0;          // "fixdb" by leadingInteger
  std::int32_t dbCacheSize = 0;    // "dbcachesize" by leadingInteger
  bool resetDbLsn = false;         // "resetdblsn" is exactly "TRUE"
  // Database identifiers: the absolute normal form of the folder (case kept),
  // then "/file::database::type".
  std::string data211MapIdentifier;
  std::string index211MapIdentifier;
  std::string data21Identifier;
  std::string fdata211Identifier;
  std::string qx21Identifier;
};

// Reads the application values through `value` (called with the lower-case
// names) and forms the settings. Folder values are joined to file names as
// they stand: the host's folder values end with "/".
CStartupSettings readStartupSettings(const std::function<std::string(const char*)>& value);

// The decimal number at the start of `text` (after blanks and a sign), 0
// when there is none; values beyond 32 bits are clamped.
std::int32_t leadingInteger(const std::string& text);

}  // namespace VKN::COM
