/*
 * Packs a database file into a gzip stream in place, and expands a packed file into a sibling
 * ".ori" file. zipDbFile streams the source in 64 KiB blocks through zlib into path + ".bz2",
 * removes that file on any read, write or rename failure, and renames it over the source only
 * after gzclose_w succeeded. unzipDbFile creates the output, looks at the leading bytes to pick
 * the bzip2 reader or zlib's reader, and routes every expanded block through ExpandedOutput, which
 * enforces the size cap. Failures raise the VKN exceptions, with errno text where the C library
 * sets it.
 */
#include "quote/pub/DbFileZip.h"

#include <bzlib.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "quote/pub/VKNException.h"

namespace VKN::Util {

namespace {

// The size of each read and write step in both directions, and the buffer handed to fread, gzread
// and BZ2_bzRead.
constexpr std::size_t kBlockSize = 64 * 1024;

// The unique_ptr closes the file on every early throw; ExpandedOutput::close releases it first so
// that it can check fclose's own result.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct GzCloser {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzFile = std::unique_ptr<gzFile_s, GzCloser>;

[[noreturn]] void raiseOutputWriteFailed(const std::string& name) {
  // errno is copied first, before the throw machinery can overwrite it.
  const int error = errno;
  VKN_THROW(CVKNException, "output file couldn't be written :unzip_db_file,file=%s,err=%d,msg=%s", name.c_str(), error,
            std::strerror(error));
}

[[noreturn]] void raiseInputDamaged(const std::string& path, const char* reason) {
  VKN_THROW(CReadFileException, "input file couldn't be expanded :unzip_db_file,file=%s,msg=%s", path.c_str(), reason);
}

// The expanded file: every write is counted against kMaxUnzippedSize, in
// total over all streams of the input.
class ExpandedOutput {
 public:
  ExpandedOutput(File file, std::string name, std::string input)
      : file_(std::move(file)), name_(std::move(name)), input_(std::move(input)) {}

  void write(const char* bytes, std::size_t length) {
    // Written as a subtraction so that written_ + length can never overflow. For example, with 10
    // bytes left under the cap, a 64 KiB block fails here and nothing of it is written.
    if (length > kMaxUnzippedSize - written_) {
      // The file is closed before it is deleted.
      file_.reset();
      std::remove(name_.c_str());
      VKN_THROW(CReadFileException, "input file couldn't be expanded :unzip_db_file,file=%s,msg=more than %llu bytes",
                input_.c_str(), static_cast<unsigned long long>(kMaxUnzippedSize));
    }
    if (std::fwrite(bytes, 1, length, file_.get()) != length) raiseOutputWriteFailed(name_);
    written_ += length;
  }
  // Closes the file; raises when not everything written reached it.
  void close() {
    // release() hands the FILE to fclose so the closer does not close it a second time; a failing
    // fclose means buffered bytes never reached the file.
    if (std::fclose(file_.release()) != 0) raiseOutputWriteFailed(name_);
  }

 private:
  File file_;
  std::string name_;
  std::string input_;
  std::uint64_t written_ = 0;
};

// The first three bytes of a file, fewer when it is shorter.
std::string leadingBytes(std::FILE* file) {
  // Zero-initialised; only the first `got` bytes are real, so a file of one or two bytes never
  // matches.
  char magic[3] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, file);
  // Rewinds so that the chosen expander reads from the first byte, the magic included.
  std::rewind(file);
  return std::string(magic, got);
}

bool isBzip2(const std::string& magic) { return magic == "BZh"; }

// gzip streams, and (by zlib's pass-through) any other bytes as they are.
void expandThroughZlib(const std::string& path, ExpandedOutput& output) {
  // zlib opens the path again by itself; the caller has already closed its own FILE.
  GzFile input(gzopen(path.c_str(), "rb"));
  if (!input) {
    const int error = errno;
    VKN_THROW(COpenFileFailedException, "input file couldn't be opened :unzip_db_file,file=%s,err=%d,msg=%s",
              path.c_str(), error, std::strerror(error));
  }
  std::vector<char> block(kBlockSize);
  for (;;) {
    // gzread answers a negative count on error and 0 at the end of the input.
    const int got = gzread(input.get(), block.data(), static_cast<unsigned>(block.size()));
    if (got < 0) {
      int code = 0;
      // Only gzerror's message is reported; the error code is not used.
      raiseInputDamaged(path, gzerror(input.get(), &code));
    }
    if (got == 0) break;
    output.write(block.data(), static_cast<std::size_t>(got));
  }
  // A non-zero result, for example after a read that ended inside a stream, is reported as a
  // truncated input.
  if (gzclose_r(input.release()) != Z_OK) raiseInputDamaged(path, "unexpected end of file");
}

// One bzip2 stream being read; closed with the object.
class Bzip2Stream {
 public:
  Bzip2Stream(std::FILE* input, std::vector<char>& carried) {
    // The carried bytes are consumed before anything more is read from the file, so each stream
    // starts exactly where the previous one ended. The caller checks status_.
    stream_ = BZ2_bzReadOpen(&status_, input, 0, 0, carried.data(), static_cast<int>(carried.size()));
  }
  // Closes in every case, also after a failed open or a throw out of the read loop.
  ~Bzip2Stream() {
    int ignored = BZ_OK;
    BZ2_bzReadClose(&ignored, stream_);
  }
  Bzip2Stream(const Bzip2Stream&) = delete;
  Bzip2Stream& operator=(const Bzip2Stream&) = delete;

