// The pieces of one remote file read ahead with several readFile calls in
// flight (asynchronous calls), for the file client to take in file order.
//
// Replies arrive on the run time's threads and are only kept here; nothing
// else (no event, no file) is touched there. Reads are issued while fewer
// than kReadsInFlight are on their way and fewer than kMaxBufferedBytes wait
// to be taken; after a reply that failed none is issued any more. The
// stream lives as long as its taker or a reply on its way needs it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quote/service/FS2.h"

namespace VKN::Client {

class FileReadStream : public std::enable_shared_from_this<FileReadStream> {
 public:
  static constexpr int kReadsInFlight = 16;
  static constexpr std::size_t kMaxBufferedBytes = std::size_t{4} << 20;

  struct Piece {
    std::int64_t offset = 0;
    std::int32_t requested = 0;  // the length asked for (the piece length)
    std::int32_t count = 0;      // the service's answer
    Ice::ByteSeq data;
    std::exception_ptr failure;  // what the call raised, if it did
  };

  // Reads `remotePath` from `offset` on in pieces of `pieceLength` bytes
  // (the service answers fewer for the last one) until `size`.
  static std::shared_ptr<FileReadStream> start(std::shared_ptr<FileSystem2::SuperFTPServicePrx> service,
                                               std::string remotePath, std::int64_t size, std::int32_t pieceLength,
                                               std::int64_t offset);

  FileReadStream(std::shared_ptr<FileSystem2::SuperFTPServicePrx> service, std::string remotePath, std::int64_t size,
                 std::int32_t pieceLength, std::int64_t offset);

  const std::string& remotePath() const { return remotePath_; }
  std::int64_t size() const { return size_; }
  std::int32_t pieceLength() const { return pieceLength_; }

  // Waits for the next piece in file order; false when every piece was taken.
  bool take(Piece& piece);
  // Issues no more reads; replies still on their way are dropped.
  void abandon();
  // Milliseconds during which at least one read was on its way.
  double busyMilliseconds() const;

 private:
  struct Slot {
    Piece piece;
    bool arrived = false;
  };

  // Issues the reads the limits allow (the lock is released around the calls).
  void issue(std::unique_lock<std::mutex>& lock);
  // A reply of the read numbered `sequence`; the lock is held.
  void record(std::uint64_t sequence, std::int32_t count, Ice::ByteSeq data, std::exception_ptr failure);

  const std::shared_ptr<FileSystem2::SuperFTPServicePrx> service_;
  const std::string remotePath_;
  const std::int64_t size_;
  const std::int32_t pieceLength_;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Slot> slots_;   // issued and not yet taken, in file order
  std::uint64_t taken_ = 0;  // pieces taken before slots_.front()
  std::int64_t nextOffset_;  // of the next read to issue
  int inFlight_ = 0;
  std::size_t buffered_ = 0;  // bytes arrived and not taken
  bool stopped_ = false;      // abandoned, or a reply failed
  std::chrono::steady_clock::time_point busySince_;
  std::chrono::steady_clock::duration busy_{};
};

}  // namespace VKN::Client
