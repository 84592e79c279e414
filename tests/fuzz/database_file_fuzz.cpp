// Database files as the store receives them: packed (bzip2, gzip) or not,
// unpacked, checked by Berkeley DB's verifier and salvaged (each in a child
// process), the salvage's dump text loaded into a new file, and the file
// imported into a database of the store's environment as a download is. The
// first byte of an input picks the database the import asks for (those the
// demo market publishes as whole databases); the rest is the file. Whatever
// the import copies, the verifier found the unpacked file sound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "quote/chunk/VKNChunkEnum.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/DbFileCheck.h"
#include "quote/db/DumpText.h"
#include "quote/pub/DbFileZip.h"
#include "quote/pub/NamedObjects.h"
#include "quote/pub/VKNException.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_file.h"

namespace {

namespace fs = std::filesystem;
using namespace VKN;

constexpr const char* kDatabases[] = {"course", "homeworkindex", "homework", "fundquarterstock"};

// The database thread and the environment of this process, in a folder of
// its own under the temporary folder.
class Store {
 public:
  Store()
      : folder_(fs::temp_directory_path() / ("qx-fuzz-store-" + std::to_string(::getpid()))),
        published_(prepare(folder_)),
        thread_(std::make_unique<Util::CAllocatorHost>(false, (folder_ / "stat.log").string())),
        environment_(new VKNChunk::CClientDBEnv((folder_ / "env").string())) {}
  ~Store() {
    environment_ = nullptr;
    thread_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  DbEnv* environment() const { return environment_->getDbEnv(); }
  std::string file(const char* name) const { return (folder_ / name).string(); }

 private:
  static Util::Handle<Util::CSharedString> prepare(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder / "env");
    return new Util::CSharedString(VKNChunk::CSharedClientDbEnv::kEnvPathName, (folder / "env").string());
  }

  fs::path folder_;
  Util::Handle<Util::CSharedString> published_;
  std::unique_ptr<Util::CAllocatorHost> thread_;
  Util::Handle<VKNChunk::CClientDBEnv> environment_;
};

void removeFile(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Unpacks, verifies, salvages and loads the salvage → whether the verifier
// found the unpacked file sound.
bool checkAndSalvage(const std::string& packed, const Store& store) {
  std::string unpacked;
  try {
    Util::unzipDbFile(packed, unpacked);
  } catch (const Util::CVKNException&) {
    removeFile(packed + ".ori");
    return false;
  }
  const bool sound = VKNChunk::verifyDatabaseFile(unpacked, nullptr);
  const std::string dump = store.file("salvage.dump"), loaded = store.file("salvage.qxdb");
  if (VKNChunk::salvageDatabaseFile(unpacked, dump, nullptr) != VKNChunk::SalvageEnd::NoDump) {
    try {
      VKNChunk::loadDumpText(dump, loaded, {});
    } catch (const Util::CVKNException&) {
    } catch (const DbException&) {}
  }
  for (const std::string& file : {unpacked, dump, loaded}) removeFile(file);
  return sound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Store store;
  if (size == 0) return 0;
  const char* database = kDatabases[data[0] % std::size(kDatabases)];
  const qxfuzz::FuzzFile file(data + 1, size - 1, ".db");

  const bool sound = checkAndSalvage(file.path(), store);
  int copied = 0;
  try {
    copied = VKNChunk::CChunkEnumBase::importTableFromFile(database, file.path(), store.file("import.qxdb"),
                                                           store.environment(), DB_BTREE);
  } catch (const Util::CVKNException&) {}
  removeFile(file.path() + ".ori");
  qxfuzz::require(copied == 0 || sound, "an import copies only from a file the verifier finds sound");
  return 0;
}
