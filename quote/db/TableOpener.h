// Opens the tables of a database map ahead of their first users, on a thread
// of its own, so that the opens overlap whatever the process does meanwhile
// (the index file's thousands of per-stock tables at start-up: each open
// walks Berkeley DB's list of every handle open in the environment, about a
// second for all of them).
//
// Handles still open and close on the database thread only: the opener asks
// the map for one table at a time and the map has the database thread open
// it, so that thread's other requests wait for one open at most and two opens
// never run at once. A user that asks for a table the opener has not reached
// opens it itself; one that asks for the table being opened waits for that
// open alone (CVKNClientDBMap::get). Whoever owns an opener lets go of it
// before the database thread closes every handle: the destructor stops the
// opener after the open in progress and joins it, so no open runs into the
// close-all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "quote/db/SharedDB.h"

namespace VKN::VKNChunk {

class CTableOpener {
 public:
  // The numbers of the tables to open, in the order they are to open; asked
  // on the opener's thread.
  using TableNumbers = std::function<std::vector<std::uint32_t>()>;

  // Starts the thread: it takes the numbers, then opens the table of each
  // that the file holds (CSharedDBMap::getStoredById with `compare`) in that
  // order; a table the file lacks is not created. A failure ends the opener
  // and is written to the module's log; the tables left open on use.
  CTableOpener(Handle<CSharedDBMap> map, TableNumbers numbers, CVKNClientDB::KeyCompare compare);
  // stop, then wait.
  ~CTableOpener();
  CTableOpener(const CTableOpener&) = delete;
  CTableOpener& operator=(const CTableOpener&) = delete;

  // Asks the opener to end after the open in progress: it opens no further
  // table.
  void stop();
  // Waits until the opener has ended → the number of tables it opened.
  std::size_t wait();

 private:
  void run(const TableNumbers& numbers, CVKNClientDB::KeyCompare compare);

  const Handle<CSharedDBMap> map_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> opened_{0};
  std::thread thread_;
};

}  // namespace VKN::VKNChunk
