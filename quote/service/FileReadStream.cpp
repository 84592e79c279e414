/*
 * Keeps a window of asynchronous readFile calls ahead of the taker. issue appends a slot per read
 * and launches the call, record files each reply into the slot of its sequence number, and take
 * waits on the front slot, pops it and refills. One mutex guards all state, and a failed reply or
 * abandon stops further issuing.
 */
#include "quote/service/FileReadStream.h"

#include <utility>

namespace VKN::Client {

std::shared_ptr<FileReadStream> FileReadStream::start(std::shared_ptr<FileSystem2::SuperFTPServicePrx> service,
                                                      std::string remotePath, std::int64_t size,
                                                      std::int32_t pieceLength, std::int64_t offset) {
  // The stream must be owned by a shared_ptr before issue runs, because replies reach it through
  // weak_from_this; otherwise that reference is empty and every reply is dropped.
  auto stream = std::make_shared<FileReadStream>(std::move(service), std::move(remotePath), size, pieceLength, offset);
  std::unique_lock lock(stream->mutex_);
  stream->issue(lock);
  return stream;
}

FileReadStream::FileReadStream(std::shared_ptr<FileSystem2::SuperFTPServicePrx> service, std::string remotePath,
                               std::int64_t size, std::int32_t pieceLength, std::int64_t offset)
    : service_(std::move(service)),
      remotePath_(std::move(remotePath)),
      size_(size),
      pieceLength_(pieceLength),
      nextOffset_(offset) {}

void FileReadStream::issue(std::unique_lock<std::mutex>& lock) {
  while (!stopped_ && nextOffset_ < size_ && inFlight_ < kReadsInFlight && buffered_ < kMaxBufferedBytes) {
    // Slots hold the sequences taken_ to taken_ + size - 1, so with 3 pieces taken and 2 pending
    // this read is number 5.
    const std::uint64_t sequence = taken_ + slots_.size();
    Slot& slot = slots_.emplace_back();
    slot.piece.offset = nextOffset_;
    slot.piece.requested = pieceLength_;
    nextOffset_ += pieceLength_;
    if (inFlight_++ == 0) busySince_ = std::chrono::steady_clock::now();
    const auto offset = static_cast<std::int32_t>(slot.piece.offset);
    const std::int32_t length = slot.piece.requested;
    const std::weak_ptr<FileReadStream> self = weak_from_this();
    auto reply = [self, sequence](std::int32_t count, Ice::ByteSeq data, std::exception_ptr failure) {
      const auto stream = self.lock();
      if (!stream) return;
      std::unique_lock replyLock(stream->mutex_);
      stream->record(sequence, count, std::move(data), std::move(failure));
      stream->issue(replyLock);
    };
    // Released during the call so that a reply, on whatever thread it arrives, can take the mutex.
    lock.unlock();
    try {
      service_->readFileAsync(
          remotePath_, 0, offset, length,
          [reply](std::int32_t count, Ice::ByteSeq data) { reply(count, std::move(data), nullptr); },
          [reply](std::exception_ptr failure) { reply(0, {}, std::move(failure)); });
      lock.lock();
    } catch (...) {
      lock.lock();
      // A call that throws at once becomes a failed piece, which balances inFlight_ and stops
      // further reads.
      record(sequence, 0, {}, std::current_exception());
    }
  }
}

void FileReadStream::record(std::uint64_t sequence, std::int32_t count, Ice::ByteSeq data, std::exception_ptr failure) {
  if (--inFlight_ == 0) busy_ += std::chrono::steady_clock::now() - busySince_;
  // Abandon with taken_ at 3 and five slots sets taken_ to 8, so a late reply numbered 5 falls
  // below it and is discarded.
  if (sequence < taken_ || sequence - taken_ >= slots_.size()) return;  // dropped by abandon
  Slot& slot = slots_[sequence - taken_];
  slot.piece.count = count;
  slot.piece.data = std::move(data);
  slot.piece.failure = std::move(failure);
  slot.arrived = true;
  buffered_ += slot.piece.data.size();
  if (slot.piece.failure) stopped_ = true;
  arrived_.notify_all();
}

bool FileReadStream::take(Piece& piece) {
  std::unique_lock lock(mutex_);
  if (slots_.empty()) issue(lock);
  if (slots_.empty()) return false;
  // Waits on the oldest slot only, so pieces come out in file order even when later replies land
  // first.
  arrived_.wait(lock, [&] { return slots_.front().arrived; });
  piece = std::move(slots_.front().piece);
  slots_.pop_front();
  ++taken_;
  buffered_ -= piece.data.size();
  issue(lock);
  return true;
}

void FileReadStream::abandon() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  taken_ += slots_.size();
  slots_.clear();
  buffered_ = 0;
}

double FileReadStream::busyMilliseconds() const {
  std::lock_guard lock(mutex_);
  auto busy = busy_;
  if (inFlight_ > 0) busy += std::chrono::steady_clock::now() - busySince_;
  return std::chrono::duration<double, std::milli>(busy).count();
}

}  // namespace VKN::Client
