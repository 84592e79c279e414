/*
 * Imports packed chunk data files into a named database of the shared client environment. The two
 * public imports both read the file into memory and pass it to writeRecords, which opens the
 * database, walks the records with the member reader and puts them under one transaction. The
 * transaction commits only after the reader reports that the whole file was consumed, so a bad
 * file leaves the database as it was. importAll also fills the member digest buffer, which each
 * later call overwrites.
 */
#include "quote/chunk/ChunkIO.h"

#include <cstring>

#include "quote/db/ScopedDb.h"
#include "quote/pub/PathUtil.h"
#include "quote/pub/VKNException.h"

namespace VKN::VKNChunk {

// Each importer holds its own handle on the shared environment; writeRecords takes the Berkeley DB
// environment from it on every call.
CChunkIO::CChunkIO() : environment_(new CSharedClientDbEnv()) {}

int CChunkIO::importAll(const std::string& databaseFile, const std::string& databaseName, const std::string& inputFile,
                        const std::uint8_t** digest) {
  ByteArray image;
  // The image must outlive writeRecords: the reader hands out key and value pointers into it.
  readPackedFile(inputFile, image);
  writeRecords(databaseFile, databaseName, DB_BTREE, inputFile, image, nullptr);
  // The digest is computed only after writeRecords returned, so a file that raised
  // CReadFileException never yields a digest.
  if (digest) {
    Util::md5File(inputFile, digest_);
    *digest = digest_;
  }
  return 0;
}

void CChunkIO::importFile(const std::string& databaseFile, const std::string& databaseName, const ByteArray& keyFilter,
                          const std::string& inputFile, DBTYPE type) {
  if (!Util::isDirectory(Util::parentDirectory(databaseFile)))
    VKN_THROW(Util::COpenFileFailedException, "输出的数据库文件所在的文件夹：%s不存在\n", databaseFile.c_str());
  if (!Util::fileExists(inputFile))
    VKN_THROW(Util::COpenFileFailedException, "输入二进制文件：%s不存在\n", inputFile.c_str());
  ByteArray image;
  readPackedFile(inputFile, image);
  // An empty filter is passed as null, which writeRecords treats as "keep every record".
  writeRecords(databaseFile, databaseName, type, inputFile, image, keyFilter.empty() ? nullptr : &keyFilter);
}

void CChunkIO::writeRecords(const std::string& databaseFile, const std::string& databaseName, DBTYPE type,
                            const std::string& inputFile, const ByteArray& image, const ByteArray* keyFilter) {
  DbEnv* dbEnv = environment_->getEnvironment()->getDbEnv();
  CVKNClientDB database(dbEnv, true, 0);
  const int opened = database.open(nullptr, databaseFile, databaseName, type, DB_CREATE | DB_THREAD, 0);
  if (opened != 0) VKN_THROW(Util::CVKNException, "(%d):%s", opened, DbEnv::strerror(opened));
  {
    ScopedTransaction transaction(dbEnv);
    Db& db = database.getDb();
    // Reattaching resets the reader to the start of this image, so the same member reader serves
    // each import in turn.
    reader_.attach(image.data(), image.size());
    const std::uint8_t* key = nullptr;
    const std::uint8_t* value = nullptr;
    std::int32_t keyLength = 0;
    std::int32_t valueLength = 0;
    while (reader_.next(&key, &keyLength, &value, &valueLength) == 0) {
      // A record is kept only when its key has exactly the filter's length and bytes; a key that
      // merely starts with the filter is skipped.
      if (keyFilter && (static_cast<std::size_t>(keyLength) != keyFilter->size() ||
                        std::memcmp(key, keyFilter->data(), keyFilter->size()) != 0))
        continue;
      // Dbt only points at the image bytes; the const_cast is needed because Dbt takes a non-const
      // pointer.
      Dbt keyEntry(const_cast<std::uint8_t*>(key), static_cast<u_int32_t>(keyLength));
      Dbt valueEntry(const_cast<std::uint8_t*>(value), static_cast<u_int32_t>(valueLength));
      db.put(transaction.get(), &keyEntry, &valueEntry, 0);  // DB_KEYFIRST: no duplicates here
    }
    // This check runs after the loop because next() also stops at a cut-short record. The status
    // chooses which of the two kinds of failure the message names.
    if (!reader_.readToTheEnd())
      VKN_THROW(CReadFileException,
                "chunk data file %s does not read whole: %d of %d records, %s; nothing of it is stored",
                inputFile.c_str(), reader_.recordsRead(), reader_.header().count,
                reader_.status() == CChunkFileReader::kAllRead ? "bytes left after the last record"
                                                               : "a bad header or a record cut short");
    transaction.commit();
  }
  // The database is released only on the success path, after the transaction scope has ended.
  database.release();
}

}  // namespace VKN::VKNChunk
