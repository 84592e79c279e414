#pragma once
// A thread that serves requests one at a time, in arrival order.
//
// Work that must stay on one thread (opening and closing store handles, for
// example) is handed to a MessageThread: `call` runs a function there and
// waits for it, `post` queues one without waiting. A periodic tick, when
// set, runs between requests, never during one. After `close` new requests
// fail at once with MessageThreadClosed; requests accepted before still run.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace qxos {

class MessageThreadClosed : public std::runtime_error {
 public:
  explicit MessageThreadClosed(const std::string& threadName);
};

class MessageThread {
 public:
  using Task = std::function<void()>;

  // Starts the thread; `name` shows in debuggers (first 15 bytes) and in
  // error messages.
  explicit MessageThread(std::string name);
  // Stops and joins. Must not run on the thread itself.
  ~MessageThread();

  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  // Runs `f` on the thread and returns its result; an exception thrown by
  // `f` is thrown here. On the thread itself `f` runs at once (no
  // deadlock). Throws MessageThreadClosed when closed (not on the thread
  // itself, which may still be working off accepted requests).
  template <class F>
  std::invoke_result_t<F&> call(F&& f);

  // Queues `task` and returns. An exception it throws is reported on
  // standard error. Throws MessageThreadClosed when closed.
  void post(Task task);

  // Runs `handler` every `period` between requests, the first time one
  // period from now; replaces an earlier tick. A period of zero or less
  // stops the tick. An exception from the handler is reported on
  // standard error. May be called from any thread, the own included.
  void setTick(Task handler, std::chrono::milliseconds period);
  void stopTick() { setTick({}, std::chrono::milliseconds(0)); }

  // Refuses new requests from now on.
  void close();
  // Closes, lets the accepted requests finish, ends the thread and joins
  // it. Throws std::logic_error when called on the thread itself.
  void stop();

  bool isClosed() const;
  bool isOwnThread() const { return std::this_thread::get_id() == threadId_; }
  const std::string& name() const { return name_; }

 private:
  struct Completion {
    std::exception_ptr error;
    bool done = false;
  };
  struct Request {
    Task task;
    Completion* completion;  // null for a posted task
  };
  using Clock = std::chrono::steady_clock;

  void callAndWait(Task task);
  void enqueue(Request request);
  void serve();
  void execute(Request& request);
  bool tickDue(Clock::time_point now) const;
  void reportUnhandled(const char* what) const;

  const std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable wakeUp_;    // a request, a stop or a tick change
  std::condition_variable finished_;  // a synchronous request completed
  std::deque<Request> queue_;
  bool closed_ = false;
  bool stopping_ = false;
  Task tickHandler_;
  Clock::duration tickPeriod_{};
  Clock::time_point nextTick_{};
  std::thread thread_;
  std::thread::id threadId_;
};

template <class F>
std::invoke_result_t<F&> MessageThread::call(F&& f) {
  using Result = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<Result>, "return a value or a pointer");
  if constexpr (std::is_void_v<Result>) {
    callAndWait([&f] { f(); });
  } else {
    std::optional<Result> result;
    callAndWait([&f, &result] { result.emplace(f()); });
    return std::move(*result);
  }
}

}  // namespace qxos
