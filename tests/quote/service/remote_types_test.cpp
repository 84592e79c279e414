// The remote classes and exceptions are rebuilt from their type ids through
// the factories the generated code registers when the module loads.

#include "quote/service/FS2.h"
#include "quote/service/QuoteService.h"
#include "quote/service/SessionManager.h"

#include <Ice/FactoryTable.h>
#include <gtest/gtest.h>

namespace {

// Every listed exception id must have an exception factory and every class id a value factory,
// while interface ids must have none, since only classes and exceptions are rebuilt from their
// type ids.
TEST(RemoteTypes, EveryClassAndExceptionHasItsFactoryAndNoInterfaceHasOne) {
  // Referencing one type of each file keeps its registrations in this program.
  EXPECT_EQ(VKN::Service::ChunkInfo::ice_staticId(), "::VKN::Service::ChunkInfo");
  // Each id compared here is also the form the factory table is keyed by: a leading :: and the
  // full module path.
  EXPECT_EQ(VKN::Service::UserInfo::ice_staticId(), "::VKN::Service::UserInfo");
  EXPECT_EQ(VKN::FileSystem2::FileInfo2::ice_staticId(), "::VKN::FileSystem2::FileInfo2");

  const char* exceptions[] = {
      "::VKN::Service::NeedLoginException",
      "::VKN::Service::AccessDeniedException",
      "::VKN::Service::CommonErrorException",
      "::VKN::Service::CommonSessionError",
      "::VKN::Service::NeedClientVersionError",
      "::VKN::Service::CheckUserKeyError",
      "::VKN::Service::NeedLoginError",
      "::VKN::Service::TimingError",
      "::VKN::FileSystem2::PermissionDeniedException",
      "::VKN::FileSystem2::FileIOException",
      "::VKN::FileSystem2::FileNeedRedownloadException",
      "::VKN::FileSystem2::FileAlreadyFreezedException",
      "::VKN::FileSystem2::FileNotFreezedYetException",
      "::VKN::FileSystem2::NeedToWaitFileUnfreezedException",
      "::VKN::FileSystem2::FileNotExistsAndCannotBeCreated",
      "::VKN::FileSystem2::FailToStatFileException",
  };
  // A missing factory would leave the client unable to rebuild that exception as its own type,
  // which DeclaredExceptionsArriveAsTheirType relies on.
  for (const char* id : exceptions) EXPECT_TRUE(IceInternal::factoryTable->getExceptionFactory(id)) << id;

  const char* classes[] = {
      "::VKN::Service::ChunkInfo",     "::VKN::Service::UserInfo",     "::VKN::FileSystem2::FileInfo",
      "::VKN::FileSystem2::FileInfo2", "::VKN::FileSystem2::UserInfo", "::VKN::FileSystem2::Session",
  };
  for (const char* id : classes) EXPECT_TRUE(IceInternal::factoryTable->getValueFactory(id)) << id;

  const char* interfaces[] = {
      "::VKN::Service::ChunkService", "::VKN::Service::CommonSession",       "::VKN::Service::CommonSession2",
      "::VKN::FileSystem2::Service",  "::VKN::FileSystem2::SuperFTPService",
  };
  // Interfaces are reached through proxies and are not sent by value, so a lookup by their id must
  // find nothing.
  for (const char* id : interfaces) EXPECT_FALSE(IceInternal::factoryTable->getValueFactory(id)) << id;
}

}  // namespace
