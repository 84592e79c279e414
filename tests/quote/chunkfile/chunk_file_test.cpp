/*
 * Tests the chunk file format and the MD5 helpers it uses. CChunkFileWriter builds an image of a
 * 60-byte header followed by records; each record holds a 32-bit key length, the key, a 32-bit
 * value length and the value. CChunkFileReader is attached to such an image and reports a status
 * after attach and after each next call. It must stop without reading past the image when any
 * length or count is wrong. readPackedFile loads a file whole, decompressing it when it is gzip,
 * and reports failures as exceptions naming the file.
 */
#include "quote/chunkfile/ChunkFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quote/chunkfile/Md5.h"
#include "quote/pub/VKNException.h"
#include "tests/fakes/temp_folder.h"

using qxtest::readFile;
using qxtest::TempFolder;
using qxtest::writeFile;
using VKN::ChunkDataType::ByteArray;
using VKN::ChunkDataType::putInt32;
using VKN::VKNChunk::CChunkFileReader;
using VKN::VKNChunk::CChunkFileWriter;
using VKN::VKNChunk::readPackedFile;

namespace {

// Formats a 16-byte digest as 32 lowercase hex characters, high nibble first, the form md5sum
// prints.
std::string hex(const std::uint8_t* digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

std::string md5FileText(const std::string& path) {
  std::uint8_t digest[16];
  VKN::Util::md5File(path, digest);
  return hex(digest);
}

ByteArray toBytes(const std::string& text) { return {text.begin(), text.end()}; }

// Field-by-field equality lets whole record lists be compared with EXPECT_EQ.
struct Record {
  std::string key;
  std::string value;
  bool operator==(const Record&) const = default;
};

// Every record the reader gives, until it stops.
std::vector<Record> readAll(CChunkFileReader& reader) {
  std::vector<Record> records;
  const std::uint8_t* key = nullptr;
  const std::uint8_t* value = nullptr;
  std::int32_t keyLength = 0;
  std::int32_t valueLength = 0;
  // next returns 0 for each record it yields and nonzero once it stops, whether all records were
  // read or the image turned out bad. Callers tell these apart by status().
  while (reader.next(&key, &keyLength, &value, &valueLength) == 0)
    records.push_back({std::string(reinterpret_cast<const char*>(key), keyLength),
                       std::string(reinterpret_cast<const char*>(value), valueLength)});
  return records;
}

// Three records cover edge cases: a key with embedded zero bytes, an empty key and value, and a
// 1000-byte value. The image size is 60 + (8+4+11) + (8+0+0) + (8+5+1000) = 1104 bytes.
ByteArray sampleImage() {
  CChunkFileWriter writer;
  writer.add(toBytes(std::string("\x01\x00\x00\x00", 4)), toBytes("first value"));
  writer.add(toBytes(""), toBytes(""));
  writer.add(toBytes("key-3"), ByteArray(1000, 0x5A));
  return writer.image();
}

}  // namespace

TEST(Md5, KnownDigestsOfBuffersAndFiles) {
  std::uint8_t digest[16];
  // These are the standard MD5 digests of "abc" and of empty input. A null buffer of length 0 must
  // behave like empty input.
  VKN::Util::md5Buffer(digest, "abc", 3);
  EXPECT_EQ(hex(digest), "900150983cd24fb0d6963f7d28e17f72");
  VKN::Util::md5Buffer(digest, nullptr, 0);
  EXPECT_EQ(hex(digest), "d41d8cd98f00b204e9800998ecf8427e");

  TempFolder folder;
  writeFile(folder / "empty", "");
  EXPECT_EQ(md5FileText(folder / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  // A file that cannot be opened yields the digest of empty input rather than an error.
  EXPECT_EQ(md5FileText(folder / "missing"), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, LargeFileMatchesMd5sumAndUnreadableFileIsMadeReadable) {
  TempFolder folder;
  std::mt19937 generator(7);
  // 10 MiB plus 17 bytes is not a multiple of the 64-byte MD5 block, so a final partial block is
  // hashed. The fixed seed keeps the content the same on every run.
  std::string bytes(10 * 1024 * 1024 + 17, '\0');  // not a whole number of blocks
  for (char& byte : bytes) byte = static_cast<char>(generator());
  const std::string path = folder / "random.bin";
  writeFile(path, bytes);
  const std::string command = "md5sum " + path + " > " + (folder / "sum");
  ASSERT_EQ(std::system(command.c_str()), 0);
  // md5sum prints the 32 hex digits first, so only the first 32 characters of its output are
  // compared.
  EXPECT_EQ(md5FileText(path), readFile(folder / "sum").substr(0, 32));

  std::uint8_t digest[16];
  VKN::Util::md5Buffer(digest, bytes.data(), bytes.size());
  EXPECT_EQ(hex(digest), md5FileText(path));

  // Mode 0200 removes read permission. md5File is still expected to return the digest of the real
  // content.
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  EXPECT_EQ(md5FileText(path), hex(digest));
}

TEST(ChunkFile, WrittenFileReadsBackWithHeaderAndDigest) {
  const ByteArray image = sampleImage();
  ASSERT_EQ(image.size(), 60u + (8 + 4 + 11) + 8 + (8 + 5 + 1000));
  // The header starts with this fixed 36-character text. The version follows at offset 36 and the
  // record count at offset 40.
  EXPECT_EQ(std::string(image.begin(), image.begin() + 36), "DD7FB074-9E80-4d55-B6C0-DE822590A6FA");

  CChunkFileReader reader;
  reader.attach(image.data(), image.size());
  EXPECT_EQ(reader.status(), CChunkFileReader::kReady);
  EXPECT_EQ(reader.header().version, 256);
  EXPECT_EQ(reader.header().count, 3);
  std::uint8_t digest[16];
  // The header's digest covers everything after the 60-byte header, which means the records only.
  VKN::Util::md5Buffer(digest, image.data() + 60, image.size() - 60);
  EXPECT_EQ(hex(reader.header().digest), hex(digest));

  const std::vector<Record> expected = {
      {std::string("\x01\x00\x00\x00", 4), "first value"}, {"", ""}, {"key-3", std::string(1000, 'Z')}};
  EXPECT_EQ(readAll(reader), expected);
  // After the last record, next stops with kAllRead rather than kBad, and recordsRead matches the
  // header count.
  EXPECT_EQ(reader.status(), CChunkFileReader::kAllRead);
  EXPECT_EQ(reader.recordsRead(), 3);
}

TEST(ChunkFile, BadHeadersAndMalformedRecordsStopInsideTheImage) {
  const ByteArray good = sampleImage();
  // Offsets: record 1 starts at 60 (key length), its value length at 68.
  struct Case {
    const char* name;
    std::size_t length;  // bytes of the (patched) image handed to the reader
    std::size_t patchAt;
    std::int32_t patch;
    int statusAfterAttach;
    std::size_t recordsBeforeStop;
    int finalStatus;
  };
  // patchAt 0 means no patch is applied. Attach rejects header problems at once: short input, the
  // version, a negative count. Record damage is found only by next, so the status is kReady after
  // attach and kBad once the bad record is reached. A count of 4 still yields the three real
  // records first, and cutting the last byte yields the first two.
  const Case cases[] = {
      {"header only, count 0", 60, 40, 0, CChunkFileReader::kAllRead, 0, CChunkFileReader::kAllRead},
      {"version 255", good.size(), 36, 255, CChunkFileReader::kBad, 0, CChunkFileReader::kBad},
      {"shorter than a header", 59, 0, 0, CChunkFileReader::kBad, 0, CChunkFileReader::kBad},
      {"negative count", good.size(), 40, -1, CChunkFileReader::kBad, 0, CChunkFileReader::kBad},
      {"negative key length", good.size(), 60, -4, CChunkFileReader::kReady, 0, CChunkFileReader::kBad},
      {"key past the end", good.size(), 60, 0x7FFFFFF0, CChunkFileReader::kReady, 0, CChunkFileReader::kBad},
      {"value past the end", good.size(), 68, 1 << 20, CChunkFileReader::kReady, 0, CChunkFileReader::kBad},
      {"count beyond the records", good.size(), 40, 4, CChunkFileReader::kReady, 3, CChunkFileReader::kBad},
      {"last record cut short", good.size() - 1, 0, 0, CChunkFileReader::kReady, 2, CChunkFileReader::kBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteArray image(good);
    if (c.patchAt != 0) putInt32(image.data() + c.patchAt, c.patch);
    // An exact-size copy, so that AddressSanitizer sees any read past it.
    std::vector<std::uint8_t> exact(image.begin(), image.begin() + static_cast<long>(c.length));
    CChunkFileReader reader;
    reader.attach(exact.data(), exact.size());
    EXPECT_EQ(reader.status(), c.statusAfterAttach);
    EXPECT_EQ(readAll(reader).size(), c.recordsBeforeStop);
    EXPECT_EQ(reader.status(), c.finalStatus);
  }
}

TEST(ChunkFile, PackedFileReadsPlainAndGzipAlike) {
  TempFolder folder;
  const std::string plain = folder / "chunk.dat";
  CChunkFileWriter writer;
  for (int i = 0; i < 2000; ++i) writer.add(toBytes(std::to_string(i)), ByteArray(100, i % 7));
  writer.writeFile(plain);
  // The gzip file at maximum compression must decode to exactly the image the writer built.
  ASSERT_EQ(std::system(("gzip -9 -c " + plain + " > " + plain + ".gz").c_str()), 0);

  ByteArray fromPlain;
  ByteArray fromGzip;
  readPackedFile(plain, fromPlain);
  readPackedFile(plain + ".gz", fromGzip);
  EXPECT_EQ(fromPlain, writer.image());
  EXPECT_EQ(fromGzip, fromPlain);

  // The output starts non-empty, so an empty file must clear it rather than leave the old bytes.
  ByteArray empty{1, 2, 3};
  writeFile(folder / "empty", "");
  readPackedFile(folder / "empty", empty);
  EXPECT_TRUE(empty.empty());
}

TEST(ChunkFile, PackedFileFailuresRaiseTheirExceptions) {
  TempFolder folder;
  ByteArray out;
  // A missing file raises COpenFileFailedException. messageOf returns the text of any
  // CVKNException, or "read" if the call succeeded.
  EXPECT_THROW(readPackedFile(folder / "missing", out), VKN::Util::COpenFileFailedException);
  // Each says which file and why.
  const auto messageOf = [&out](const std::string& path) {
    try {
      readPackedFile(path, out);
    } catch (const VKN::Util::CVKNException& error) {
      return error.message();
    }
    return std::string("read");
  };
  // The message is the path followed by the system error text for the failed open.
  EXPECT_EQ(messageOf(folder / "missing"), "cannot open " + (folder / "missing") + ": No such file or directory");

  const std::string plain = folder / "chunk.dat";
  CChunkFileWriter writer;
  writer.add(toBytes("k"), ByteArray(50000, 3));
  writer.writeFile(plain);
  ASSERT_EQ(std::system(("gzip -c " + plain + " > " + plain + ".gz").c_str()), 0);
  const std::string packed = readFile(plain + ".gz");
  // Half of a gzip stream ends decompression early. It must throw CReadFileException and leave out
  // empty, with a message that starts with the path and a space.
  writeFile(folder / "cut.gz", packed.substr(0, packed.size() / 2));
  EXPECT_THROW(readPackedFile(folder / "cut.gz", out), CReadFileException);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(messageOf(folder / "cut.gz").rfind(folder / "cut.gz" + " ", 0), 0u) << messageOf(folder / "cut.gz");
}
