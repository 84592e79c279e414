// Shared pieces of the store suites: byte helpers, a recording call-back
// handler and a lock held by an outside transaction, to make a writer fail
// part-way.
#pragma once

#include <db_cxx.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quote/db/VKNClientDB.h"
#include "quote/vantix/io/QuoteInterfaces.h"

namespace qxtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline Bytes bytesOf(const Dbt& item) {
  const auto* data = static_cast<const std::uint8_t*>(item.get_data());
  return Bytes(data, data + item.get_size());
}

// Every key and value a handler-form read delivers.
struct RecordingHandler : VKN::Vantix::IO::ICallBackHandler {
  int onRecord(const Dbt* key, const Dbt* value) override {
    records.emplace_back(bytesOf(*key), bytesOf(*value));
    return 0;
  }
  std::vector<std::pair<Bytes, Bytes>> records;
};

// While it lives, a lock request in `env` that waits longer than `timeout`
// fails (DB_LOCK_NOTGRANTED) instead of waiting on: a helper thread expires
// it. Turns a wait that nobody would end into a failure a test can see.
class LockWaitLimit {
 public:
  LockWaitLimit(DbEnv& env, std::chrono::microseconds timeout);
  ~LockWaitLimit();
  LockWaitLimit(const LockWaitLimit&) = delete;
  LockWaitLimit& operator=(const LockWaitLimit&) = delete;

 private:
  DbEnv& env_;
  std::atomic<bool> stop_{false};
  std::thread expirer_;
};

// Writes `key` -> `value` into `table` in a transaction of its own and keeps
// it open, so that its write lock stays on the page. Meanwhile a lock
// request of anybody else that waits longer than 50 ms fails. Everything
// ends with the object.
class HeldWriteLock {
 public:
  HeldWriteLock(VKN::VKNChunk::CVKNClientDB& table, const Bytes& key, const Bytes& value);
  ~HeldWriteLock();
  HeldWriteLock(const HeldWriteLock&) = delete;
  HeldWriteLock& operator=(const HeldWriteLock&) = delete;

 private:
  LockWaitLimit limit_;
  DbTxn* txn_ = nullptr;
};

}  // namespace qxtest
