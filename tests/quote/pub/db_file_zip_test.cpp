/*
 * Exercises zipDbFile and unzipDbFile on real files inside a temporary folder. zipDbFile rewrites
 * a file in place as gzip data. unzipDbFile writes the expanded bytes to a sibling whose name ends
 * in ".ori" and reports that name through its out parameter, copying a file unchanged when it is
 * neither gzip nor bzip2. The helpers build inputs: seeded compressible bytes, a one-shot bzip2
 * stream, and a bzip2 stream of zeros fed a block at a time so that huge inputs never sit in
 * memory. Damaged or oversized inputs must raise CReadFileException, and open or create failures
 * must raise their own exception types with exact messages.
 */
#include "quote/pub/DbFileZip.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "quote/pub/VKNException.h"
#include "tests/fakes/temp_folder.h"

using qxtest::readFile;
using qxtest::TempFolder;
using qxtest::writeFile;
using VKN::Util::unzipDbFile;
using VKN::Util::zipDbFile;

namespace {

// The fixed seed 5 gives the same bytes on every run, so a failure reproduces, and values limited
// to 0..6 keep the data highly compressible.
std::string randomBytes(std::size_t count) {
  std::mt19937 generator(5);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() % 7);  // compressible
  return bytes;
}

std::string bzip2(const std::string& bytes) {
  // The output buffer is the input size plus a hundredth plus 700 bytes, leaving headroom for data
  // that does not shrink; for example, 200000 input bytes give 202700.
  std::string packed(bytes.size() + bytes.size() / 100 + 700, '\0');
  // length goes in as the buffer capacity and comes back as the compressed size, which the resize
  // below trims to.
  auto length = static_cast<unsigned>(packed.size());
  // The arguments are block size 9 (the largest), verbosity 0 and work factor 0 (the library
  // default).
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size()), 9, 0, 0),
            BZ_OK);
  packed.resize(length);
  return packed;
}

// One bzip2 stream of `count` zero bytes, compressed a block at a time.
std::string bzip2Zeros(std::size_t count) {
  // One mebibyte zero block is reused as the input of every piece, so only the compressed output
  // grows in memory.
  const std::string block(1 << 20, '\0');
  std::string packed;
  // The 64 KiB output window is drained into packed after every compress call.
  char out[1 << 16];
  bz_stream stream{};
  EXPECT_EQ(BZ2_bzCompressInit(&stream, 9, 0, 0), BZ_OK);
  std::size_t left = count;
  int status = BZ_RUN_OK;
  // Each pass feeds one piece. For count 0 the loop still runs once with an empty piece and
  // BZ_FINISH, which yields a valid empty stream.
  do {
    const std::size_t piece = std::min(left, block.size());
    stream.next_in = const_cast<char*>(block.data());
    stream.avail_in = static_cast<unsigned>(piece);
    left -= piece;
    // Only the last piece asks for BZ_FINISH; for example, 2.5 MiB gives pieces of 1, 1 and 0.5
    // MiB with actions RUN, RUN and FINISH.
    const int action = left == 0 ? BZ_FINISH : BZ_RUN;
    // Repeats until the piece is fully consumed and, on the final piece, until the library reports
    // BZ_STREAM_END, because finishing may need several output windows.
    do {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      status = BZ2_bzCompress(&stream, action);
      packed.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_in > 0 || (action == BZ_FINISH && status != BZ_STREAM_END));
  } while (left > 0);
  BZ2_bzCompressEnd(&stream);
  return packed;
}

}  // namespace

TEST(DbFileZip, ZipThenUnzipGivesTheSameBytes) {
  TempFolder folder;
  // Covers an empty file, a two-byte file and 300000 compressible bytes.
  for (const std::string& contents : {std::string(), std::string("db"), randomBytes(300000)}) {
    SCOPED_TRACE(contents.size());
    const std::string path = folder / "stockinfo.db";
    writeFile(path, contents);
    zipDbFile(path);
    // zipDbFile writes through a sibling named with ".bz2" (its create failure is tested below),
    // and that sibling must not be left behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".bz2"));
    // The in-place result must pass gzip's own integrity check, even for the empty file.
    EXPECT_EQ(std::system(("gzip -t " + path + " 2>/dev/null").c_str()), 0);
    if (!contents.empty()) {
      EXPECT_NE(readFile(path), contents);
    }

    std::string outName;
    // unzipDbFile returns 0 on success and names its output in outName.
    EXPECT_EQ(unzipDbFile(path, outName), 0);
    EXPECT_EQ(outName, path + ".ori");
    EXPECT_EQ(readFile(outName), contents);
  }
}

