// Shared databases and database maps: one object per name and process, the
// first identifier published under a name wins, and maps open their tables
// by lower-case name.
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "quote/db/SharedDB.h"

namespace {

using qxtest::DbThreadTest;
using VKN::Util::CArgumentException;
using VKN::Util::Handle;
using VKN::VKNChunk::CSharedDB;
using VKN::VKNChunk::CSharedDBMap;
using VKN::VKNChunk::CVKNClientDB;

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

}  // namespace
