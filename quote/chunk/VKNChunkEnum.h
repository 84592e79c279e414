// Chunk enumerators: the typed access object for one named database of the
// quote module's environment (day quotes, finance, fund, classroom, user
// data, the checksum database ...). Every enumerator is an instance of the
// template CVKNChunkEnum; the work that does not depend on the record type
// lives in CChunkEnumBase.
//
// Opening and closing go through the database thread; cursors, reads and
// writes run in the caller's thread. A Berkeley DB exception inside an
// operation closes the cursor, aborts the operation's transaction and raises
// CVKNException with the operation's message.
#pragma once

#include <db_cxx.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "quote/db/ClientDBEnv.h"
#include "quote/db/VKNClientDB.h"
#include "quote/pub/ChunkDataType.h"
#include "quote/pub/EventSource.h"
#include "quote/pub/Handle.h"
#include "quote/pub/NamedObjects.h"

namespace VKN::VKNChunk {

using ChunkDataType::ByteArray;

// What an import does with a file that does not check out (Berkeley DB's
// verifier, run in a child process, finds it damaged, or it does not open):
// a downloaded file is refused (and fetched again); a file of the user's may
// be upgraded (CDBUpgrader::upgradeFile, which keeps it aside first).
enum class UnreadableSource { Refuse, Upgrade };

class CChunkEnumBase : public Event::EventSource {
 public:
  // The live-enumerator counter of the process (4 bytes).
  static constexpr const char* kCounterName = "EAD1A166-E2E5-4c93-8F1E-5D34DFC895DF";
  // The default environment folder when neither the caller nor the module's
  // start-up names one.
  static constexpr const char* kDefaultEnvironment = "./Env/";
  // Entries copied per transaction by the import and export copies.
  static constexpr int kCopyBatch = 1000;

  // Opens (or takes the process's) environment and the database.
  // `environmentDirectory` may be null. Raises CVKNException
  // "打开数据库失败:[file:database]text".
  CChunkEnumBase(const std::string& databaseName, const std::string& fileName, DBTYPE type,
                 const char* environmentDirectory);
  ~CChunkEnumBase() override;
  CChunkEnumBase(const CChunkEnumBase&) = delete;
  CChunkEnumBase& operator=(const CChunkEnumBase&) = delete;

  // 0 when opened or already open, else Berkeley DB's answer.
  int openDatabase();
  // 0, or -1 when closing failed.
  int closeDatabase();
  // Asks the database thread to close the database for good.
  virtual void releaseDatabase();

  // Appends the raw bytes of every value under the 32-bit key to `out`;
  // answers the number of values.
  int readDuplicates(std::int32_t key, ByteArray& out);
  // Puts one entry under the 32-bit key (replacing its value) → 1.
  int insertOne(std::int32_t key, const ByteArray& value);
  // Deletes every entry → the number deleted.
  int clearAll();

  // Copies the database into a new database file at `path` (an existing file
  // is replaced) that opens in any environment; with `compress` the file is
  // then packed as a gzip stream. Fires start, progress and end.
  bool exportAllToFile(const std::string& path, bool compress);
  // Copies every entry of the database file `path` (with `decompress`, a
  // gzip or bzip2 stream of one, at most kMaxUnzippedSize bytes) into this
  // database; with `remove` the imported file is deleted. Answers the number
  // of entries copied. Fires start, progress and end; a stop request does
  // not interrupt the copy. The file is checked by Berkeley DB's verifier in
  // a child process before it is opened, read-only and outside every
  // environment; one that does not check out is refused (or, when asked,
  // upgraded first), and nothing of it is copied. A damaged, cut or
  // oversized archive, a refused file, a file that cannot be read to its
  // end and a failed put raise CVKNException (the entries of earlier batches
  // stay); the copy is then never reported as done.
  int importFromFile(const std::string& path, bool decompress, bool remove,
                     UnreadableSource unreadable = UnreadableSource::Refuse);
  // The same copy without progress, from a packed (downloaded) database file
  // into the database `databaseName` of `targetFile` in `dbEnv`, with the
  // same failures; a file that does not check out is always refused. The
  // unpacked copy is deleted after a whole copy and after a refusal.
  static int importTableFromFile(const std::string& databaseName, const std::string& packedFile,
                                 const std::string& targetFile, DbEnv* dbEnv, DBTYPE type);

  const std::string& getDatabaseName() const { return databaseName_; }
  const std::string& getFileName() const { return fileName_; }
  const std::string& getEnvironmentDirectory() const { return environmentDirectory_; }
  DBTYPE getType() const { return type_; }
  DbEnv* getDbEnv() const { return dbEnv_; }
  bool isOpen() const { return database_ != nullptr; }

 protected:
  using ValueVisitor = std::function<void(const Dbt& value)>;
  using EntryVisitor = std::function<void(const Dbt& key, const Dbt& value)>;
  using EntryProducer = std::function<void(std::size_t index, ByteArray& key, ByteArray& value)>;
  using KeyProducer = std::function<ByteArray(std::size_t index)>;