TEST(DbFileZip, UnzipTellsTheFormatByItsFirstBytes) {
  TempFolder folder;
  const std::string contents = randomBytes(200000);
  struct Case {
    const char* name;
    std::string stored;
    std::string expanded;
  };
  // A file that is neither gzip nor bzip2 is copied unchanged, including the two bytes "BZ" that
  // begin like a bzip2 stream. Two concatenated bzip2 streams expand to their joined contents.
  const Case cases[] = {
      {"plain file copied", contents, contents},
      {"short plain file copied", "BZ", "BZ"},
      {"bzip2", bzip2(contents), contents},
      {"two bzip2 streams", bzip2("first ") + bzip2("second"), "first second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "in.db";
    writeFile(path, c.stored);
    std::string outName;
    EXPECT_EQ(unzipDbFile(path, outName), 0);
    EXPECT_EQ(readFile(outName), c.expanded);
  }
}

TEST(DbFileZip, DamagedInputRaisesAfterKeepingWhatCouldBeExpanded) {
  TempFolder folder;
  const std::string contents = randomBytes(300000);
  const std::string gzipped = folder / "gz.db";
  writeFile(gzipped, contents);
  // The gzip input comes from zipDbFile itself, so the damaged cases cut real output.
  zipDbFile(gzipped);
  const std::string packedGzip = readFile(gzipped);
  const std::string packedBzip2 = bzip2(contents);

  struct Case {
    const char* name;
    std::string stored;
  };
  // The cases are a gzip stream cut in half, one missing its last four bytes (which lie in the
  // gzip trailer), a bzip2 stream cut in half, and a bare bzip2 header with no data.
  const Case cases[] = {
      {"gzip cut short", packedGzip.substr(0, packedGzip.size() / 2)},
      {"gzip trailer missing", packedGzip.substr(0, packedGzip.size() - 4)},
      {"bzip2 cut short", packedBzip2.substr(0, packedBzip2.size() / 2)},
      {"bzip2 header only", "BZh9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "damaged.db";
    writeFile(path, c.stored);
    // outName is seeded with a sentinel to show that a failed unzip leaves it untouched.
    std::string outName = "unchanged";
    EXPECT_THROW(unzipDbFile(path, outName), CReadFileException);
    EXPECT_EQ(outName, "unchanged");
    // Whatever was expanded before the damage stays in the ".ori" file and must be a prefix of the
    // original, of any length.
    EXPECT_EQ(readFile(path + ".ori"), contents.substr(0, readFile(path + ".ori").size()));
  }
}

TEST(DbFileZip, FailuresLeaveTheSourceAlone) {
  TempFolder folder;
  std::string outName;

  // Nothing to pack: nothing is created.
  EXPECT_THROW(zipDbFile(folder / "missing.db"), VKN::Util::COpenFileFailedException);
  // Not even the ".bz2" sibling may appear when the source is missing.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  // The packed name is taken by a folder: the source stays as it was.
  const std::string source = folder / "keep.db";
  writeFile(source, "contents");
  // A directory at the ".bz2" name makes creating the packed file fail before the source is
  // touched.
  std::filesystem::create_directory(source + ".bz2");
  try {
    zipDbFile(source);
    FAIL() << "no exception";
  } catch (const VKN::Util::CCreateWritableFileFailException& e) {
    // rfind at position 0 checks only a prefix, so the text after "err=" is not pinned.
    EXPECT_EQ(e.message().rfind("zip_db_file: cannot create " + source + ".bz2,err=", 0), 0u) << e.message();
  }
  EXPECT_EQ(readFile(source), "contents");

  try {
    unzipDbFile(folder / "missing.db", outName);
    FAIL() << "no exception";
  } catch (const VKN::Util::COpenFileFailedException& e) {
    // err=2 and its message are the ENOENT errno for the missing input.
    EXPECT_EQ(e.message(), "input file couldn't be opened :unzip_db_file,file=" + (folder / "missing.db") +
                               ",err=2,msg=No such file or directory");
  }

  try {
    // When the folder itself is missing, the reported failure is the creation of the output file.
    unzipDbFile(folder / "no-such-folder/x.db", outName);
    FAIL() << "no exception";
  } catch (const VKN::Util::CVKNException& e) {
    // typeid pins the exact base type, since the catch clause alone would also accept any
    // subclass.
    EXPECT_EQ(typeid(e), typeid(VKN::Util::CVKNException));
    EXPECT_STREQ(e.what(), "output file couldn't be created :unzip_db_file,err=2,msg=No such file or directory");
  }
}

TEST(DbFileZip, AFileExpandsToAtMost256MiBOverAllItsStreams) {
  TempFolder folder;
  constexpr std::size_t kLimit = 268435456;  // 256 MiB
  // Each bzip2 quarter holds 64 MiB of zeros, so four of them reach the limit exactly.
  const std::string quarter = bzip2Zeros(kLimit / 4);
  // The gzip quarter is produced by zipDbFile from a real 64 MiB zero file and then read back as
  // packed bytes.
  const std::string gzipQuarter = [&] {
    const std::string path = folder / "quarter.gz";
    writeFile(path, std::string(kLimit / 4, '\0'));
    zipDbFile(path);
    return readFile(path);
  }();
  struct Case {
    const char* name;
    std::string stored;
    bool refused;
  };
  // The limit applies to the sum over all streams in a file. Exactly 256 MiB passes, one byte more
  // is refused whether it sits in a fifth stream or in a single stream, and five gzip members (320
  // MiB) are refused too.
  const Case cases[] = {
      {"four bzip2 streams of 64 MiB", quarter + quarter + quarter + quarter, false},
      {"one byte more in a fifth stream", quarter + quarter + quarter + quarter + bzip2("x"), true},
      {"one stream of 256 MiB and one byte", bzip2Zeros(kLimit + 1), true},
      {"five gzip members of 64 MiB", gzipQuarter + gzipQuarter + gzipQuarter + gzipQuarter + gzipQuarter, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "bomb.db";
    writeFile(path, c.stored);
    std::string outName;
    if (c.refused) {
      EXPECT_THROW(unzipDbFile(path, outName), CReadFileException);
      EXPECT_FALSE(std::filesystem::exists(path + ".ori")) << "nothing of a refused file is left";
    } else {
      EXPECT_EQ(unzipDbFile(path, outName), 0);
      EXPECT_EQ(std::filesystem::file_size(outName), kLimit);
    }
    // Removes the output of an accepted case so the next case starts without it.
    std::filesystem::remove(path + ".ori");
  }
}
