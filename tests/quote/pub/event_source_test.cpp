/*
 * Tests EventSource, which passes start, progress and end notifications to its
 * InternalEventHandler listeners and to child sources, and gathers a stop request back from them.
 * The Recorder listener logs each notification into a shared journal, so the order across parent,
 * child and listeners can be compared, and it answers with a fixed stop request. Listeners attach
 * through their constructor's source argument or through addListener, and they leave when
 * destroyed. The base handler with no overrides prints progress to stdout.
 */
#include "quote/pub/EventSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using VKN::Event::EventSource;
using VKN::Event::InternalEventHandler;

namespace {

// Turns a small integer into a distinct non-null pointer, used only as an opaque stop-request
// token.
void* request(int n) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(n)); }

// Writes what it receives into a shared journal and answers a fixed stop
// request.
class Recorder : public InternalEventHandler {
 public:
  Recorder(std::string name, std::vector<std::string>* journal, EventSource* source = nullptr, void* stop = nullptr)
      : InternalEventHandler(source), name_(std::move(name)), journal_(journal) {
    // This is the value the listener reports back to the source; nullptr means the listener does
    // not ask to stop.
    setStopRequest(stop);
  }
  void onStart(const GUID*, const char* text) override { note("start", text); }
  void onEnd(const GUID*, const char* text) override { note("end", text); }
  void onProgress(const GUID* id, std::uint32_t done, std::uint32_t total, const char* text) override {
    // Kept so a test can check which id the source passes to its listeners.
    lastId = id;
    note("progress " + std::to_string(done) + "/" + std::to_string(total), text);
  }
  const GUID* lastId = nullptr;

 private:
  void note(const std::string& what, const char* text) { journal_->push_back(name_ + " " + what + " " + text); }
  std::string name_;
  std::vector<std::string>* journal_;
};

}  // namespace

TEST(EventSource, LastNonNullStopRequestOfTheListenersWins) {
  struct Case {
    const char* name;
    void* first;
    void* second;
    void* expected;
  };
  // The source keeps the last non-null answer in listener registration order, so when both
  // listeners ask, b's token wins.
  const Case cases[] = {
      {"first stops, second null", request(1), nullptr, request(1)},
      {"first null, second stops", nullptr, request(2), request(2)},
      {"both stop", request(1), request(2), request(2)},
      {"nobody stops", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> journal;
    EventSource source;
    Recorder first("a", &journal, &source, c.first);
    Recorder second("b", &journal, &source, c.second);
    source.fireProgress(1, 2, "x");
    EXPECT_EQ(source.getStopRequest(), c.expected);
    // Listeners receive a pointer to the source's own id.
    EXPECT_EQ(first.lastId, &source.id());
    // A new start resets the gathered stop request to nullptr.
    source.fireStart("again");
    EXPECT_EQ(source.getStopRequest(), nullptr);
  }
}

TEST(EventSource, ChildrenAreNotifiedAndTakeTheParentsStopRequest) {
  std::vector<std::string> journal;
  EventSource parent;
  EventSource child;
  parent.addChild(&child);
  // A null child is accepted and has no effect on the notifications.
  parent.addChild(nullptr);
  Recorder parentListener("parent", &journal, &parent, request(7));
  Recorder childListener("child", &journal, &child, request(9));

  parent.fireStart("s");
  parent.fireProgress(3, 4, "p");
  // The parent's gathered request is handed to the child and replaces the child listener's own
  // token 9.
  EXPECT_EQ(child.getStopRequest(), request(7));
  parentListener.setStopRequest(nullptr);
  parent.fireProgress(4, 4, "p");
  // The replacement holds even when the parent's value is null: the child reports nullptr, not 9.
  EXPECT_EQ(child.getStopRequest(), nullptr);
  EXPECT_EQ(parent.fireEnd("e"), 1);

  // Start and end reach the child before the parent's listeners, while progress reaches the
  // parent's listeners first and then the child.
  const std::vector<std::string> expected = {"child start s",        "parent start s",        "parent progress 3/4 p",
                                             "child progress 3/4 p", "parent progress 4/4 p", "child progress 4/4 p",
                                             "child end e",          "parent end e"};
  EXPECT_EQ(journal, expected);

  parent.removeChild(&child);
  journal.clear();
  parent.fireStart("alone");
  EXPECT_EQ(journal, std::vector<std::string>{"parent start alone"});
}

TEST(EventSource, ListenerRegistrationFollowsItsLifetime) {
  std::vector<std::string> journal;
  auto source = std::make_unique<EventSource>();
  Recorder twice("twice", &journal);
  source->addListener(&twice);
  // Adding the same listener twice counts twice, and a null listener is not counted. A single
  // removeListener then drops both entries.
  source->addListener(&twice);
  source->addListener(nullptr);
  EXPECT_EQ(source->listenerCount(), 2);
  source->removeListener(&twice);
  EXPECT_EQ(source->listenerCount(), 0);

  {
    // Constructing with a source registers the listener, and leaving the scope unregisters it.
    Recorder scoped("scoped", &journal, source.get());
    EXPECT_EQ(source->listenerCount(), 1);
  }
  EXPECT_EQ(source->listenerCount(), 0);

  // A listener that outlives its source leaves without touching it.
  auto survivor = std::make_unique<Recorder>("survivor", &journal, source.get());
  source.reset();
  survivor.reset();
}

TEST(EventSource, DefaultListenerPrintsStartProgressAndEnd) {
  struct Case {
    std::uint32_t done;
    std::uint32_t total;
    const char* expected;
  };
  const Case cases[] = {
      {1, 2, "[|]50.00%,x\r"},
      {2, 3, "[/]66.67%,x\r"},
      {7, 7, "[-]100.00%,x\r"},
      {4, 0, "[\\]0.00%,x\r"},  // imports and exports report no total
  };
  EventSource source;
  InternalEventHandler printer(&source);
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    source.fireProgress(c.done, c.total, "x");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
  }
  testing::internal::CaptureStdout();
  source.fireStart("导入");
  source.fireEnd("导入");
  // Start and end print their text on lines of their own, passing UTF-8 text through unchanged.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "start:导入\nend:导入\n");
  EXPECT_EQ(source.getStopRequest(), nullptr);
}
