// The chunk store's byte paths against their natural references:
//   md5File of a file            against md5sum on the same file,
//   CInternalZipUtil::decompress against gzip -dc of the same stream,
//   CChunkIO::importAll          against raw Berkeley DB puts of the same
//                                records in one transaction.
//
// Size: a chunk data file of QX_BENCH_STOCKS records (default 5000, the full
// market), each one stock's QX_BENCH_DAYS day records of 62 bytes (default
// 250, a year). The files live in a temporary folder (QX_BENCH_DIR, default
// the system's) removed at the end. The last lines give the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchSettings.h"
#include "bench/RatioReporter.h"
#include "quote/chunk/ChunkIO.h"
#include "quote/chunkfile/Md5.h"
#include "quote/chunkfile/Misc.h"
#include "quote/db/Allocator.h"
#include "quote/db/ClientDBEnv.h"
#include "quote/db/DbFlags.h"
#include "quote/db/VKNClientDB.h"

namespace {

using VKN::ChunkDataType::ByteArray;
using VKN::Util::Handle;

using qxbench::setting;

// Sizes the buffer by the file's size on disk and reads it with one fread; a file that will not
// open, or a read that returns fewer bytes, throws instead of returning a partial image.
ByteArray readWhole(const std::string& path) {
  ByteArray bytes(std::filesystem::file_size(path));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
    throw std::runtime_error("cannot read " + path);
  std::fclose(file);
  return bytes;
}

// Builds the chunk data file and its gzip copy once, keeps their bytes in memory, and holds the
// shared environment path and allocator host that the database benchmarks open their environment
// under; the destructor deletes the whole folder.
class Data {
 public:
  Data() {
    folder_ = qxbench::makeBenchFolder("qxchunkbench-");
    envPath_ = new VKN::Util::CSharedString(VKN::VKNChunk::CSharedClientDbEnv::kEnvPathName, folder_ + "/env");
    host_ = std::make_unique<VKN::Util::CAllocatorHost>(false, folder_ + "/stat.log");

    const int stocks = setting("QX_BENCH_STOCKS", 5000);
    const int days = setting("QX_BENCH_DAYS", 250);
    VKN::VKNChunk::CChunkFileWriter writer;
    // Each stock's value is `days` records of 62 bytes, so the defaults give 250 × 62 = 15,500
    // bytes per stock and about 77.5 MB of values for 5,000 stocks.
    ByteArray value(static_cast<std::size_t>(days) * 62);
    for (int stock = 0; stock < stocks; ++stock) {
      for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<std::uint8_t>((i % 62 < 8 ? stock : i / 62) + i % 7);
      ByteArray key(4);
      // The key is the stock number in 4 bytes, so every record has its own key.
      VKN::ChunkDataType::putInt32(key.data(), stock);
      writer.add(key, value);
    }
    writer.writeFile(chunkFile());
    // The written image's size is the byte count every benchmark reports its throughput against.
    image_ = writer.image();
    // Needs a gzip program on the path; any nonzero exit throws, so a missing tool stops the run
    // before any timing.
    if (std::system(("gzip -c " + chunkFile() + " > " + gzipFile()).c_str()) != 0)
      throw std::runtime_error("gzip failed");
    gzip_ = readWhole(gzipFile());
    std::fprintf(stderr, "chunk file: %d records, %zu bytes (%zu packed) in %s\n", stocks, image_.size(), gzip_.size(),
                 folder_.c_str());
  }

