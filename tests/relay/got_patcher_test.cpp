/*
 * Checks that RedirectImports rewrites this program's own getppid import to a local function,
 * returns 0 when every slot already holds the target, and puts back the address dlsym found.
 */
#include "relay/GotPatcher.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

namespace vknrelay {
namespace {

pid_t fakeParent() { return 4242; }

TEST(GotPatcher, RedirectsThisProgramsImportOnceAndCanPutItBack) {
  const pid_t parent = ::getppid();
  void* const real = ::dlsym(RTLD_DEFAULT, "getppid");
  const TImportRedirect toFake[] = {{"getppid", reinterpret_cast<void*>(&fakeParent)}};
  EXPECT_GE(RedirectImports(toFake, nullptr), 1);
  EXPECT_EQ(::getppid(), 4242);
  EXPECT_EQ(RedirectImports(toFake, nullptr), 0);  // nothing left to change

  const TImportRedirect toReal[] = {{"getppid", real}};
  EXPECT_GE(RedirectImports(toReal, nullptr), 1);
  EXPECT_EQ(::getppid(), parent);
}

}  // namespace
}  // namespace vknrelay
