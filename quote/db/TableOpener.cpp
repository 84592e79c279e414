/*
 * Opens a shared map's stored tables on a thread of its own. The thread calls the numbers function
 * once, then asks getStoredById for each number in turn, counting only the tables the file holds,
 * and checks the stop flag before each request. The destructor sets that flag and joins the
 * thread.
 */
#include "quote/db/TableOpener.h"

#include <exception>

#include "quote/pub/Diagnostics.h"

namespace VKN::VKNChunk {

// thread_ is declared after map_ and the two atomics, so all of them are ready before run starts.
CTableOpener::CTableOpener(Handle<CSharedDBMap> map, TableNumbers numbers, CVKNClientDB::KeyCompare compare)
    : map_(std::move(map)), thread_([this, numbers = std::move(numbers), compare] { run(numbers, compare); }) {}

CTableOpener::~CTableOpener() {
  stop();
  wait();
}

void CTableOpener::stop() { stopping_.store(true, std::memory_order_relaxed); }

std::size_t CTableOpener::wait() {
  if (thread_.joinable()) thread_.join();
  return opened_.load();
}

void CTableOpener::run(const TableNumbers& numbers, CVKNClientDB::KeyCompare compare) {
  try {
    for (const std::uint32_t number : numbers()) {
      if (stopping_.load(std::memory_order_relaxed)) return;
      if (map_->getStoredById(number, compare)) opened_.fetch_add(1);
    }
  } catch (const std::exception& e) {
    // The count logged is of the tables opened before the failure; the tables left are opened by
    // their users when asked for.
    VKN::Util::diag("tables opened ahead stop after %zu: %s\n", opened_.load(), e.what());
  } catch (...) {
    VKN::Util::diag("tables opened ahead stop after %zu\n", opened_.load());
  }
}

}  // namespace VKN::VKNChunk