  // Releases the host and then the path before deleting the folder; the error is ignored so that a
  // failed removal does not throw from the destructor.
  ~Data() {
    host_.reset();
    envPath_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::string chunkFile() const { return folder_ + "/chunk.dat"; }
  std::string gzipFile() const { return folder_ + "/chunk.dat.gz"; }
  std::string databaseFile(const char* name) const { return folder_ + "/" + name + ".qxdb"; }
  const ByteArray& image() const { return image_; }
  const ByteArray& gzip() const { return gzip_; }

 private:
  std::string folder_;
  Handle<VKN::Util::CSharedString> envPath_;
  std::unique_ptr<VKN::Util::CAllocatorHost> host_;
  ByteArray image_;
  ByteArray gzip_;
};

// Built on the first call; main calls it before running, so generating the files is never timed.
Data& data() {
  static Data instance;
  return instance;
}

// Every benchmark counts the uncompressed file size, the decompression included, so their rates
// compare over the same bytes.
void bytesProcessed(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void Md5File(benchmark::State& state) {
  std::uint8_t digest[16];
  for (auto _ : state) {
    VKN::Util::md5File(data().chunkFile(), digest);
    benchmark::DoNotOptimize(digest);
  }
  bytesProcessed(state, data().image().size());
}

// Runs through the shell, so each round includes starting a process; a failed run marks the
// benchmark with an error.
void Md5sumProgram(benchmark::State& state) {
  const std::string command = "md5sum " + data().chunkFile() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("md5sum failed");
  bytesProcessed(state, data().image().size());
}

// The output is cleared each round so that every round starts from an empty buffer.
void Decompress(benchmark::State& state) {
  ByteArray out;
  for (auto _ : state) {
    out.clear();
    VKN::Util::CInternalZipUtil::decompress(data().gzip().data(), data().gzip().size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  bytesProcessed(state, data().image().size());
}

void GzipProgram(benchmark::State& state) {
  const std::string command = "gzip -dc " + data().gzipFile() + " > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("gzip failed");
  bytesProcessed(state, data().image().size());
}

void ChunkImport(benchmark::State& state) {
  VKN::VKNChunk::CChunkIO io;
  // Each round imports into the same database file.
  for (auto _ : state) io.importAll(data().databaseFile("chunkio"), "stockquote", data().chunkFile(), nullptr);
  bytesProcessed(state, data().image().size());
}

// The same records put straight from the file image in one transaction, and
// written to the file as the import's closing of the database does.
void RawPuts(benchmark::State& state) {
  Handle<VKN::VKNChunk::CSharedClientDbEnv> shared(new VKN::VKNChunk::CSharedClientDbEnv());
  DbEnv* dbEnv = shared->getEnvironment()->getDbEnv();
  VKN::VKNChunk::CVKNClientDB database(dbEnv, true, 0);
  database.open(nullptr, data().databaseFile("raw"), "stockquote", DB_BTREE, DB_CREATE | DB_THREAD, 0);
  for (auto _ : state) {
    // Reading the file is inside the loop so that the reference does the same file read the import
    // does.
    const ByteArray image = readWhole(data().chunkFile());
    DbTxn* transaction = nullptr;
    dbEnv->txn_begin(nullptr, &transaction, VKN::VKNChunk::DbFlags::kTxnNoSync);
    // Parsing skips the image's first 60 bytes; each record is a 4-byte key length, the key, a
    // 4-byte value length, then the value, so a 4-byte key with a 15,500-byte value moves `at` by
    // 8 + 4 + 15,500. The loop stops when fewer than 8 bytes remain.
    std::size_t at = 60;
    while (at + 8 <= image.size()) {
      const std::int32_t keyLength = VKN::ChunkDataType::getInt32(image.data() + at);
      const std::int32_t valueLength = VKN::ChunkDataType::getInt32(image.data() + at + 4 + keyLength);
      Dbt key(const_cast<std::uint8_t*>(image.data() + at + 4), static_cast<u_int32_t>(keyLength));
      Dbt value(const_cast<std::uint8_t*>(image.data() + at + 8 + keyLength), static_cast<u_int32_t>(valueLength));
      database.getDb().put(transaction, &key, &value, 0);
      at += 8 + static_cast<std::size_t>(keyLength + valueLength);
    }
    // Commits without a sync and then syncs the database, so each round ends with the data written
    // to its file.
    transaction->commit(VKN::VKNChunk::DbFlags::kTxnNoSync);
    database.getDb().sync(0);
  }
  database.release();
  bytesProcessed(state, data().image().size());
}

BENCHMARK(Md5File)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Md5sumProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Decompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GzipProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChunkImport)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawPuts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  data();  // build the files before any timing
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints a ratio only when the reference has a time, so a reference left out by a filter prints
  // nothing; the times are real time per iteration as the reporter stored them.
  const auto ratio = [&reporter](const char* label, const char* ours, const char* reference) {
    const double base = reporter.seconds(reference);
    if (base > 0) std::printf("ratio %s: %.2f\n", label, reporter.seconds(ours) / base);
  };
  ratio("md5File / md5sum", "Md5File", "Md5sumProgram");
  ratio("decompress / gzip -dc", "Decompress", "GzipProgram");
  ratio("chunk import / raw puts", "ChunkImport", "RawPuts");
  benchmark::Shutdown();
  return 0;
}
