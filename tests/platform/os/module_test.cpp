/*
 * Tests loading a shared library by path, looking up its exports and listing the modules loaded
 * into the process. The library at QX_TEST_MODULE is built from test_module.cpp, which exports
 * qxosTestAnswer returning 42. Failed loads and lookups must throw an OsError whose message names
 * the file or symbol and carries the loader's own reason. The listing is checked against the
 * program path, the library's real file size and the address of one of its exports.
 */
#include "platform/os/module.h"

#include "platform/os/error.h"
#include "platform/os/paths.h"
#include "tests/fakes/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using qxos::Module;

namespace {

// Runs the action and returns the OsError message it throws; when nothing is thrown, the marker
// text makes the later contains checks fail with a readable message, and any other exception type
// escapes and fails the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const qxos::OsError& e) {
    return e.what();
  }
  return "(no OsError)";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Module, LoadsAndFindsExportsAndReportsTheLoadersReason) {
  const Module module = Module::load(QX_TEST_MODULE);
  // require returns the export's raw address, so it is cast to the function type before it is
  // called.
  auto* answer = reinterpret_cast<int (*)()>(module.require("qxosTestAnswer"));
  EXPECT_EQ(answer(), 42);
  // find reports a missing export as null, while require throws (checked next).
  EXPECT_EQ(module.find("noSuchEntry"), nullptr);

  const std::string missingEntry = messageOf([&] { module.require("noSuchEntry"); });
  EXPECT_TRUE(contains(missingEntry, "noSuchEntry") && contains(missingEntry, "undefined symbol")) << missingEntry;

  const std::string missingFile = messageOf([] { Module::load("/nonexistent/x.qx5"); });
  EXPECT_TRUE(contains(missingFile, "/nonexistent/x.qx5") && contains(missingFile, "No such file")) << missingFile;

  qxtest::TempFolder root;
  // A file of 1000 plain bytes exists but is not an ELF object, so the loader's reason mentions
  // ELF rather than a missing file.
  qxtest::writeFile(root / "text.qx5", std::string(1000, 't'));
  const std::string notElf = messageOf([&] { Module::load(root / "text.qx5"); });
  EXPECT_TRUE(contains(notElf, "text.qx5") && contains(notElf, "ELF")) << notElf;
}

TEST(Module, ListsTheProgramAndLoadedLibraries) {
  Module module = Module::load(QX_TEST_MODULE);
  const auto modules = qxos::loadedModules();
  ASSERT_FALSE(modules.empty());
  // The program itself must be the first entry of the listing.
  EXPECT_EQ(modules.front().path, qxos::programFile());

  const std::string expected = std::filesystem::canonical(QX_TEST_MODULE).string();
  const auto found = std::find_if(modules.begin(), modules.end(), [&](const qxos::LoadedModule& m) {
    // canonical throws for a path that does not exist, so entries without a file are skipped
    // before comparing; both sides are canonical so a symlinked or relative path still matches.
    return std::filesystem::exists(m.path) && std::filesystem::canonical(m.path) == expected;
  });
  ASSERT_NE(found, modules.end());
  EXPECT_EQ(found->name, qxos::fileNamePart(QX_TEST_MODULE));
  EXPECT_EQ(found->fileSize, std::filesystem::file_size(expected));
  EXPECT_GT(found->memorySize, 0u);
  // The export's address must lie inside [base, base + memorySize) of the listed entry.
  EXPECT_LE(found->base, reinterpret_cast<std::uintptr_t>(module.require("qxosTestAnswer")));
  EXPECT_GT(found->base + found->memorySize, reinterpret_cast<std::uintptr_t>(module.require("qxosTestAnswer")));

  module.release();
  // dlopen with RTLD_NOLOAD returns non-null only for a library already in the process, so release
  // gives up the handle without unloading it.
  EXPECT_NE(dlopen(QX_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "a released module stays loaded";
}