  // Visits every value under `key` (DB_SET, then DB_NEXT_DUP) → count.
  int visitDuplicates(const ByteArray& key, const ValueVisitor& visit);
  // Visits every entry in database order → count.
  int visitAll(const EntryVisitor& visit);
  // Puts `count` produced entries in one transaction with DB_KEYFIRST (or
  // DB_NOOVERWRITE); the first put that answers non-zero ends the loop (what
  // was put stays) → number put.
  int putEntries(std::size_t count, const EntryProducer& produce, std::uint32_t putFlags);
  // Deletes the entries under `count` produced keys; the first delete that
  // answers non-zero ends the loop → number deleted.
  int deleteEntries(std::size_t count, const KeyProducer& keyAt);

 private:
  void openEnvironment(const char* environmentDirectory);
  CVKNClientDB& database();

  std::string environmentDirectory_;  // set only when this enumerator created the environment
  Util::Handle<CClientDBEnv> environment_;
  Util::Handle<Util::CInternalSharedMemory> counter_;
  std::string databaseName_;
  std::string fileName_;
  DbEnv* dbEnv_ = nullptr;
  DBTYPE type_;
  CVKNClientDB* database_ = nullptr;
};

// The enumerator of one record type.
//
// Chunk, the codec, provides:
//   static Index keyOf(const Record&);
//   static void serialize(const Record&, ByteArray& value);
//   static void deserialize(const std::uint8_t* data, std::size_t size, Record&);
//   static auto sortKey(const Record&);   (ordered; used by readAll)
// Without decoding (or encoding) a value is copied byte for byte into (or
// from) a Record, which must then be trivially copyable.
//
// A derived enumerator runs its own start-up step in its constructor.
template <class Record, class Index, class Chunk, class Enum>
class CVKNChunkEnum : public CChunkEnumBase, public Util::CUnknown<Enum> {
 public:
  // Sort modes of readAll.
  static constexpr int kDatabaseOrder = 0;
  static constexpr int kDescending = 1;
  static constexpr int kAscending = 2;

  CVKNChunkEnum(const std::string& databaseName, const std::string& fileName, DBTYPE type = DB_BTREE,
                const char* environmentDirectory = nullptr)
      : CChunkEnumBase(databaseName, fileName, type, environmentDirectory) {}

  using CChunkEnumBase::readDuplicates;

  // The records under `key` → count (the list is cleared first).
  int readDuplicates(std::vector<Record>& out, const Index& key, bool decode) {
    out.clear();
    return visitDuplicates(key.bytes(), [&](const Dbt& value) { out.push_back(toRecord(value, decode)); });
  }

  // Every record → count (the list is cleared first), in database order or
  // sorted by the codec's sort key; records with equal keys keep their
  // database order.
  int readAll(std::vector<Record>& out, bool decode, int sortMode) {
    out.clear();
    const int count = visitAll([&](const Dbt&, const Dbt& value) { out.push_back(toRecord(value, decode)); });
    if (sortMode == kDescending) {
      std::stable_sort(out.begin(), out.end(),
                       [](const Record& a, const Record& b) { return Chunk::sortKey(b) < Chunk::sortKey(a); });
    } else if (sortMode == kAscending) {
      std::stable_sort(out.begin(), out.end(),
                       [](const Record& a, const Record& b) { return Chunk::sortKey(a) < Chunk::sortKey(b); });
    }
    return count;
  }

  // Puts every record in one transaction → the number put.
  int insertAll(const std::vector<Record>& records, bool encode, std::uint32_t putFlags) {
    return putEntries(
        records.size(),
        [&](std::size_t i, ByteArray& key, ByteArray& value) {
          key = Chunk::keyOf(records[i]).bytes();
          fromRecord(records[i], encode, value);
        },
        putFlags);
  }

  // Deletes the entries of the first `count` records → the number deleted.
  int removeAll(const std::vector<Record>& records, int count) {
    const std::size_t limit = std::min(records.size(), static_cast<std::size_t>(std::max(count, 0)));
    return deleteEntries(limit, [&](std::size_t i) { return Chunk::keyOf(records[i]).bytes(); });
  }

 private:
  static Record toRecord(const Dbt& value, bool decode) {
    Record record{};
    const auto* data = static_cast<const std::uint8_t*>(value.get_data());
    if (decode) {
      Chunk::deserialize(data, value.get_size(), record);
    } else if constexpr (std::is_trivially_copyable_v<Record>) {
      if (value.get_size() > 0) std::memcpy(&record, data, std::min<std::size_t>(value.get_size(), sizeof record));
    } else {
      VKN_THROW(Util::CArgumentException, "a %s record is read only with decoding", typeid(Record).name());
    }
    return record;
  }

  static void fromRecord(const Record& record, bool encode, ByteArray& value) {
    if (encode) {
      Chunk::serialize(record, value);
    } else if constexpr (std::is_trivially_copyable_v<Record>) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
      value.assign(bytes, bytes + sizeof record);
    } else {
      VKN_THROW(Util::CArgumentException, "a %s record is written only with encoding", typeid(Record).name());
    }
  }
};

}  // namespace VKN::VKNChunk
