// Shared databases and database maps: one object per name and process, the
// first identifier published under a name wins, and maps open their tables
// by lower-case name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/quote/db/db_test_support.h"
#include "quote/db/DbFlags.h"
#include "quote/db/SharedDB.h"

namespace {

using qxtest::DbThreadTest;
using VKN::Util::CArgumentException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedClientDbEnv;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;
using VKN::VKNChunk::DbLogging;
namespace fs = std::filesystem;

using SharedDBTest = DbThreadTest;

TEST_F(SharedDBTest, SameNameGivesTheOneDatabaseOfTheFirstIdentifier) {
  Handle<CSharedDB> first = new CSharedDB("quotes", "a.db::quotes::DB_HASH");
  Handle<CSharedDB> second = new CSharedDB("quotes", "b.db::other::DB_BTREE");
  Handle<CVKNClientDB> database = first->getDatabase();
  EXPECT_EQ(database.get(), second->getDatabase().get());
  EXPECT_EQ("a.db", second->getFileName());
  EXPECT_EQ("quotes", second->getDatabaseName());
  EXPECT_EQ(DB_HASH, second->getType());
  ASSERT_TRUE(database->isOpen());
  DBTYPE type = DB_UNKNOWN;
  database->getDb().get_type(&type);
  EXPECT_EQ(DB_HASH, type);

  // An empty identifier takes the one published under the name.
  Handle<CSharedDB> third = new CSharedDB("quotes", "");
  EXPECT_EQ(database.get(), third->getDatabase().get());

  // The object ends with its last holder; the name is then free again.
  first.reset();
  second.reset();
  third.reset();
  database.reset();
  Handle<CSharedDB> fresh = new CSharedDB("quotes", "b.db::other::DB_BTREE");
  EXPECT_EQ("b.db", fresh->getFileName());
}

TEST_F(SharedDBTest, EmptyIdentifierWithNothingPublishedIsRefused) {
  try {
    Handle<CSharedDB> database = new CSharedDB("nothing", "");
    ADD_FAILURE() << "accepted";
  } catch (const CArgumentException& e) {
    EXPECT_STREQ("数据库标示字符串不能为空", e.what());
  }
  EXPECT_THROW(Handle<CSharedDBMap>(new CSharedDBMap("nothing", "")), CArgumentException);
}

// The quote module shares the data211 map and the data21 database under one
// name; each must open its own file.
TEST_F(SharedDBTest, DatabasesAndMapsOfOneNameKeepTheirOwnIdentifiers) {
  Handle<CSharedDBMap> map = new CSharedDBMap("cache", "vantix.bin::vantix::DB_BTREE");
  Handle<CSharedDB> database = new CSharedDB("cache", "other.db::x::DB_HASH");
  EXPECT_EQ("other.db", database->getFileName());
  EXPECT_EQ("x", database->getDatabaseName());
  EXPECT_EQ(DB_HASH, database->getType());
  EXPECT_EQ("vantix.bin", map->getById(1, nullptr)->getFileName());

  // An empty identifier finds only a database published under the name.
  Handle<CSharedDB> again = new CSharedDB("cache", "");
  EXPECT_EQ(database->getDatabase().get(), again->getDatabase().get());
}

TEST_F(SharedDBTest, MapTablesAreNamedByPrefixAndLowerCaseName) {
  Handle<CSharedDBMap> map = new CSharedDBMap("cache", "vantix.bin::Vantix::DB_BTREE");
  Handle<CVKNClientDB> byId = map->getById(7, nullptr);
  EXPECT_EQ("vantix00000007", byId->getDatabaseName());
  EXPECT_EQ("vantix.bin", byId->getFileName());
  ASSERT_TRUE(byId->isOpen());

  Handle<CVKNClientDB> upper = map->get("ABC");
  EXPECT_EQ(upper.get(), map->get("abc").get());
  EXPECT_EQ("vantixabc", upper->getDatabaseName());

  // A second map object of the name is the same map, whatever it is given.
  Handle<CSharedDBMap> again = new CSharedDBMap("cache", "else.bin::else::DB_HASH");
  EXPECT_EQ(byId.get(), again->getById(7, nullptr).get());
}

// A map that found a table missing answers so without opening it again, until
// the table is made: by the map itself or by anyone else who opens tables of
// the file, under another share name and whatever spelling of the file.
TEST_F(SharedDBTest, ATableFoundMissingIsFoundOnceAnotherUserOfTheFileMakesIt) {
  Handle<CSharedDBMap> reader = new CSharedDBMap("reader", "vantix.bin::vantix::DB_BTREE");
  struct Maker {
    const char* what;
    std::function<Handle<CVKNClientDB>(const std::string& share, std::uint32_t number)> make;
  };
  auto byMap = [](std::string identifier) {
    return [identifier](const std::string& share, std::uint32_t number) {
      Handle<CSharedDBMap> map = new CSharedDBMap(share, identifier);
      return map->getById(number, nullptr);
    };
  };
  const Maker makers[] = {
      {"the reader's own map", [&](const std::string&, std::uint32_t number) { return reader->getById(number, nullptr); }},
      {"the same identifier under another name", byMap("vantix.bin::vantix::DB_BTREE")},
      {"the file's full path", byMap(envPath() + "/vantix.bin::vantix::DB_BTREE")},
      {"a path through the folder", byMap("./vantix.bin::vantix::DB_BTREE")},
      {"the prefix in capitals", byMap("vantix.bin::VANTIX::DB_BTREE")},
      {"a shared database of the table",
       [](const std::string& share, std::uint32_t number) {
         char identifier[64];
         std::snprintf(identifier, sizeof identifier, "vantix.bin::vantix%08u::DB_BTREE", number);
         Handle<CSharedDB> database = new CSharedDB(share, identifier);
         return database->getDatabase();
       }},
  };
  std::uint32_t number = 10;
  for (const Maker& maker : makers) {
    SCOPED_TRACE(maker.what);
    ++number;
    EXPECT_FALSE(reader->getStoredById(number, nullptr));
    EXPECT_FALSE(reader->getStoredById(number, nullptr)) << "still missing";
    {
      Handle<CVKNClientDB> made = maker.make("maker" + std::to_string(number), number);
      ASSERT_TRUE(made->isOpen());
      qxtest::putRecord(made->getDb(), nullptr, 1, "one");
    }
    Handle<CVKNClientDB> found = reader->getStoredById(number, nullptr);
    EXPECT_EQ("one", found ? qxtest::getRecord(found->getDb(), 1).value_or("<none>") : "<missing>");
  }
}

// An unlogged map's tables write no log records, and a marker stands beside
// its file while the process uses it. A marker that a process left behind
// (it ended without closing the file) makes the next start remove the file
// and say why; a file closed cleanly keeps its values.
TEST_F(SharedDBTest, UnloggedFileLeftOpenIsRemovedAtTheNextStart) {
  const std::string marker = envPath() + "/index.qxdb.inuse";
  auto openTable = [](Handle<CSharedDBMap>& map) {
    map = new CSharedDBMap("index", "index.qxdb::xindex::DB_BTREE", DbLogging::Unlogged);
    return map->getById(7, nullptr);
  };
  {
    Handle<CSharedDBMap> map;
    Handle<CVKNClientDB> table = openTable(map);
    std::uint32_t flags = 0;
    table->getDb().get_flags(&flags);
    EXPECT_NE(0u, flags & VKN::VKNChunk::DbFlags::kDbNotLogged);
    qxtest::putRecord(table->getDb(), nullptr, 1, "one");
    EXPECT_TRUE(fs::exists(marker));
  }
  stopDatabaseThread();
  EXPECT_FALSE(fs::exists(marker)) << "every handle of the file closed";

  for (const bool leftOpen : {false, true}) {
    SCOPED_TRACE(leftOpen ? "left open" : "closed");
    startDatabaseThread();
    if (leftOpen) qxtest::writeFile(marker, "4242\n");
    testing::internal::CaptureStdout();
    Handle<CSharedDBMap> map;
    Handle<CVKNClientDB> table = openTable(map);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(leftOpen, output.find("was not closed by the process that used it last") != std::string::npos) << output;
    EXPECT_EQ(leftOpen ? std::nullopt : std::optional<std::string>("one"), qxtest::getRecord(table->getDb(), 1));
    table.reset();
    map.reset();
    stopDatabaseThread();
  }

  // A logged map leaves no marker.
  startDatabaseThread();
  Handle<CSharedDBMap> logged = new CSharedDBMap("data", "data.qxdb::vantix::DB_BTREE");
  logged->getById(7, nullptr);
  EXPECT_FALSE(fs::exists(envPath() + "/data.qxdb.inuse"));
}

// A map given a first table opens it (creating it when missing) as it is
// made, before anyone asks for a table, so that the file's handle opened
// first is the map's and not one opened after thousands of other tables.
TEST_F(SharedDBTest, FirstTableOpensWithTheMap) {
  Handle<CSharedDBMap> map = new CSharedDBMap("index", "index.qxdb::xindex::DB_BTREE", DbLogging::Unlogged, "Info");
  const Handle<CSharedClientDbEnv> environment = new CSharedClientDbEnv();
  Db probe(environment->getEnvironment()->getDbEnv(), 0);
  EXPECT_NO_THROW(probe.open(nullptr, "index.qxdb", "xindexinfo", DB_BTREE, DB_THREAD | DB_RDONLY, 0));
  probe.close(0);
  EXPECT_EQ("xindexinfo", map->get("Info")->getDatabaseName());
}

// A table that only the map holds is removed from the file (its records
// with it); one that someone else holds stays, and so does its open handle.
TEST_F(SharedDBTest, AMapRemovesATableOnlyItHolds) {
  Handle<CSharedDBMap> map = new CSharedDBMap("cache", "vantix.bin::vantix::DB_BTREE");
  qxtest::putRecord(map->getById(7, nullptr)->getDb(), nullptr, 1, "one");
  Handle<CVKNClientDB> held = map->getById(8, nullptr);
  qxtest::putRecord(held->getDb(), nullptr, 1, "one");

  EXPECT_FALSE(map->removeById(8)) << "someone else holds it";
  EXPECT_TRUE(held->isOpen());
  EXPECT_EQ("one", qxtest::getRecord(held->getDb(), 1).value_or(""));

  EXPECT_TRUE(map->removeById(7));
  EXPECT_FALSE(map->getStoredById(7, nullptr)) << "the file no longer holds it";
  EXPECT_FALSE(map->removeById(7)) << "no longer in the map";
  Handle<CVKNClientDB> again = map->getById(7, nullptr);
  ASSERT_TRUE(again->isOpen());
  EXPECT_EQ(std::nullopt, qxtest::getRecord(again->getDb(), 1)) << "made anew, empty";
  EXPECT_TRUE(map->getStoredById(8, nullptr));
}

}  // namespace
