/*
 * Tests Handle, a reference-counting pointer to objects that derive from CUnknown and expose their
 * count through referenceCount. Tracked counts its own deletions and can hold a child handle or
 * watch a handle, so a test can see when a deletion happens and what the watched handle held at
 * that moment. The cases check that each object is deleted exactly once at its last release,
 * including under self-assignment, chained ownership and concurrent copying, and that an empty
 * handle throws on dereference.
 */
#include "quote/pub/Handle.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using VKN::Util::CUnknown;
using VKN::Util::CVKNException;
using VKN::Util::Handle;

namespace {

// Counts its deletions; optionally holds another object, and records what a
// watched handle held at the moment of its deletion.
struct Tracked : CUnknown<Tracked> {
  explicit Tracked(int* deletions) : deletions(deletions) {}
  ~Tracked() override {
    ++*deletions;
    // Records what the watched handle points to while this destructor runs, which reveals the
    // order of steps inside assignment.
    if (watched) *seenAtDeletion = watched->get();
  }
  int* deletions;
  Handle<Tracked> child;
  const Handle<Tracked>* watched = nullptr;
  Tracked** seenAtDeletion = nullptr;
};

}  // namespace

TEST(Handle, CopiesAndReleasesDeleteOnceAtTheLastRelease) {
  int deletions = 0;
  auto* object = new Tracked(&deletions);
  Handle<Tracked> first(object);
  Handle<Tracked> second(first);
  Handle<Tracked> third;
  third = second;
  // Copy construction and copy assignment each add one reference.
  EXPECT_EQ(object->referenceCount(), 3);
  first.reset();
  second.reset();
  EXPECT_EQ(deletions, 0);
  third.reset();
  EXPECT_EQ(deletions, 1);
  // A reset handle converts to false.
  EXPECT_FALSE(third);
}

TEST(Handle, SelfAssignmentKeepsTheCount) {
  int deletions = 0;
  Handle<Tracked> handle(new Tracked(&deletions));
  Handle<Tracked>& alias = handle;
  handle = alias;
  // Assigning the raw pointer the handle already holds must not let the count reach zero in
  // between and delete the object.
  handle = handle.get();
  EXPECT_EQ(handle->referenceCount(), 1);
  EXPECT_EQ(deletions, 0);
}

TEST(Handle, OldObjectIsDeletedAfterTheNewOneIsStored) {
  int deletions = 0;
  Tracked* seen = nullptr;
  Handle<Tracked> handle(new Tracked(&deletions));
  handle->watched = &handle;
  handle->seenAtDeletion = &seen;
  auto* replacement = new Tracked(&deletions);
  handle = replacement;
  EXPECT_EQ(deletions, 1);
  // The handle already pointed at the replacement when the old object's destructor ran.
  EXPECT_EQ(seen, replacement);
}

TEST(Handle, AssigningAnObjectHeldOnlyByTheOldOneIsSafe) {
  // The handle holds the last reference to the parent, which holds the only
  // reference to the child: taking the child before releasing the parent
  // keeps it alive.
  int deletions = 0;
  Handle<Tracked> handle(new Tracked(&deletions));
  handle->child = new Tracked(&deletions);
  // The parent dies (one deletion) and the handle becomes the child's only holder.
  handle = handle->child;
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(handle->referenceCount(), 1);
}

TEST(Handle, EmptyDereferenceRaisesWithTheHeaderLocation) {
  Handle<Tracked> empty;
  EXPECT_EQ(empty.get(), nullptr);
  try {
    empty->referenceCount();
    FAIL() << "no exception";
  } catch (const CVKNException& e) {
    EXPECT_TRUE(e.file().ends_with("quote/pub/Handle.h")) << e.file();
    EXPECT_GT(e.line(), 0);
    // The exception carries only the file and line; its message is empty.
    EXPECT_STREQ(e.what(), "");
  }
  EXPECT_THROW(*empty, CVKNException);
}

TEST(Handle, CopyOutAndExchange) {
  int deletions = 0;
  auto* a = new Tracked(&deletions);
  auto* b = new Tracked(&deletions);
  Handle<Tracked> handle(a);
  Handle<Tracked> out;
  handle.copyTo(out);
  EXPECT_EQ(out.get(), a);
  EXPECT_EQ(a->referenceCount(), 2);

  // exchange returns the previous object in a handle, so a's count stays at 2 (out and previous)
  // and nothing is deleted.
  Handle<Tracked> previous = handle.exchange(b);
  EXPECT_EQ(previous.get(), a);
  EXPECT_EQ(handle.get(), b);
  EXPECT_EQ(b->referenceCount(), 1);
  EXPECT_EQ(a->referenceCount(), 2);
  EXPECT_EQ(deletions, 0);
}

TEST(Handle, ConcurrentCopiesDeleteExactlyOnce) {
  int deletions = 0;
  Handle<Tracked> shared(new Tracked(&deletions));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread owns a copy captured at creation, so shared.reset below cannot drop the count to
    // zero while the threads run. Whichever copy goes last performs the single deletion.
    threads.emplace_back([copy = shared] {
      for (int i = 0; i < 20000; ++i) {
        Handle<Tracked> a(copy);
        Handle<Tracked> b;
        b = a;
        a.reset();
      }
    });
  }
  shared.reset();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(deletions, 1);
}

namespace {

// A counted class with an operation of its own named like the count's.
struct OwnRelease : CUnknown<OwnRelease> {
  explicit OwnRelease(int* deletions) : deletions(deletions) {}
  ~OwnRelease() override { ++*deletions; }
  // Has the same name as the count operation; Handle must count through the base, so this member
  // is never called.
  int release() { return ++ownReleases; }
  int* deletions;
  int ownReleases = 0;
};

}  // namespace

TEST(Handle, CountsThroughTheBaseEvenWhenTheClassHasItsOwnRelease) {
  int deletions = 0;
  auto* object = new OwnRelease(&deletions);
  Handle<OwnRelease> first(object);
  { Handle<OwnRelease> second(first); }
  EXPECT_EQ(object->ownReleases, 0);
  EXPECT_EQ(object->referenceCount(), 1);
  first.reset();
  EXPECT_EQ(deletions, 1);
}
