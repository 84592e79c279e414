/*
 * Tests named shared memory, named mutexes and published objects, all keyed by processScopedName,
 * which appends the process id to a base name. CInternalSharedMemory opens or creates a section.
 * The first creator's contents stay, later openers see existed() as true, and the section
 * disappears once no handle holds it. CSharedInt and CSharedString read typed values from a
 * section, CNamedMutexLock holds a recursive named mutex for its scope, and CPublishedObject makes
 * one object per mapping name that all holders share until the last one goes. Some tests reach the
 * qxcom platform layer directly to check what the wrappers created.
 */
#include "quote/pub/NamedObjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/com/named_objects.h"

using VKN::Util::CInternalSharedMemory;
using VKN::Util::CNamedMutexLock;
using VKN::Util::CPublishedObject;
using VKN::Util::CSharedInt;
using VKN::Util::CSharedString;
using VKN::Util::Handle;
using VKN::Util::processScopedName;
using VKN::Util::sharedMemoryExists;

namespace {

// Every test uses its own names: the registry is shared by the whole process.
std::string uniqueName(const char* base) {
  // The counter is atomic so that threads may call this, and the suffix keeps repeated bases apart
  // within one run.
  static std::atomic<int> next{0};
  return std::string(base) + "-" + std::to_string(next++);
}

}  // namespace

TEST(NamedObjects, NamesCarryTheProcessId) {
  // The process id is appended as 16 zero-padded decimal digits, so 1234 becomes twelve zeros
  // followed by 1234.
  EXPECT_EQ(processScopedName("EAD1A166-E2E5-4c93-8F1E-5D34DFC895DF", 1234),
            "EAD1A166-E2E5-4c93-8F1E-5D34DFC895DF0000000000001234");
  // Without a pid argument, the current process id is used.
  EXPECT_EQ(processScopedName("x"), processScopedName("x", static_cast<std::uint32_t>(getpid())));

  // A backslash in a mapping name is stored as "/".
  const std::string name = uniqueName("a\\b");
  const std::int32_t value = 5;
  Handle<CInternalSharedMemory> memory(new CInternalSharedMemory(name, 4, &value));
  std::string stored = processScopedName(name);
  // Looking up the converted name shows the section is stored there, and looking up the raw name
  // shows nothing is stored under it.
  std::replace(stored.begin(), stored.end(), '\\', '/');
  EXPECT_TRUE(qxcom::openNamedSection(stored).has_value());
  EXPECT_FALSE(qxcom::openNamedSection(processScopedName(name)).has_value());
}

TEST(NamedObjects, MutexLockIsRecursiveAndExcludesOtherThreads) {
  const std::string name = uniqueName("{3F6141C6-F008-4b10-944D-679E86BDA118}");
  // The raw platform mutex, found under the "Mutex:" prefix and the process-scoped name, lets
  // another thread probe whether the lock is held.
  auto raw = qxcom::openNamedMutex("Mutex:" + processScopedName(name));
  const auto otherThreadCanLock = [&] {
    bool locked = false;
    // try_lock runs on a new thread, because on a recursive mutex the holder's own thread would
    // succeed.
    std::thread([&] {
      locked = raw->try_lock();
      if (locked) raw->unlock();
    }).join();
    return locked;
  };
  {
    CNamedMutexLock outer(name);
    CNamedMutexLock inner(name);  // the same thread takes it again
    EXPECT_FALSE(otherThreadCanLock());
  }
  // With both scoped locks released, the mutex is free again.
  EXPECT_TRUE(otherThreadCanLock());
}

TEST(NamedObjects, SectionWithoutContentsForAnUnknownNameStaysEmpty) {
  const std::string name = uniqueName("39F075CF-5510-47d2-B5F3-FC1AFF3D0C85");
  // Size 4 with null contents for an unknown name creates nothing: there is no address, the size
  // is 0 and no section exists afterwards.
  Handle<CInternalSharedMemory> memory(new CInternalSharedMemory(name, 4, nullptr));
  EXPECT_FALSE(memory->existed());
  EXPECT_EQ(memory->getAddress(), nullptr);
  EXPECT_EQ(memory->size(), 0);
  EXPECT_EQ(memory->getText(), "");
  EXPECT_FALSE(sharedMemoryExists(name));
}