  int status() const { return status_; }
  int read(std::vector<char>& block) {
    // Answers the number of bytes decoded; status_ becomes BZ_STREAM_END together with the last
    // bytes of a stream.
    return BZ2_bzRead(&status_, stream_, block.data(), static_cast<int>(block.size()));
  }
  // The bytes read past the end of the stream.
  void takeUnused(std::vector<char>& carried) {
    void* unused = nullptr;
    int unusedCount = 0;
    // Only reached at BZ_STREAM_END. The pointer refers to the stream's own buffer, so the bytes
    // are copied into `carried` before the stream closes.
    BZ2_bzReadGetUnused(&status_, stream_, &unused, &unusedCount);
    carried.assign(static_cast<char*>(unused), static_cast<char*>(unused) + unusedCount);
  }

 private:
  int status_ = BZ_OK;
  BZFILE* stream_ = nullptr;
};

// bzip2, including several streams written one after the other.
void expandBzip2(std::FILE* input, const std::string& path, ExpandedOutput& output) {
  std::vector<char> block(kBlockSize);
  std::vector<char> carried;  // bytes read past the end of one stream
  for (;;) {
    {
      // The enclosing scope closes each stream before the next one opens.
      Bzip2Stream stream(input, carried);
      if (stream.status() != BZ_OK) raiseInputDamaged(path, "bzip2 stream cannot be opened");
      while (stream.status() == BZ_OK) {
        const int got = stream.read(block);
        if (stream.status() != BZ_OK && stream.status() != BZ_STREAM_END)
          raiseInputDamaged(path,
                            stream.status() == BZ_UNEXPECTED_EOF ? "unexpected end of file" : "bzip2 data damaged");
        // Also runs on BZ_STREAM_END, because the final read still delivers bytes.
        if (got > 0) output.write(block.data(), static_cast<std::size_t>(got));
      }
      stream.takeUnused(carried);
    }
    // When nothing was left over, the stream ended exactly at the file's buffer boundary. One byte
    // is read to tell the end of the file from a further stream, and that byte becomes the start
    // of the next stream, so nothing is lost. Any bytes after a stream are taken as another
    // stream, so non-bzip2 trailing bytes end in "bzip2 data damaged".
    if (carried.empty()) {
      const int next = std::fgetc(input);
      if (next == EOF) return;
      carried.push_back(static_cast<char>(next));
    }
  }
}

}  // namespace

void zipDbFile(const std::string& path) {
  File input(std::fopen(path.c_str(), "rb"));
  if (!input) {
    const int error = errno;
    VKN_THROW(COpenFileFailedException, "zip_db_file: cannot open %s,err=%d,msg=%s", path.c_str(), error,
              std::strerror(error));
  }
  const std::string packedName = path + ".bz2";
  // The packed copy is built beside the source, which stays untouched until the rename below.
  GzFile output(gzopen(packedName.c_str(), "wb"));
  if (!output) {
    const int error = errno;
    VKN_THROW(CCreateWritableFileFailException, "zip_db_file: cannot create %s,err=%d,msg=%s", packedName.c_str(),
              error, std::strerror(error));
  }

  std::vector<char> block(kBlockSize);
  // Records a short gzwrite; it is combined with gzclose_w's result below.
  bool written = true;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), input.get());
    if (got == 0) break;
    if (gzwrite(output.get(), block.data(), static_cast<unsigned>(got)) != static_cast<int>(got)) {
      written = false;
      break;
    }
  }
  // Checked before the file is closed: a zero fread means either end of file or error, and only
  // ferror tells which, while the stream is still open.
  const bool readFailed = std::ferror(input.get()) != 0;
  input.reset();
  // gzclose_w flushes the remaining compressed data and the trailer, so its failure counts as a
  // write failure just as a short gzwrite does.
  written = gzclose_w(output.release()) == Z_OK && written;
  if (readFailed || !written) {
    std::remove(packedName.c_str());
    // A read failure is reported in preference to a write failure.
    if (readFailed) VKN_THROW(COpenFileFailedException, "zip_db_file: cannot read %s", path.c_str());
    VKN_THROW(CCreateWritableFileFailException, "zip_db_file: cannot write %s", packedName.c_str());
  }
  // rename replaces the source in one step: there is never a moment without
  // either the old or the packed file under `path`.
  if (std::rename(packedName.c_str(), path.c_str()) != 0) {
    const int error = errno;
    std::remove(packedName.c_str());
    VKN_THROW(CCreateWritableFileFailException, "zip_db_file: cannot rename %s,err=%d,msg=%s", packedName.c_str(),
              error, std::strerror(error));
  }
}

int unzipDbFile(const std::string& path, std::string& outName) {
  // Fixed name; opening with "wb" truncates any existing file of that name.
  const std::string target = path + ".ori";
  File output(std::fopen(target.c_str(), "wb"));
  if (!output) {
    const int error = errno;
    VKN_THROW(CVKNException, "output file couldn't be created :unzip_db_file,err=%d,msg=%s", error,
              std::strerror(error));
  }
  File input(std::fopen(path.c_str(), "rb"));
  if (!input) {
    const int error = errno;
    output.reset();
    VKN_THROW(COpenFileFailedException, "input file couldn't be opened :unzip_db_file,file=%s,err=%d,msg=%s",
              path.c_str(), error, std::strerror(error));
  }
  ExpandedOutput expanded(std::move(output), target, path);
  // Any other input is closed here and reopened by zlib, which reads gzip and passes any other
  // bytes through unchanged.
  if (isBzip2(leadingBytes(input.get()))) {
    expandBzip2(input.get(), path, expanded);
  } else {
    input.reset();
    expandThroughZlib(path, expanded);
  }
  // Closing checks that the buffered bytes were flushed; outName is set only after that succeeds.
  expanded.close();
  outName = target;
  return 0;
}

}  // namespace VKN::Util
