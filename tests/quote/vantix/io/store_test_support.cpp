/*
 * Implements the header's lock helpers. LockWaitLimit sets a lock timeout and runs a thread that
 * expires overdue lock requests every 10 ms until it is destroyed. HeldWriteLock writes one record
 * in its own transaction and holds the lock until its destructor aborts that transaction.
 */
#include "tests/quote/vantix/io/store_test_support.h"

namespace qxtest {

LockWaitLimit::LockWaitLimit(DbEnv& env, std::chrono::microseconds timeout) : env_(env) {
  env_.set_timeout(static_cast<db_timeout_t>(timeout.count()), DB_SET_LOCK_TIMEOUT);
  expirer_ = std::thread([this] {
    while (!stop_) {
      env_.lock_detect(0, DB_LOCK_EXPIRE, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

LockWaitLimit::~LockWaitLimit() {
  stop_ = true;
  expirer_.join();
  // A timeout of 0 removes the limit for later users of the environment.
  env_.set_timeout(0, DB_SET_LOCK_TIMEOUT);
}

HeldWriteLock::HeldWriteLock(VKN::VKNChunk::CVKNClientDB& table, const Bytes& key, const Bytes& value)
    : limit_(*table.getDbEnv(), std::chrono::milliseconds(50)) {
  table.getDbEnv()->txn_begin(nullptr, &txn_, 0);
  Dbt keyItem(const_cast<std::uint8_t*>(key.data()), static_cast<std::uint32_t>(key.size()));
  Dbt valueItem(const_cast<std::uint8_t*>(value.data()), static_cast<std::uint32_t>(value.size()));
  table.getDb().put(txn_, &keyItem, &valueItem, 0);
}

HeldWriteLock::~HeldWriteLock() { txn_->abort(); }

}  // namespace qxtest
