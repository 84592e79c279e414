// Shared pieces of the quote cache suites: a quote store at the cache's
// default place (filled through the store's own writer) with the sector
// database registered beside it as the module's start-up does, day records
// and the check of a raised exception's class, message and source.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quote/db/SharedDB.h"
#include "quote/vantix/io/DefaultQuoteCache.h"
#include "quote/vantix/io/MultiTableQuoteReader.h"
#include "quote/vantix/io/MultiTableQuoteWriter.h"
#include "tests/quote/db/db_test_support.h"

namespace qxtest {

using VKN::Vantix::IO::DayQuote;

DayQuote dayQuote(std::int32_t id, std::int32_t date, float close, std::int32_t prevDate = 0);

template <class Exception, class Call>
void expectRaised(Call call, const char* message, const char* source = "io\\DefaultQuoteCache") {
  try {
    call();
    ADD_FAILURE() << "nothing raised; expected " << message;
  } catch (const Exception& e) {
    EXPECT_STREQ(message, e.what());
    EXPECT_EQ(source, e.file());
  }
}

class QuoteCacheTest : public DbThreadTest {
 protected:
  QuoteCacheTest();

  // A cache over the store, made and loaded as the module makes it.
  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::IQuoteCache> openCache();
  void storeStocks(const std::vector<VKN::Vantix::IO::StockEntry>& stocks);
  void storeDates(const std::vector<std::int32_t>& dates);
  void storeQuotes(const std::vector<DayQuote>& records);
  // A stored whole value of the named table (empty when absent).
  std::vector<std::uint8_t> storedValue(const std::string& key);
  void storeValue(const std::string& key, const std::vector<std::uint8_t>& value);
  // Lets go of the store and ends the database thread (for outside tools).
  void closeStore();

  // Registered first: with the default identifiers alone the sector database
  // would be the quote map's named table opened as a hash database.
  VKN::Util::Handle<VKN::VKNChunk::CSharedDB> sectors_;
  VKN::Util::Handle<VKN::VKNChunk::CSharedDBMap> map_;
  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::MultiTableQuoteReader> reader_;
  VKN::Vantix::Util::InterfaceHandle<VKN::Vantix::IO::MultiTableQuoteWriter> writer_;
};

}  // namespace qxtest
