/*
 * Implements the shared client-test pieces. A gtest global environment builds a tiny generated
 * market in a per-process temporary folder, adds the chunk sets "frame" and "none", and starts one
 * Testbed::StandIn for the whole program. ServedFile overrides one served file for a scope.
 * ClientTest publishes its temporary-data folder when constructed, then gives each test a new
 * routed client and a login.
 */
#include "tests/quote/client/client_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "quote/chunkfile/Md5.h"
#include "quote/db/LoadTimeConstants.h"

namespace fs = std::filesystem;

namespace qxtest {
namespace {

class ServedMarket : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qx-client-" + std::to_string(::getpid()));
    // Clears first, since a folder with the same pid may remain from an earlier run. ASSERT in
    // SetUp stops the environment's setup if generation fails.
    fs::remove_all(root_);
    data_ = root_ / "data";
    const std::string generate =
        std::string(QX_MARKETGEN) + " --size tiny --seed 5 --out " + data_.string() + " > /dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    // Two small chunk sets of the frame suites: "frame" with three chunks,
    // "none" with none.
    for (const auto& [id, bytes] : frameChunks()) writeServed("chunks/frame/" + std::to_string(id) + ".bin", bytes);
    fs::create_directories(data_ / "chunks/none");
    Testbed::StandInOptions options;
    options.dataDir = data_;
    options.workDir = root_ / "work";
    options.users = {{"demo", "pw"}};
    options.adminFacet = true;
    standIn_ = std::make_unique<Testbed::StandIn>(options);
  }
  void writeServed(const std::string& path, const std::string& bytes) {
    fs::create_directories((data_ / path).parent_path());
    std::ofstream(data_ / path, std::ios::binary) << bytes;
  }
  void TearDown() override {
    standIn_.reset();
    fs::remove_all(root_);
  }

  fs::path root_;
  fs::path data_;
  std::unique_ptr<Testbed::StandIn> standIn_;
};

// Registered during static initialization. gtest takes ownership, and the kept pointer serves
// servedData and standIn.
ServedMarket* const market = static_cast<ServedMarket*>(::testing::AddGlobalTestEnvironment(new ServedMarket));

}  // namespace

// Keeps the bytes of any existing file before overwriting it, so the destructor can restore them.
ServedFile::ServedFile(const fs::path& relative, const std::string& bytes) : path_(servedData() / relative) {
  if (fs::exists(path_)) {
    std::ifstream in(path_, std::ios::binary);
    original_.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
}

ServedFile::~ServedFile() {
  if (original_) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << *original_;
  } else {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove(path_, ignored);
  }
}

// Built on first use: ids -7, 7 and 20240102 with 11, 12000 and 5 bytes.
const std::map<std::int32_t, std::string>& frameChunks() {
  static const std::map<std::int32_t, std::string> chunks{
      {-7, "minus seven"}, {7, std::string(12000, 's')}, {20240102, "a day"}};
  return chunks;
}

const fs::path& servedData() { return market->data_; }
Testbed::StandIn& standIn() { return *market->standIn_; }

ClientTest::ClientTest() : tempDir_(folder_ / "tempdata/") {
  publishedTemp_ = new VKN::Util::CSharedString(VKN::VKNChunk::kTempDataPathName, tempDir_);
}

void ClientTest::SetUp() {
  client_ = std::make_unique<Testbed::RoutedClient>(standIn());
  session_ = client_->login("demo", "pw", Testbed::loginContext("999"));
}

// Switches are cleared before the client is released, because clearing them needs its
// communicator.
void ClientTest::TearDown() {
  switched_.clearAll(client_->communicator(), standIn());
  client_.reset();
}

void ClientTest::setSwitches(const std::map<std::string, std::string>& switches) {
  switched_.set(client_->communicator(), standIn(), switches);
}

// Drops the leading '/' so the service path lands under the data folder: "/chunks/frame/7.bin"
// reads data/chunks/frame/7.bin.
std::vector<std::uint8_t> ClientTest::servedMd5(const std::string& servicePath) {
  std::vector<std::uint8_t> digest(VKN::Util::kMd5Size);
  VKN::Util::md5File((servedData() / servicePath.substr(1)).string(), digest.data());
  return digest;
}

// Keeps only file stems that parse entirely as an int32: "-7" gives -7, while a stem such as "7a"
// is skipped.
std::vector<std::int32_t> ClientTest::servedIds(const std::string& chunkName) {
  std::vector<std::int32_t> ids;
  for (const auto& item : fs::directory_iterator(servedData() / "chunks" / chunkName)) {
    const std::string stem = item.path().stem().string();
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(stem.data(), stem.data() + stem.size(), id);
    if (error == std::errc() && end == stem.data() + stem.size()) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace qxtest
