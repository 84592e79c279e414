/*
 * Tests the registry of named sections, mutexes and events. For a section, the first creator fixes
 * the size and contents; later creators and openers share the same byte buffer and lock. A name
 * lasts only while some holder keeps the shared bytes. Mutex names are case-sensitive and each
 * name gives one recursive mutex. An event keeps the kind and state its first opener gave it,
 * whatever a later opener passes.
 */
#include "platform/com/named_objects.h"
#include "tests/fakes/hang_guard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Views one int32_t as its four bytes, to serve as a section's initial contents.
std::span<const std::byte> bytesOf(const int32_t& value) {
  return std::as_bytes(std::span<const int32_t, 1>(&value, 1));
}

// memcpy reads the first four bytes whatever the buffer's alignment, and the section must hold at
// least four.
int32_t intIn(const qxcom::NamedSection& section) {
  int32_t value;
  std::memcpy(&value, section.bytes->data(), sizeof value);
  return value;
}

TEST(NamedSection, TheFirstCreatorWins) {
  const int32_t one = 1, two = 2;
  auto first = qxcom::createNamedSection("setting", 4, bytesOf(one));
  // The size 8 and the contents two are ignored, because the name already exists.
  auto second = qxcom::createNamedSection("setting", 8, bytesOf(two));
  EXPECT_FALSE(first.existed);
  EXPECT_TRUE(second.existed);
  EXPECT_EQ(first.bytes, second.bytes);
  EXPECT_EQ(second.bytes->size(), 4u) << "the size is the first creator's";
  EXPECT_EQ(intIn(second), 1);
  EXPECT_EQ(&first.lock(), &second.lock());
}

TEST(NamedSection, OpeningAnUnknownNameCreatesNothing) {
  EXPECT_FALSE(qxcom::openNamedSection("nobody published this"));
  // With no initial contents, the section is zero-filled to the requested two bytes.
  auto created = qxcom::createNamedSection("nobody published this", 2);
  EXPECT_FALSE(created.existed);
  EXPECT_EQ(*created.bytes, std::vector<std::byte>(2));
  auto opened = qxcom::openNamedSection("nobody published this");
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->existed);
  EXPECT_EQ(opened->bytes, created.bytes);
}

TEST(NamedSection, LivesAsLongAsSomebodyHoldsIt) {
  const int32_t seven = 7, eight = 8;
  std::shared_ptr<std::vector<std::byte>> kept;
  {
    auto section = qxcom::createNamedSection("counted", 4, bytesOf(seven));
    kept = section.bytes;  // holding the bytes alone keeps the name
  }
  auto again = qxcom::createNamedSection("counted", 4, bytesOf(eight));
  EXPECT_TRUE(again.existed);
  EXPECT_EQ(intIn(again), 7);

  kept.reset();
  // Dropping both the saved bytes and the section object releases the last holder, so the name
  // goes.
  again = {};
  EXPECT_FALSE(qxcom::openNamedSection("counted"));
  auto fresh = qxcom::createNamedSection("counted", 4, bytesOf(eight));
  EXPECT_FALSE(fresh.existed);
  EXPECT_EQ(intIn(fresh), 8);
}

TEST(NamedSection, InitialContentsLongerThanTheSectionAreCut) {
  const int32_t value = 0x01020304;
  // Only two of the value's four bytes are copied, and which two depends on byte order. That is
  // why the check compares against the value's own memory.
  auto section = qxcom::createNamedSection("short", 2, bytesOf(value));
  EXPECT_EQ(section.bytes->size(), 2u);
  EXPECT_EQ(std::memcmp(section.bytes->data(), &value, 2), 0);
}

TEST(NamedMutex, OneNameOneRecursiveMutex) {
  auto a = qxcom::openNamedMutex("Mutex:env");
  auto b = qxcom::openNamedMutex("Mutex:env");
  auto other = qxcom::openNamedMutex("Mutex:ENV");  // names are exact
  EXPECT_EQ(a, b);
  EXPECT_NE(a, other);

  std::lock_guard outer(*a);
  std::lock_guard inner(*b);  // the owner takes it again
  bool taken = true;
  // From another thread, try_lock fails while this thread owns the mutex twice.
  std::thread([&] { taken = a->try_lock(); }).join();
  EXPECT_FALSE(taken);
}

TEST(NamedEvent, AutoResetReleasesOneWaiterAndResets) {
  auto event = qxcom::openNamedEvent("ready", false, false);
  EXPECT_FALSE(event->wait(0));

  std::atomic<bool> woke{false};
  std::thread waiter([&] { woke = event->wait(qxtest::kHangGuardMs); });
  event->set();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_FALSE(event->wait(0)) << "the wait consumed the signal";

  // Another opener gets the same event with its own kind and state.
  auto same = qxcom::openNamedEvent("ready", true, true);
  EXPECT_EQ(same, event);
  // The second opener's true arguments neither set the event nor change its kind, so it stays
  // unsignalled.
  EXPECT_FALSE(same->wait(0));
}

TEST(NamedEvent, ManualResetStaysSetUntilReset) {
  auto event = qxcom::openNamedEvent("manual", true, true);
  EXPECT_TRUE(event->wait(0));
  EXPECT_TRUE(event->wait(0));
  event->reset();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event->wait(30));
  // On an unset event, wait(30) uses its full 30 ms timeout before returning false.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
