/*
 * Tests CInternalZipUtil on two levels: the packed blob and the plain zlib or gzip stream. A blob
 * is a 32-byte header before a zlib body: the magic "VKNZ", the raw length at byte 8, the packed
 * length at byte 12, and at bytes 16 to 31 an MD5 of everything from byte 32 on. Blobs are read
 * from memory and from files, and a damaged one must give its code and leave the output empty. The
 * stream tests expect CVKNException with the zlib status in its message, a 256 MiB expansion
 * limit, and no trust in a gzip trailer's size.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/child_process.h"
#include "quote/chunkfile/Md5.h"
#include "quote/chunkfile/Misc.h"
#include "quote/pub/VKNException.h"
#include "tests/fakes/temp_folder.h"
#include "tests/quote/chunkfile/zlib_bomb.h"

using qxtest::readFile;
using qxtest::TempFolder;
using qxtest::writeFile;
using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::putInt32;
using VKN::Util::CInternalZipUtil;

namespace {

// 50000 bytes that cycle through 13 values (0, 7, 1, 8, … for i = 0, 1, 2, 3), so they compress
// well and the blob ends up smaller than the input.
ByteArray sampleData() {
  ByteArray data;
  for (int i = 0; i < 50000; ++i) data.push_back(static_cast<std::uint8_t>((i * 7) % 13));
  return data;
}

ByteArray blobOf(const ByteArray& data) {
  ByteArray blob;
  // Uses EXPECT rather than ASSERT because a gtest ASSERT cannot return from a function that
  // returns a value.
  EXPECT_EQ(CInternalZipUtil::compressBlob(blob, data.data(), data.size(), 9), 0);
  return blob;
}

// Recomputes the header digest after a deliberate change, so that only the
// change itself is judged.
void resign(ByteArray& blob) { VKN::Util::md5Buffer(blob.data() + 16, blob.data() + 32, blob.size() - 32); }

// Returns the CVKNException message, or "no exception" if decompress returned normally; an
// exception of any other type reaches the test unchanged.
std::string messageOf(const ByteArray& input) {
  ByteArray out;
  try {
    CInternalZipUtil::decompress(input.data(), input.size(), out);
  } catch (const VKN::Util::CVKNException& error) {
    return error.message();
  }
  return "no exception";
}

ByteArray fromString(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(PackedBlob, EmptyInputIsABareHeader) {
  ByteArray blob;
  ASSERT_EQ(CInternalZipUtil::compressBlob(blob, "", 0, 9), 0);
  ByteArray expected(32, 0);
  std::memcpy(expected.data(), "VKNZ", 4);
  EXPECT_EQ(blob, expected);

  // Holds one byte beforehand, so an empty result shows that decoding replaces the output instead
  // of appending to it.
  ByteArray out{9};
  EXPECT_EQ(CInternalZipUtil::decompressBlob(blob, out), 0);
  EXPECT_TRUE(out.empty());
}

TEST(PackedBlob, RoundTripInMemoryAndFromFile) {
  const ByteArray data = sampleData();
  const ByteArray blob = blobOf(data);
  EXPECT_EQ(std::memcmp(blob.data(), "VKNZ", 4), 0);
  EXPECT_LT(blob.size(), data.size());

  ByteArray out;
  EXPECT_EQ(CInternalZipUtil::decompressBlob(blob, out), 0);
  EXPECT_EQ(out, data);

  TempFolder folder;
  // Eight bytes follow the blob in the file, and the file reader must still succeed, while in
  // memory two extra bytes are refused (see the next test).
  writeFile(folder / "blob", std::string(blob.begin(), blob.end()) + "trailing");
  out.clear();
  EXPECT_EQ(CInternalZipUtil::decompressBlobFile(folder / "blob", out), 0);
  EXPECT_EQ(out, data);
}

TEST(PackedBlob, DamagedBlobsAreRefusedWithTheirCodes) {
  const ByteArray data = sampleData();
  const ByteArray good = blobOf(data);
  // A header with a matching digest over a body that is not zlib: raw length 100 and packed length
  // 17, the length of the text. After resign, only inflation can refuse it.
  ByteArray badZlib = fromString(std::string(32, '\0') + "not a zlib stream");
  std::memcpy(badZlib.data(), "VKNZ", 4);
  putInt32(badZlib.data() + 8, 100);
  putInt32(badZlib.data() + 12, static_cast<std::int32_t>(badZlib.size() - 32));
  resign(badZlib);

  struct Case {
    const char* name;
    ByteArray blob;
    int memoryCode;
    int fileCode;
  };
  // Copies the good blob and applies one edit without re-signing it. The digest covers only bytes
  // 32 on, so edits of the raw length at byte 8 keep it valid and reach inflation (-5), while the
  // other edits give -4.
  const auto changed = [&good](auto change) {
    ByteArray blob(good);
    change(blob);
    return blob;
  };
  const Case cases[] = {
      {"one body byte changed", changed([](ByteArray& b) { b[40] ^= 1; }), -4, -4},
      {"two extra bytes", changed([](ByteArray& b) { b.push_back(0), b.push_back(0); }), -4, 0},
      {"body one byte short", changed([](ByteArray& b) { b.pop_back(); }), -4, -4},
      {"wrong magic", changed([](ByteArray& b) { b[3] = 'X'; }), -4, -4},
      {"negative packed length", changed([](ByteArray& b) { putInt32(b.data() + 12, -1); }), -4, -4},
      {"huge packed length", changed([](ByteArray& b) { putInt32(b.data() + 12, 0x7FFFFFFF); }), -4, -4},
      {"shorter than a header", ByteArray(good.begin(), good.begin() + 20), -2, -3},
      {"bad zlib, matching digest", badZlib, -5, -5},
      {"raw length -1", changed([](ByteArray& b) { putInt32(b.data() + 8, -1); }), -5, -5},
      {"raw length 2^31-1", changed([](ByteArray& b) { putInt32(b.data() + 8, 0x7FFFFFFF); }), -5, -6},
      {"raw length too small", changed([](ByteArray& b) { putInt32(b.data() + 8, 10); }), -5, -5},
      {"raw length too large", changed([](ByteArray& b) { putInt32(b.data() + 8, 50001); }), -5, -5},
  };
  // Both readers get the same bytes. They disagree on two extra bytes (accepted from a file), on a
  // blob shorter than a header (-2 against -3) and on a raw length of 2^31-1 (-5 against -6).
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteArray out{1, 2, 3};
    EXPECT_EQ(CInternalZipUtil::decompressBlob(c.blob, out), c.memoryCode);
    if (c.memoryCode != 0) {
      EXPECT_TRUE(out.empty());
    }
    writeFile(folder / "blob", std::string(c.blob.begin(), c.blob.end()));
    out = {1, 2, 3};
    EXPECT_EQ(CInternalZipUtil::decompressBlobFile(folder / "blob", out), c.fileCode);
    if (c.fileCode != 0) {
      EXPECT_TRUE(out.empty());
    }
  }
  ByteArray out;
  // A missing file and a null pointer with size 0 both give -2.
  EXPECT_EQ(CInternalZipUtil::decompressBlobFile(folder / "missing", out), -2);
  EXPECT_EQ(CInternalZipUtil::decompressBlob(nullptr, 0, out), -2);
}

// A blob file that announces more raw bytes than its reader allows is
// refused from its header alone: neither read nor inflated.
TEST(PackedBlob, ARawLengthAboveTheLimitIsRefusedFromTheHeader) {
  const ByteArray data = sampleData();
  const ByteArray good = blobOf(data);
  // The cut blob is the header plus 8 body bytes. Above the limit the header alone gives
  // kBlobTooLarge, so the short body is never seen; within the limit the same bytes give
  // kBlobBadFrame.
  const ByteArray cut(good.begin(), good.begin() + 40);  // its body would be refused
  struct Case {
    const char* name;
    const ByteArray& blob;
    std::size_t limit;
    int code;
  };
  // The limit counts raw bytes: 50000 admits the 50000-byte sample and 49999 refuses it.
  const Case cases[] = {
      {"at the limit", good, data.size(), CInternalZipUtil::kBlobOk},
      {"a byte above it", good, data.size() - 1, CInternalZipUtil::kBlobTooLarge},
      {"above it, body cut short", cut, data.size() - 1, CInternalZipUtil::kBlobTooLarge},
      {"within it, body cut short", cut, data.size(), CInternalZipUtil::kBlobBadFrame},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(folder / "blob", std::string(c.blob.begin(), c.blob.end()));
    ByteArray out{1, 2, 3};
    EXPECT_EQ(CInternalZipUtil::decompressBlobFile(folder / "blob", out, c.limit), c.code);
    EXPECT_EQ(out.empty(), c.code != CInternalZipUtil::kBlobOk);
  }
}

TEST(ZipUtil, CompressThenDecompressAppends) {
  const ByteArray data = sampleData();
  ByteArray packed;
  const std::size_t packedSize = CInternalZipUtil::compress(data, packed);
  EXPECT_EQ(packedSize, packed.size());
  ByteArray out = fromString("prefix");
  // decompress appends and returns the new size of out: the 6 bytes of "prefix" plus 50000 give
  // 50006.
  EXPECT_EQ(CInternalZipUtil::decompress(packed.data(), packed.size(), out), 6 + data.size());
  EXPECT_EQ(ByteArray(out.begin() + 6, out.end()), data);

  ByteArray emptyPacked;
  CInternalZipUtil::compress({}, emptyPacked);
  out.clear();
  EXPECT_EQ(CInternalZipUtil::decompress(emptyPacked.data(), emptyPacked.size(), out), 0u);
}

TEST(ZipUtil, GzipAndZlibFormsGiveTheSameBytes) {
  TempFolder folder;
  const ByteArray data = sampleData();
  writeFile(folder / "data", std::string(data.begin(), data.end()));
  // Needs a gzip program on the path. decompress is not told which form it gets, yet both forms
  // must give back the sample.
  ASSERT_EQ(std::system(("gzip -9 -c " + (folder / "data") + " > " + (folder / "data.gz")).c_str()), 0);
  const ByteArray gzip = fromString(readFile(folder / "data.gz"));
  ByteArray zlib;
  CInternalZipUtil::compress(data, zlib);

  ByteArray fromGzip;
  ByteArray fromZlib;
  CInternalZipUtil::decompress(gzip.data(), gzip.size(), fromGzip);
  CInternalZipUtil::decompress(zlib.data(), zlib.size(), fromZlib);
  EXPECT_EQ(fromGzip, data);
  EXPECT_EQ(fromZlib, data);
}

TEST(ZipUtil, BadStreamsEndWithAnExceptionAndLeaveOutAsItWas) {
  ByteArray packed;
  CInternalZipUtil::compress(sampleData(), packed);
  // A stream with its last 5 bytes cut, an empty input and plain text all end in Z_DATA_ERROR,
  // never in a partial result.
  EXPECT_EQ(messageOf(ByteArray(packed.begin(), packed.end() - 5)), "CInternalZipUtil::decompress:Z_DATA_ERROR");
  EXPECT_EQ(messageOf({}), "CInternalZipUtil::decompress:Z_DATA_ERROR");
  EXPECT_EQ(messageOf(fromString("plain text, no stream")), "CInternalZipUtil::decompress:Z_DATA_ERROR");

  ByteArray out = fromString("kept");
  // With only the first 10 bytes, the throw leaves the earlier content of out untouched.
  EXPECT_THROW(CInternalZipUtil::decompress(packed.data(), 10, out), VKN::Util::CVKNException);
  EXPECT_EQ(out, fromString("kept"));
}

TEST(ZipUtil, ExpansionBeyondTheLimitIsRefused) {
  constexpr std::size_t kLimit = 268435456;  // 256 MiB
  // zlibOfZeros rounds up to whole 1 MiB blocks, so kLimit + 1 yields 257 blocks (257 MiB), one
  // block past the limit, and the result is Z_MEM_ERROR.
  EXPECT_EQ(messageOf(quote_chunk_test::zlibOfZeros(kLimit + 1)), "CInternalZipUtil::decompress:Z_MEM_ERROR");
  ByteArray atTheLimit;
  const ByteArray packed = quote_chunk_test::zlibOfZeros(kLimit);
  // Exactly 256 blocks fill the limit without passing it, so the status is Damaged rather than a
  // memory refusal.
  EXPECT_EQ(CInternalZipUtil::inflateStream(packed.data(), packed.size(), atTheLimit, kLimit,
                                            CInternalZipUtil::StreamHeader::Zlib),
            CInternalZipUtil::InflateStatus::Damaged)
      << "the stream has no end, but nothing beyond the limit was asked for";
}

TEST(ZipUtil, ASizeTheStreamClaimsIsNeverBelieved) {
  TempFolder folder;
  // 300 KB that do not compress, whose gzip trailer then claims 4 GB.
  std::string data(300000, '\0');
  std::uint32_t state = 7;
  // A linear congruential sequence from seed 7 that keeps the top byte of each state, giving bytes
  // that gzip -1 can hardly shrink.
  for (char& c : data) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  writeFile(folder / "data", data);
  ASSERT_EQ(std::system(("gzip -1 -c " + (folder / "data") + " > " + (folder / "data.gz")).c_str()), 0);
  ByteArray gzip = fromString(readFile(folder / "data.gz"));
  // Overwrites the last four bytes of the gzip trailer, the stored input size, with all ones
  // (about 4 GB).
  putInt32(gzip.data() + gzip.size() - 4, -1);

  // Inflating it must need far less than the 256 MiB the claim would ask for.
  qxos::ChildLimits limits;
  limits.memory = 64 << 20;
  const qxos::ChildOutcome outcome = qxos::runInChild(
      limits, [&gzip] { return messageOf(gzip) == "CInternalZipUtil::decompress:Z_DATA_ERROR" ? 0 : 1; });
  EXPECT_TRUE(outcome.succeeded()) << outcome.describe(limits);
}
