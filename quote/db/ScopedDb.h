// Cursors and transactions of the chunk store that end on every path.
#pragma once

#include <db_cxx.h>

#include <utility>

#include "quote/db/DbFlags.h"
#include "quote/db/VKNClientDB.h"

namespace VKN::VKNChunk {

// A cursor that is closed on every path.
class ScopedCursor {
 public:
  ScopedCursor(CVKNClientDB& database, DbTxn* transaction) { database.cursor(transaction, &cursor_, 0); }
  ScopedCursor(Db& database, DbTxn* transaction) { database.cursor(transaction, &cursor_, 0); }
  ~ScopedCursor() { close(); }
  ScopedCursor(const ScopedCursor&) = delete;
  ScopedCursor& operator=(const ScopedCursor&) = delete;

  Dbc* operator->() const { return cursor_; }
  void close() noexcept {
    if (!cursor_) return;
    try {
      std::exchange(cursor_, nullptr)->close();
    } catch (...) {}
  }

 private:
  Dbc* cursor_ = nullptr;
};

// A transaction that is committed when asked and aborted otherwise: after a
// Berkeley DB exception (a deadlock, say) only an abort is valid.
class ScopedTransaction {
 public:
  explicit ScopedTransaction(DbEnv* dbEnv) {
    if (dbEnv) dbEnv->txn_begin(nullptr, &transaction_, DbFlags::kTxnNoSync);
  }
  ~ScopedTransaction() {
    if (!transaction_) return;
    try {
      transaction_->abort();
    } catch (...) {}
  }
  ScopedTransaction(const ScopedTransaction&) = delete;
  ScopedTransaction& operator=(const ScopedTransaction&) = delete;

  DbTxn* get() const { return transaction_; }
  void commit() {
    if (transaction_) std::exchange(transaction_, nullptr)->commit(DbFlags::kTxnNoSync);
  }

 private:
  DbTxn* transaction_ = nullptr;
};

}  // namespace VKN::VKNChunk