TEST(NamedObjects, FirstCreatorsContentsWin) {
  const std::string intName = uniqueName("7ED6707B-FFFD-4937-BBF4-71F54410B487");
  Handle<CSharedInt> first(new CSharedInt(intName, 1));
  // Under the same name with a different initial value, the second opener reads the first opener's
  // 1.
  Handle<CSharedInt> second(new CSharedInt(intName, 2));
  EXPECT_EQ(first->get(), 1);
  EXPECT_EQ(second->get(), 1);
  EXPECT_FALSE(first->existed());
  EXPECT_TRUE(second->existed());
  EXPECT_TRUE(sharedMemoryExists(intName));

  // A later, longer text reads the first creator's text, never past its section.
  const std::string textName = uniqueName("66e5c010-4d7e-4fa8-87ec-a4a48601627a");
  Handle<CSharedString> shortText(new CSharedString(textName, "log/"));
  Handle<CSharedString> longText(new CSharedString(textName, std::string(300, 'L')));
  EXPECT_EQ(longText->get(), "log/");
  EXPECT_TRUE(longText->existed());

  // A section whose creator wrote no terminating NUL is read up to its end.
  const std::string pathName = uniqueName("3814BFAF-5DF2-457a-824C-109D87FB9485");
  const char full[4] = {'a', 'b', 'c', 'd'};
  Handle<CInternalSharedMemory> unterminated(new CInternalSharedMemory(pathName, 4, full));
  // The reader's own text "ignored" is never written, because the section already exists.
  Handle<CSharedString> reader(new CSharedString(pathName, "ignored"));
  EXPECT_EQ(reader->get(), "abcd");
}

TEST(NamedObjects, SectionLivesWhileItIsHeld) {
  const std::string name = uniqueName("A7FBC86E-05F2-5d2e-3BF8-0E9EE5A10F0D");
  {
    Handle<CSharedInt> value(new CSharedInt(name, 1));
    // Size 0 with null contents opens an existing section and reports its real size, which is 4
    // for an int.
    Handle<CInternalSharedMemory> opened(new CInternalSharedMemory(name, 0, nullptr));
    EXPECT_TRUE(opened->existed());
    EXPECT_EQ(opened->size(), 4);
  }
  // Once both handles are released the section is gone, so a new CSharedInt creates a fresh one
  // holding its own value.
  EXPECT_FALSE(sharedMemoryExists(name));
  Handle<CSharedInt> fresh(new CSharedInt(name, 2));
  EXPECT_EQ(fresh->get(), 2);
  EXPECT_FALSE(fresh->existed());
}

