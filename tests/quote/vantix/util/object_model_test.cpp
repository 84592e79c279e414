// The library's object model: one reference count per object whichever
// interface holds it, destruction exactly once, and handles over interfaces.
#include <gtest/gtest.h>

#include "quote/vantix/util/BaseInterface.h"
#include "quote/vantix/util/InterfaceHandle.h"

namespace {

using VKN::Vantix::IUnknownImpl;
using VKN::Vantix::Util::InterfaceHandle;
namespace BaseInterface = VKN::Vantix::BaseInterface;

// Virtual inheritance gives Both a single shared IUnknown base, so AddRef and Release reach the
// same count through either interface.
struct IFirst : public virtual BaseInterface::IUnknown {
  virtual int first() = 0;
};
struct ISecond : public virtual BaseInterface::IUnknown {
  virtual int second() = 0;
};

// Counts how many times ~Both runs; each test resets it first.
int destroyed = 0;

class Both : public virtual IFirst, public virtual ISecond, public virtual IUnknownImpl<Both> {
 public:
  int first() override { return 1; }
  int second() override { return 2; }
  ~Both() override { ++destroyed; }
};

TEST(ObjectModelTest, ReleaseThroughAnyInterfaceDestroysOnce) {
  destroyed = 0;
  Both* object = new Both;
  IFirst* first = object;
  ISecond* second = object;
  // A new object starts at 0, and each AddRef returns the count after it, through either
  // interface.
  EXPECT_EQ(1, first->AddRef());
  EXPECT_EQ(2, second->AddRef());
  EXPECT_EQ(1, first->Release());
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(0, second->Release());
  EXPECT_EQ(1, destroyed);
}

TEST(ObjectModelTest, HandlesOfDifferentInterfacesShareTheCount) {
  destroyed = 0;
  {
    InterfaceHandle<IFirst> first = new Both;
    // dynamic_cast crosses to the sibling interface of the same object. The second handle adds a
    // reference, so resetting the first destroys nothing.
    InterfaceHandle<ISecond> second = dynamic_cast<ISecond*>(first.get());
    EXPECT_EQ(2, second->second());
    first.reset();
    EXPECT_EQ(0, destroyed);
  }
  EXPECT_EQ(1, destroyed);
}

TEST(ObjectModelTest, HandleAssignments) {
  destroyed = 0;
  InterfaceHandle<IFirst> held = new Both;
  // Assigning the held object keeps it; a setter hands the previous one back.
  held = held.get();
  // Assigning a handle its own pointer must not release the object first.
  EXPECT_EQ(0, destroyed);
  InterfaceHandle<IFirst> previous = held.exchange(held);
  EXPECT_EQ(previous.get(), held.get());
  EXPECT_EQ(0, destroyed);
  previous = new Both;
  held = previous;
  // held drops the first Both and shares the second, which previous still holds.
  EXPECT_EQ(1, destroyed);
  previous.reset();
  held.reset();
  EXPECT_EQ(2, destroyed);
}

TEST(ObjectModelTest, EmptyInterfaceHandleRaisesFromHandle) {
  InterfaceHandle<IFirst> empty;
  try {
    // Dereferencing an empty handle must throw; ADD_FAILURE marks the test failed if the call
    // returns instead.
    empty->first();
    ADD_FAILURE();
  } catch (const VKN::Util::CVKNException& e) {
    EXPECT_EQ("pub\\Handle", e.file());
    EXPECT_STREQ("", e.what());
  }
}

}  // namespace
