// Tables opened ahead: the opener opens a map's tables in the order given on
// a thread of its own while other threads use the map, each table once, and
// stops at once when its owner lets go of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/quote/db/db_test_support.h"
#include "quote/db/SharedDB.h"
#include "quote/db/TableOpener.h"

namespace {

using qxtest::DbThreadTest;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CTableOpener;
using VKN::VKNChunk::CVKNClientDB;
using VKN::VKNChunk::DbLogging;

class TableOpenerTest : public DbThreadTest {
 protected:
  TableOpenerTest() : map_(new CSharedDBMap("index", "index.qxdb::xindex::DB_BTREE", DbLogging::Unlogged, "info")) {}

  static std::vector<std::uint32_t> numbers(std::uint32_t count) {
    std::vector<std::uint32_t> all(count);
    std::iota(all.begin(), all.end(), 1u);
    return all;
  }

  // The file holds tables 1..count and the process has none of them open:
  // the database thread starts anew, and so does the map.
  void storeTables(std::uint32_t count) {
    for (const std::uint32_t number : numbers(count)) map_->getById(number, nullptr);
    map_.reset();
    startDatabaseThread();
    map_ = new CSharedDBMap("index", "index.qxdb::xindex::DB_BTREE", DbLogging::Unlogged, "info");
  }

  Handle<CSharedDBMap> map_;
};

TEST_F(TableOpenerTest, OpensEveryTableOnceWhileOtherThreadsAskForThem) {
  constexpr std::uint32_t kTables = 300;
  constexpr int kUsers = 4;
  storeTables(kTables);
  CTableOpener opener(map_, [] { return numbers(kTables); }, nullptr);
  // Users ask for the same tables from the other end, so that they meet the
  // opener on tables it has opened, is opening and has not reached yet.
  std::vector<std::vector<const CVKNClientDB*>> seen(kUsers, std::vector<const CVKNClientDB*>(kTables + 1));
  std::vector<std::thread> users;
  for (int user = 0; user < kUsers; ++user)
    users.emplace_back([&, user] {
      for (std::uint32_t number = kTables; number >= 1; --number) {
        Handle<CVKNClientDB> table = map_->getById(number, nullptr);
        EXPECT_TRUE(table->isOpen()) << number;
        seen[static_cast<std::size_t>(user)][number] = table.get();
      }
    });
  for (std::thread& user : users) user.join();
  EXPECT_EQ(kTables, opener.wait());

  for (std::uint32_t number = 1; number <= kTables; ++number) {
    const CVKNClientDB* table = map_->getById(number, nullptr).get();
    for (int user = 0; user < kUsers; ++user)
      EXPECT_EQ(table, seen[static_cast<std::size_t>(user)][number]) << "table " << number << " opened twice";
  }
  qxtest::putRecord(map_->getById(kTables, nullptr)->getDb(), nullptr, 1, "one");
  EXPECT_EQ("one", qxtest::getRecord(map_->getById(kTables, nullptr)->getDb(), 1));
}

// The opener opens what the file holds and creates nothing: a stock without
// a table of its own (no values computed yet) gets none at start-up.
TEST_F(TableOpenerTest, TablesTheFileLacksAreNotCreated) {
  storeTables(3);
  CTableOpener opener(map_, [] { return std::vector<std::uint32_t>{4, 2, 5, 1}; }, nullptr);
  EXPECT_EQ(2u, opener.wait());
  EXPECT_TRUE(map_->getStoredById(2, nullptr));
  EXPECT_FALSE(map_->getStoredById(4, nullptr));
  EXPECT_FALSE(map_->getStoredById(5, nullptr));
  EXPECT_TRUE(map_->getById(4, nullptr)->isOpen()) << "an ordinary request still creates it";
  EXPECT_TRUE(map_->getStoredById(4, nullptr));
}

// The module lets go of its opener before the database thread closes every
// handle: an opener asked to stop opens no table after that, and no open
// reaches the database thread after its close-all. The stop is asked while
// the opener takes its numbers, before its first open, whatever the speed of
// either thread.
TEST_F(TableOpenerTest, LettingGoStopsTheOpenerBeforeTheCloseAll) {
  constexpr std::uint32_t kTables = 1000;
  storeTables(kTables);
  std::promise<void> listing, stopAsked;
  auto opener = std::make_unique<CTableOpener>(
      map_,
      [&] {
        listing.set_value();
        stopAsked.get_future().wait();
        return numbers(kTables);
      },
      nullptr);
  listing.get_future().wait();
  opener->stop();
  stopAsked.set_value();
  EXPECT_EQ(0u, opener->wait());
  opener.reset();
  map_.reset();
  testing::internal::CaptureStdout();
  stopDatabaseThread();
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string::npos, output.find("error")) << output;
  EXPECT_EQ(std::string::npos, output.find("is not opened")) << output;
  EXPECT_FALSE(std::filesystem::exists(envPath() + "/index.qxdb.inuse")) << "every table closed cleanly";
  std::size_t closed = 0;
  const std::size_t at = output.find("database thread: ");
  ASSERT_NE(std::string::npos, at) << output;
  std::istringstream(output.substr(at + 17)) >> closed;
  EXPECT_EQ(1u, closed) << "the map's first table alone: the opener went on after it was let go";
}

TEST_F(TableOpenerTest, FailureToListTheTablesEndsTheOpenerAndIsLogged) {
  testing::internal::CaptureStdout();
  CTableOpener opener(
      map_, []() -> std::vector<std::uint32_t> { throw std::runtime_error("no stock list"); }, nullptr);
  EXPECT_EQ(0u, opener.wait());
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, output.find("tables opened ahead stop after 0: no stock list")) << output;
}

}  // namespace
