#include "tests/quote/vantix/io/store_test_support.h"

#include <chrono>

namespace qxtest {

HeldWriteLock::HeldWriteLock(VKN::VKNChunk::CVKNClientDB& table, const Bytes& key, const Bytes& value)
    : env_(*table.getDbEnv()) {
  env_.set_timeout(50 * 1000, DB_SET_LOCK_TIMEOUT);  // microseconds
  env_.txn_begin(nullptr, &txn_, 0);
  Dbt keyItem(const_cast<std::uint8_t*>(key.data()), static_cast<std::uint32_t>(key.size()));
  Dbt valueItem(const_cast<std::uint8_t*>(value.data()), static_cast<std::uint32_t>(value.size()));
  table.getDb().put(txn_, &keyItem, &valueItem, 0);
  expirer_ = std::thread([this] {
    while (!stop_) {
      env_.lock_detect(0, DB_LOCK_EXPIRE, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

HeldWriteLock::~HeldWriteLock() {
  stop_ = true;
  expirer_.join();
  txn_->abort();
  env_.set_timeout(0, DB_SET_LOCK_TIMEOUT);
}

}  // namespace qxtest
