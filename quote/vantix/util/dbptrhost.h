// The holders of the databases the library's readers and writers work on,
// and the two routines through which they reach Berkeley DB: put and get
// check their arguments, open and close the cursor (and for writing the
// transaction) the caller did not supply, and turn every Berkeley DB
// failure into a DBIOException with a fixed text.
#pragma once

#include <db_cxx.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "quote/db/SharedDB.h"
#include "quote/db/VKNClientDB.h"
#include "quote/pub/Handle.h"

namespace VKN::Vantix::Util {

using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

// A key or value handed to Berkeley DB: points at the caller's bytes.
Dbt itemOf(const void* data, std::size_t size);

// A Berkeley DB item that owns the bytes read into it (the library grows
// them as needed); reused across reads, freed with the item.
class DbValue : public Dbt {
 public:
  DbValue() { set_flags(DB_DBT_REALLOC); }
  ~DbValue() { std::free(get_data()); }
  DbValue(const DbValue&) = delete;
  DbValue& operator=(const DbValue&) = delete;

  const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(get_data()); }
  std::uint32_t size() const { return get_size(); }
  // Holds a copy of `size` bytes (a key to position a cursor at).
  void assign(const void* data, std::uint32_t size) {
    void* buffer = std::realloc(get_data(), size ? size : 1);
    if (!buffer) throw std::bad_alloc();
    if (size) std::memcpy(buffer, data, size);
    set_data(buffer);
    set_size(size);
  }
};

// A cursor closed when the scope ends (failures of that close are dropped:
// it only runs when something else already failed or the work is done).
class ScopedCursor {
 public:
  ScopedCursor() = default;
  ~ScopedCursor() { close(); }
  ScopedCursor(const ScopedCursor&) = delete;
  ScopedCursor& operator=(const ScopedCursor&) = delete;

  Dbc** out() { return &cursor_; }
  Dbc* get() const { return cursor_; }
  void close() noexcept;

 private:
  Dbc* cursor_ = nullptr;
};

// The fixed failure texts: "写入数据错误：" / "读取数据错误：" followed by the
// Berkeley DB name of the result, or its number when it has no text of its
// own. Both raise DBIOException with the given source and line.
[[noreturn]] void raiseWriteFailure(const char* source, int line, int result);
[[noreturn]] void raiseReadFailure(const char* source, int line, int result);

// Ends the transaction open on `db` without keeping its work: the handle
// offers begin (which aborts the open one) and commit, so an empty
// transaction is begun over it and committed. Failures are dropped.
void abortOpenTransaction(CVKNClientDB& db) noexcept;

class DBPtrHost {
 public:
  DBPtrHost() = default;
  virtual ~DBPtrHost() = default;

  // Binds the shared database; answers the one held before.
  Handle<CSharedDB> setDB(Handle<CSharedDB> db) { return db_.exchange(std::move(db)); }
  // The held shared database; raises CVKNException (pub\Handle) when none is.
  Handle<CSharedDB> getDB() const { return db_.operator->(); }
  // Its database handle; raises CVKNException (pub\Handle) at either step.
  Handle<CVKNClientDB> getClientDB() const;

  // Stores key -> value (an existing value is replaced). With a cursor the
  // pair goes through it; otherwise through a cursor of its own, under the
  // handle's open transaction or, when none is open, a transaction of its
  // own committed on success and aborted on failure. Answers 0.
  static int put(const Handle<CSharedDB>& db, Dbc* cursor, Dbt* key, Dbt* value);
  static int put(CVKNClientDB* db, Dbc* cursor, Dbt* key, Dbt* value);

  // Reads key: 0 when found (value holds the bytes), DB_NOTFOUND when not;
  // a null value only tests whether the key exists. Without a cursor a
  // read-committed cursor of its own is used, outside any transaction.
  static int get(const Handle<CSharedDB>& db, Dbc* cursor, Dbt* key, DbValue* value);
  static int get(CVKNClientDB* db, Dbc* cursor, Dbt* key, DbValue* value);

 private:
  Handle<CSharedDB> db_;
};

class DBMapPtrHost {
 public:
  DBMapPtrHost() = default;
  virtual ~DBMapPtrHost() = default;

  // Binds the database map; answers the one held before.
  Handle<CSharedDBMap> setDBMap(Handle<CSharedDBMap> map) { return map_.exchange(std::move(map)); }
  // The held map; raises CVKNException (pub\Handle) when none is.
  Handle<CSharedDBMap> getDBMap() const { return map_.operator->(); }

 private:
  Handle<CSharedDBMap> map_;
};

}  // namespace VKN::Vantix::Util
