#include "quote/chunk/dbupgrader.h"

#include <db_cxx.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <utility>
#include <vector>

#include "quote/db/DamagedFile.h"
#include "quote/db/DbFileCheck.h"
#include "quote/pub/PathUtil.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

namespace {

constexpr std::size_t kReadBufferSize = 0xA00000;
constexpr std::size_t kLinePiece = 64 * 1024;

void printTime(const char* what, const std::string& name) {
  const std::time_t now = std::time(nullptr);
  char stamp[32] = {};
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::printf("%s %s%s\n", stamp, what, name.c_str());
  std::fflush(stdout);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 255;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

Dbt bytesOf(ChunkDataType::ByteArray& bytes) { return Dbt(bytes.data(), static_cast<u_int32_t>(bytes.size())); }

}  // namespace

struct CDBUpgrader::Section {
  std::string databaseName;
  DBTYPE type = DB_UNKNOWN;
  u_int32_t pageSize = 0;
};

CDBUpgrader::CDBUpgrader() = default;

CDBUpgrader::~CDBUpgrader() {
  if (dump_) std::fclose(dump_);
}

int CDBUpgrader::dumpToFile(const std::string& sourceFile, const std::string& dumpFile) {
  if (callBack_) {
    int veto = 0;
    callBack_->beforeSalvage(sourceFile, &veto);
    if (veto != 0) return 0;
  }
  std::string fault;
  switch (salvageDatabaseFile(sourceFile, dumpFile, &fault)) {
    case SalvageEnd::Sound:
      return 0;
    case SalvageEnd::NoDump:
      VKN_THROW(Util::COpenFileFailedException);
    case SalvageEnd::Damaged:
    case SalvageEnd::CutShort:
      break;
  }
  // The loaded copy takes the damaged file's place; the file itself is kept
  // aside first.
  const std::string kept = keepCopyAside(sourceFile);
  std::printf("damaged database file %s (%s): kept as %s, salvaged into %s\n", sourceFile.c_str(), fault.c_str(),
              kept.c_str(), dumpFile.c_str());
  std::fflush(stdout);
  ::chmod(sourceFile.c_str(), 0644);
  Util::removeFile(sourceFile);
  return 0;
}

bool CDBUpgrader::readLine(std::string& line) {
  line.clear();
  char piece[kLinePiece];
  while (std::fgets(piece, sizeof piece, dump_)) {
    line += piece;
    if (!line.empty() && line.back() == '\n') break;
    if (line.size() > 2 * kMaxLineBytes + 2)
      VKN_THROW(Util::CVKNException, "dump line longer than %zu bytes in database %s", 2 * kMaxLineBytes,
                databaseName_.c_str());
  }
  if (line.empty() && std::feof(dump_)) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

bool CDBUpgrader::readHeader(Section& section) {
  std::string line;
  bool started = false;
  while (readLine(line)) {
    // The salvage of a damaged master page writes stray data lines before
    // the first section: skip them.
    if (!started && !line.empty() && line[0] == ' ') continue;
    started = true;
    if (line == "HEADER=END") return true;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0 || line[0] == ' ') return false;
    const std::string value = line.substr(equals + 1);
    if (startsWith(line, "format=")) {
      if (value != "bytevalue") return false;  // only the byte-value form is read
    } else if (startsWith(line, "database=")) {
      section.databaseName = value;
    } else if (startsWith(line, "type=")) {
      section.type = value == "btree" ? DB_BTREE : value == "hash" ? DB_HASH : DB_UNKNOWN;
    } else if (startsWith(line, "db_pagesize=")) {
      section.pageSize = static_cast<u_int32_t>(std::strtoul(value.c_str(), nullptr, 10));
    }
    // VERSION= and the keys of other versions' headers need nothing.
  }
  return false;
}

void CDBUpgrader::decodeDataLine(const std::string& line, ChunkDataType::ByteArray& out) {
  out.clear();
  if (line.size() < 3) return;
  out.reserve((line.size() - 1) / 2);
  for (std::size_t at = 1; at + 1 < line.size(); at += 2)
    out.push_back(static_cast<std::uint8_t>((hexDigit(line[at]) * 16 + hexDigit(line[at + 1])) % 256));
}

void CDBUpgrader::loadSection(const Section& section, const std::string& targetFile) {
  Db db(nullptr, 0);
  if (section.pageSize > 0) db.set_pagesize(section.pageSize);
  db.open(nullptr, targetFile.c_str(), section.databaseName.empty() ? nullptr : section.databaseName.c_str(),
          section.type, DB_CREATE, 0);
  databaseName_ = section.databaseName;
  targetFile_ = targetFile;

  Dbc* cursor = nullptr;
  try {
    db.cursor(nullptr, &cursor, 0);
    std::string keyLine;
    std::string valueLine;
    ChunkDataType::ByteArray key;
    ChunkDataType::ByteArray value;
    bool stopped = false;
    while (readLine(keyLine) && keyLine != "DATA=END") {
      if (!readLine(valueLine) || valueLine == "DATA=END") break;  // a key without a value
      if (stopped) continue;                                       // skip to the end of the section
      decodeDataLine(keyLine, key);
      decodeDataLine(valueLine, value);
      if (callBack_) {
        int stop = 0;
        callBack_->beforeRecord(targetFile_, databaseName_, &stop);
        if (stop == 1) {
          stopped = true;
          continue;
        }
      }
      Dbt keyEntry = bytesOf(key);
      Dbt valueEntry = bytesOf(value);
      cursor->put(&keyEntry, &valueEntry, DB_KEYFIRST);
      ++recordsLoaded_;
    }
    cursor->close();
  } catch (...) {
    if (cursor) cursor->close();
    db.close(0);
    throw;
  }
  db.close(0);
}

int CDBUpgrader::loadFromFile(const std::string& dumpFile, const std::string& targetFile) {
  dump_ = std::fopen(dumpFile.c_str(), "rb");
  if (!dump_) return 0;
  std::vector<char> buffer(kReadBufferSize);
  std::setvbuf(dump_, buffer.data(), _IOFBF, buffer.size());
  try {
    for (;;) {
      Section section;
      if (!readHeader(section)) break;
      printTime("load database ", section.databaseName);
      loadSection(section, targetFile);
    }
  } catch (...) {
    std::fclose(std::exchange(dump_, nullptr));
    throw;
  }
  std::fclose(std::exchange(dump_, nullptr));
  printTime("load done", "");
  return 0;
}

void CDBUpgrader::upgradeFile(const std::string& file) {
  const DamagedFileCopy kept = keepDamagedFileAside(file);
  std::printf("upgrading database file %s: the file is kept as %s, its readable records are salvaged into %s%s%s\n",
              file.c_str(), kept.copy.c_str(), kept.dump.c_str(), kept.salvageFault.empty() ? "" : "; ",
              kept.salvageFault.c_str());
  const std::string loadFile = file + ".load";
  Util::removeFile(loadFile);  // a leftover of an interrupted rescue
  CDBUpgrader upgrader;
  try {
    upgrader.loadFromFile(kept.dump, loadFile);
  } catch (...) {
    Util::removeFile(loadFile);
    throw;
  }
  if (upgrader.recordsLoaded() == 0) {
    Util::removeFile(loadFile);
    std::printf("nothing could be loaded from %s: %s is left as it was\n", kept.dump.c_str(), file.c_str());
  } else {
    Util::replaceFile(loadFile, file);
  }
  std::fflush(stdout);
}

}  // namespace VKN::VKNChunk
