// The list blobs against the stand-in: imported into their databases once,
// fetched again only when forced, the data blobs' named records only.

#include <filesystem>

#include "quote/client/ListBlobUpdate.h"
#include "tests/quote/client/client_test_support.h"

namespace fs = std::filesystem;
using namespace VKN::Client;
using VKN::Util::Handle;

namespace qxtest {
namespace {

// Fixture over the quote database file in the test folder; checksums_ is initialised after
// dataFile_ because members are built in declaration order and the enumerator is opened on that
// path.
class ListBlobTest : public ClientTest {
 protected:
  // Returns what updateListBlobs returns, which this test reads as the number of blobs imported:
  // five on a first or forced run, zero when every blob is current.
  int update(bool force) { return updateListBlobs({client_->communicator(), session_, *checksums_, dataFile_}, force); }
  std::string dump(const std::string& database) {
    // Dumps one named database of the file in printable form (-p), with stderr merged so a failing
    // dump shows its message in the output.
    return runCommand("db5.3_dump -p -s " + database + " '" + dataFile_ + "' 2>&1").output;
  }

  const std::string dataFile_ = folder_ / "data21.qxdb";
  Handle<ChecksumEnum> checksums_{new ChecksumEnum(dataFile_)};
};

TEST_F(ListBlobTest, ListsAreImportedOnceAndAgainOnlyWhenForced) {
  EXPECT_EQ(5, update(false));
  EXPECT_EQ(0, update(false)) << "every blob is current";
  EXPECT_EQ(5, update(true));
  EXPECT_FALSE(fs::exists(tempDir_ + "miscQuote/stock_2_5_2.bin")) << "the fetched file is deleted";

  // The checksum enumerator is released and the database thread stopped before db5.3_dump reads
  // the file from outside the process.
  checksums_.reset();
  stopDatabaseThread();
  const std::string vantix = dump("vantix");
  EXPECT_NE(std::string::npos, vantix.find(" 2c70890c-9cb2-5517-e9df-97a7608e30e7\n")) << vantix;
  EXPECT_NE(std::string::npos, vantix.find(" ff8a392f-f57e-5304-b31f-6920c6349f56\n")) << vantix;
  // A space right after the header line means at least one record line follows it.
  for (const char* database : {"cctvdata", "fundinfo"})
    EXPECT_NE(std::string::npos, dump(database).find("HEADER=END\n ")) << database << " has records";
}

}  // namespace
}  // namespace qxtest