TEST(NamedObjects, WriteTakesExactlyTheSectionsSize) {
  const std::string name = uniqueName("{19190244-492D-48d5-B91C-44CB8EB2C44C}");
  const char initial[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Handle<CInternalSharedMemory> writer(new CInternalSharedMemory(name, 8, initial));
  Handle<CInternalSharedMemory> reader(new CInternalSharedMemory(name, 0, nullptr));
  const char replacement[8] = {9, 9, 9, 9, 9, 9, 9, 9};

  // A write must equal the section's size exactly. Writes of 7 and 9 bytes both throw, as does a
  // null source, and none of them changes what the other handle sees.
  EXPECT_THROW(writer->write(replacement, 7), VKN::Util::CSharedMemoryOverflowException);
  EXPECT_THROW(writer->write(replacement, 9), VKN::Util::CSharedMemoryOverflowException);
  EXPECT_THROW(writer->write(nullptr, 8), VKN::Util::CArgumentNullException);
  EXPECT_EQ(std::memcmp(reader->getAddress(), initial, 8), 0);

  writer->write(replacement, 8);
  EXPECT_EQ(std::memcmp(reader->getAddress(), replacement, 8), 0);
}

namespace {

struct Factory : VKN::Util::CUnknown<Factory> {
  explicit Factory(std::atomic<int>* live) : live(live) {
    // A nonzero result from fetch_add means a second instance exists at the same time, so the
    // object is not shared.
    EXPECT_EQ(live->fetch_add(1), 0) << "a second object was published";
  }
  ~Factory() override { live->fetch_sub(1); }
  std::atomic<int>* live;
};

}  // namespace

TEST(NamedObjects, PublishedObjectIsSharedUntilItsLastHolderLeaves) {
  const std::string lockName = uniqueName("0D33B7CF-8B25-46bd-9A23-069D776A503E");
  const std::string mapping = uniqueName("{DC1E43EB-04CF-4bec-8524-666D846BE5B5}");
  std::atomic<int> live{0};
  int made = 0;
  const auto make = [&] {
    ++made;
    return new Factory(&live);
  };

  Factory* firstObject = nullptr;
  {
    // The second holder finds the published object and does not call make.
    CPublishedObject<Factory> first(lockName, mapping, make);
    CPublishedObject<Factory> second(lockName, mapping, make);
    firstObject = first.handle().get();
    EXPECT_EQ(second.handle().get(), firstObject);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(sharedMemoryExists(mapping));
  }
  // Leaving the scope drops both holders, which deletes the object and removes the mapping, so the
  // next holder makes a new one.
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(sharedMemoryExists(mapping));

  CPublishedObject<Factory> again(lockName, mapping, make);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(live, 1);
}

TEST(NamedObjects, PublishedObjectSurvivesConcurrentHoldersComingAndGoing) {
  const std::string lockName = uniqueName("{B9432849-CB1B-499f-A2E7-5C3E177BAF23}");
  const std::string mapping = uniqueName("{19190244-492D-48d5-B91C-44CB8EB2C44C}");
  std::atomic<int> live{0};
  const auto make = [&] { return new Factory(&live); };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        // Holders come and go on four threads, and while each holder exists exactly one object is
        // live.
        CPublishedObject<Factory> holder(lockName, mapping, make);
        EXPECT_EQ(live.load(), 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(live, 0);
}

TEST(NamedObjects, FixedTextSettingsFitTheirSection) {
  const std::string name = uniqueName("3814BFAF-5DF2-457a-824C-109D87FB9485");
  // A 260-byte section holds at most 259 characters plus a terminating NUL, so 260 characters are
  // rejected and no section is left behind.
  EXPECT_THROW(VKN::Util::publishFixedText(name, 260, std::string(260, 'p')), VKN::Util::CArgumentException);
  EXPECT_FALSE(sharedMemoryExists(name));

  const std::string longest(259, 'p');
  Handle<CInternalSharedMemory> published = VKN::Util::publishFixedText(name, 260, longest);
  EXPECT_EQ(published->size(), 260);
  EXPECT_EQ(published->getText(), longest);
  EXPECT_FALSE(published->existed());

  // A later publish does not overwrite: it returns the existing section with the first text.
  Handle<CInternalSharedMemory> late = VKN::Util::publishFixedText(name, 260, "/other/env");
  EXPECT_TRUE(late->existed());
  EXPECT_EQ(late->getText(), longest);
}

TEST(NamedObjects, SharedCounterChangesAtomically) {
  const std::string name = uniqueName("EAD1A166-E2E5-4c93-8F1E-5D34DFC895DF");
  Handle<CSharedInt> holder(new CSharedInt(name, 0));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&name] {
      Handle<CSharedInt> counter(new CSharedInt(name, 0));  // each finds the same section
      for (int i = 0; i < 10000; ++i) {
        // Each iteration nets +1, so the four threads reach 40000 only if every add is atomic.
        counter->add(2);
        counter->add(-1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(holder->get(), 40000);

  const std::string tiny = uniqueName("tiny");
  const char one = 1;
  Handle<CInternalSharedMemory> section(new CInternalSharedMemory(tiny, 1, &one));
  // A CSharedInt on a 1-byte section opens it but cannot read or add four bytes.
  Handle<CSharedInt> tooShort(new CSharedInt(tiny, 5));
  EXPECT_THROW(tooShort->get(), VKN::Util::CSharedMemoryOverflowException);
  EXPECT_THROW(tooShort->add(1), VKN::Util::CSharedMemoryOverflowException);
}
