/*
 * Runs queued tasks one at a time and in order on a single worker thread, plus an optional
 * periodic tick. post and callAndWait add Requests under mutex_; serve takes them off, running
 * each without the lock, and when the queue is empty waits on wakeUp_ for a request, a stop or the
 * next tick. callAndWait blocks on finished_ until execute marks its Completion done and hands
 * back any exception. close refuses new requests; stop also lets serve run what is queued, then
 * return, and joins it.
 */
#include "platform/os/message_thread.h"

#include <pthread.h>

#include <cstdio>

namespace qxos {

MessageThreadClosed::MessageThreadClosed(const std::string& threadName)
    : std::runtime_error("message thread \"" + threadName + "\" is closed; the request was not run") {}

MessageThread::MessageThread(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { serve(); });
  threadId_ = thread_.get_id();
  // The kernel keeps at most 15 bytes of a thread name.
  pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
}

MessageThread::~MessageThread() { stop(); }

void MessageThread::post(Task task) { enqueue({std::move(task), nullptr}); }

void MessageThread::callAndWait(Task task) {
  // On its own thread the task runs at once, since waiting would block the only thread that could
  // run it.
  if (isOwnThread()) {
    task();
    return;
  }
  Completion completion;
  enqueue({std::move(task), &completion});
  // done is set under this same mutex, so a completion before this wait is not missed.
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return completion.done; });
  if (completion.error) std::rethrow_exception(completion.error);
}

void MessageThread::enqueue(Request request) {
  {
    std::lock_guard lock(mutex_);
    // A closed thread refuses requests, so callAndWait never waits for a task that will not run.
    if (closed_) throw MessageThreadClosed(name_);
    queue_.push_back(std::move(request));
  }
  wakeUp_.notify_one();
}

void MessageThread::setTick(Task handler, std::chrono::milliseconds period) {
  {
    std::lock_guard lock(mutex_);
    // An empty handler or a period of zero or less turns the tick off; nextTick_ counts the new
    // period from now.
    const bool on = handler && period.count() > 0;
    tickHandler_ = on ? std::move(handler) : Task{};
    tickPeriod_ = on ? Clock::duration(period) : Clock::duration{};
    nextTick_ = Clock::now() + tickPeriod_;
  }
  wakeUp_.notify_one();
}

void MessageThread::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool MessageThread::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void MessageThread::stop() {
  // Joining its own thread would never return.
  if (isOwnThread()) throw std::logic_error("message thread \"" + name_ + "\" cannot stop itself");
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    stopping_ = true;
  }
  wakeUp_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool MessageThread::tickDue(Clock::time_point now) const { return tickHandler_ && !stopping_ && now >= nextTick_; }

void MessageThread::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Requests come first: a due tick runs only once the queue is empty.
    if (!queue_.empty()) {
      Request request = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      execute(request);
      lock.lock();
    } else if (stopping_) {
      return;
    } else if (!tickDue(Clock::now())) {
      if (tickHandler_)
        wakeUp_.wait_until(lock, nextTick_);
      else
        wakeUp_.wait(lock);
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (tickDue(now)) {
      // The next tick counts from now, not from the missed due time, so a slow handler causes no
      // burst of ticks.
      nextTick_ = now + tickPeriod_;
      Task handler = tickHandler_;  // the handler may replace the tick
      lock.unlock();
      try {
        handler();
      } catch (...) {
        reportUnhandled("the tick");
      }
      lock.lock();
    }
  }
}

void MessageThread::execute(Request& request) {
  std::exception_ptr error;
  try {
    request.task();
  } catch (...) {
    error = std::current_exception();
  }
  request.task = nullptr;  // release what the task holds before the caller goes on
  if (!request.completion) {
    if (error) {
      try {
        std::rethrow_exception(error);
      } catch (...) {
        reportUnhandled("a posted task");
      }
    }
    return;
  }
  {
    // The caller takes the failure over whole: the exception ends on its
    // thread, after it has read it, never on this one while it reads.
    std::lock_guard lock(mutex_);
    request.completion->error = std::move(error);
    request.completion->done = true;
  }
  // notify_all, since several callers may wait on finished_, each for its own completion.
  finished_.notify_all();
}

void MessageThread::reportUnhandled(const char* what) const {
  // Called inside a catch handler: name the exception when it is a standard one.
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "message thread \"%s\": %s failed: %s\n", name_.c_str(), what, e.what());
  } catch (...) {
    std::fprintf(stderr, "message thread \"%s\": %s failed with an unknown exception\n", name_.c_str(), what);
  }
}

}  // namespace qxos
