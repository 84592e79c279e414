/*
 * Loads Berkeley DB dump text into a database file. loadDumpText opens the dump with a large stdio
 * buffer and hands it to a DumpReader, which reads one section header at a time. For each section,
 * the hooks may choose its database and are told before it starts, and loadSection puts the
 * section's key/value line pairs through a cursor up to DATA=END. The reader's only state is the
 * file position, so every section must be read to its DATA=END before the next header can be
 * found.
 */
#include "quote/db/DumpText.h"

#include <db_cxx.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

namespace {

// The stdio buffer of the dump file, installed with setvbuf in loadDumpText.
constexpr std::size_t kReadBufferSize = 0xA00000;
// fgets reads at most this many bytes less one per call, so readLine joins longer lines from
// several pieces.
constexpr std::size_t kLinePiece = 64 * 1024;

// Anything that is not a hexadecimal digit gives 255, which decodeDumpDataLine folds modulo 256:
// "zz" gives (255*16+255)%256 = 239.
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

struct Section {
  std::string databaseName;
  DBTYPE type = DB_UNKNOWN;
  u_int32_t pageSize = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

class DumpReader {
 public:
  explicit DumpReader(std::FILE* dump) : dump_(dump) {}

  // The next line without its CR and LF; false at the end of the text.
  bool readLine(std::string& line) {
    line.clear();
    char piece[kLinePiece];
    while (std::fgets(piece, sizeof piece, dump_)) {
      line += piece;
      if (!line.empty() && line.back() == '\n') break;
      // The bound is two digits per byte, plus the leading blank and a CR.
      if (line.size() > 2 * kMaxDumpLineBytes + 2)
        VKN_THROW(Util::CVKNException, "dump line longer than %zu bytes", 2 * kMaxDumpLineBytes);
    }
    // A last line without LF is still returned; false only when nothing was read at the end of the
    // file.
    if (line.empty() && std::feof(dump_)) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
  }

  // False at the end of the text, on a line without a key, on a data line once the header has
  // begun, or on a format other than bytevalue; any false ends the whole load.
  bool readHeader(Section& section) {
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

 private:
  std::FILE* dump_;
};

// Returns the number of records put. An empty database name opens the file itself as a single
// database.
int loadSection(DumpReader& reader, const Section& section, const std::string& databaseName,
                const std::string& targetFile, const DumpLoadHooks& hooks) {
  Db db(nullptr, 0);
  // A db_pagesize that strtoul cannot read gives 0, which leaves the page size to the library.
  if (section.pageSize > 0) db.set_pagesize(section.pageSize);
  db.open(nullptr, targetFile.c_str(), databaseName.empty() ? nullptr : databaseName.c_str(), section.type, DB_CREATE,
          0);
  int loaded = 0;
  Dbc* cursor = nullptr;
  try {
    db.cursor(nullptr, &cursor, 0);
    std::string keyLine;
    std::string valueLine;
    ChunkDataType::ByteArray key;
    ChunkDataType::ByteArray value;
    bool stopped = false;
    while (reader.readLine(keyLine) && keyLine != "DATA=END") {
      // Breaking here has consumed DATA=END, so the reader stands at the next header.
      if (!reader.readLine(valueLine) || valueLine == "DATA=END") break;  // a key without a value
      // Pairs are still read so that the reader reaches this section's DATA=END.
      if (stopped) continue;                                              // skip to the end of the section
      decodeDumpDataLine(keyLine, key);
      decodeDumpDataLine(valueLine, value);
      if (hooks.stopBeforeRecord && hooks.stopBeforeRecord(databaseName)) {
        stopped = true;
        continue;
      }
      Dbt keyEntry = bytesOf(key);
      Dbt valueEntry = bytesOf(value);
      // With DB_KEYFIRST, a key repeated in the dump keeps the value of its last pair.
      cursor->put(&keyEntry, &valueEntry, DB_KEYFIRST);
      ++loaded;
    }
    cursor->close();
  } catch (...) {
    if (cursor) cursor->close();
    db.close(0);
    throw;
  }
  db.close(0);
  return loaded;
}

}  // namespace

void decodeDumpDataLine(const std::string& line, ChunkDataType::ByteArray& out) {
  out.clear();
  // A blank alone, or a blank and one digit, gives no bytes, so " " is an empty value.
  if (line.size() < 3) return;
  out.reserve((line.size() - 1) / 2);
  // Pairs are read from index 1: " 0a1" gives the byte 0x0a and drops the "1".
  for (std::size_t at = 1; at + 1 < line.size(); at += 2)
    out.push_back(static_cast<std::uint8_t>((hexDigit(line[at]) * 16 + hexDigit(line[at + 1])) % 256));
}

int loadDumpText(const std::string& dumpFile, const std::string& targetFile, const DumpLoadHooks& hooks) {
  // The buffer is declared before `dump`, so it is destroyed after fclose has finished with it.
  std::vector<char> buffer(kReadBufferSize);  // outlives the file it buffers
  std::unique_ptr<std::FILE, FileCloser> dump(std::fopen(dumpFile.c_str(), "rb"));
  if (!dump) return 0;
  std::setvbuf(dump.get(), buffer.data(), _IOFBF, buffer.size());
  DumpReader reader(dump.get());
  int loaded = 0;
  for (;;) {
    Section section;
    if (!reader.readHeader(section)) break;
    const std::string databaseName = hooks.databaseOf ? hooks.databaseOf(section.databaseName) : section.databaseName;
    if (hooks.beforeSection) hooks.beforeSection(databaseName);
    loaded += loadSection(reader, section, databaseName, targetFile, hooks);
  }
  return loaded;
}

}  // namespace VKN::VKNChunk
