/*
 * Round-trips files through zipDbFile, which packs a file in place as gzip, and unzipDbFile, which
 * writes the expanded bytes to the same path with ".ori" appended and names that path in its out
 * parameter. Unzipping tells plain, gzip and bzip2 input apart by their leading bytes, expands
 * concatenated bzip2 streams, and copies anything else unchanged. Damaged input raises
 * CReadFileException but leaves whatever prefix was expanded in the ".ori" file, while open and
 * create failures raise their own exception types and leave the source as it was.
 */
#include "quote/pub/DbFileZip.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "quote/pub/VKNException.h"
#include "tests/quote/pub/TempFolder.h"

using quote_pub_test::readFile;
using quote_pub_test::TempFolder;
using quote_pub_test::writeFile;
using VKN::Util::unzipDbFile;
using VKN::Util::zipDbFile;

namespace {

std::string randomBytes(std::size_t count) {
  // The fixed seed gives the same bytes on every run; values 0 to 6 keep them compressible.
  std::mt19937 generator(5);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() % 7);  // compressible
  return bytes;
}

std::string bzip2(const std::string& bytes) {
  // Room for the input plus one percent and some hundreds of bytes, which bzip2 documents as
  // enough for any input; block size 9, no verbosity, default work factor.
  std::string packed(bytes.size() + bytes.size() / 100 + 700, '\0');
  auto length = static_cast<unsigned>(packed.size());
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &length, const_cast<char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size()), 9, 0, 0),
            BZ_OK);
  // Trims the buffer to the compressed length that bzip2 reported.
  packed.resize(length);
  return packed;
}

}  // namespace

TEST(DbFileZip, ZipThenUnzipGivesTheSameBytes) {
  TempFolder folder;
  for (const std::string& contents : {std::string(), std::string("db"), randomBytes(300000)}) {
    SCOPED_TRACE(contents.size());
    const std::string path = folder / "stockinfo.db";
    writeFile(path, contents);
    zipDbFile(path);
    // Packing leaves no ".bz2" file behind.
    EXPECT_FALSE(std::filesystem::exists(path + ".bz2"));
    // An exit status of 0 from gzip -t means the packed file is a complete gzip stream.
    EXPECT_EQ(std::system(("gzip -t " + path + " 2>/dev/null").c_str()), 0);
    if (!contents.empty()) {
      // Any non-empty contents must have been replaced by their packed form.
      EXPECT_NE(readFile(path), contents);
    }

    std::string outName;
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
  // "BZ" alone is too short to be taken as bzip2 and is copied unchanged.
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
  zipDbFile(gzipped);
  const std::string packedGzip = readFile(gzipped);
  const std::string packedBzip2 = bzip2(contents);

  struct Case {
    const char* name;
    std::string stored;
  };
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
    // outName changes only on success, so this sentinel must survive every failure.
    std::string outName = "unchanged";
    EXPECT_THROW(unzipDbFile(path, outName), CReadFileException);
    EXPECT_EQ(outName, "unchanged");
    // The ".ori" file holds a prefix of the original bytes, however short.
    EXPECT_EQ(readFile(path + ".ori"), contents.substr(0, readFile(path + ".ori").size()));
  }
}

TEST(DbFileZip, FailuresLeaveTheSourceAlone) {
  TempFolder folder;
  std::string outName;

  // Nothing to pack: nothing is created.
  EXPECT_THROW(zipDbFile(folder / "missing.db"), VKN::Util::COpenFileFailedException);
  // A missing source leaves the folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

  // The packed name is taken by a folder: the source stays as it was.
  const std::string source = folder / "keep.db";
  writeFile(source, "contents");
  // A folder at the ".bz2" name makes packing fail while the source keeps its contents.
  std::filesystem::create_directory(source + ".bz2");
  EXPECT_THROW(zipDbFile(source), VKN::Util::CCreateWritableFileFailException);
  EXPECT_EQ(readFile(source), "contents");

  EXPECT_THROW(unzipDbFile(folder / "missing.db", outName), VKN::Util::COpenFileFailedException);

  try {
    unzipDbFile(folder / "no-such-folder/x.db", outName);
    FAIL() << "no exception";
  } catch (const VKN::Util::CVKNException& e) {
    // A path under a missing folder raises the base CVKNException itself, not a subclass, with
    // err=2 and the system message in its text.
    EXPECT_EQ(typeid(e), typeid(VKN::Util::CVKNException));
    EXPECT_STREQ(e.what(), "output file couldn't be created :unzip_db_file,err=2,msg=No such file or directory");
  }
}
