// The object template and the factory table of the quote module.
#include <gtest/gtest.h>

#include <vector>

#include "quote/com/COMObjectFactory.h"
#include "quote/com/COMQX2Plugin.h"
#include "quote/com/QX50Object.h"

namespace {

using namespace VKN::COM;
using qxcom::ComPtr;

struct ITestParent : IUnknown {
  virtual HRESULT Value(int32_t* Result) = 0;
};
struct ITestChild : ITestParent {
  virtual HRESULT Twice(int32_t* Result) = 0;
};
// Four fixed identifiers: the parent and child name the test interfaces, and the last two only key
// rows of kTable, one with no maker and one whose maker throws.
inline constexpr IID IID_ITestParent = qxcom::makeGuid("{0F0F0F0F-0000-0000-0000-000000000001}");
inline constexpr IID IID_ITestChild = qxcom::makeGuid("{0F0F0F0F-0000-0000-0000-000000000002}");
inline constexpr IID IID_ITestUnbuilt = qxcom::makeGuid("{0F0F0F0F-0000-0000-0000-000000000003}");
inline constexpr IID IID_ITestBroken = qxcom::makeGuid("{0F0F0F0F-0000-0000-0000-000000000004}");

// The object template supplies IUnknown, the type-info methods and InterfaceSupportsErrorInfo; the
// test object only adds the two value methods over the value it was built with.
class TestObject final : public CQX50Object<TestObject, ITestChild, IID_ITestChild> {
 public:
  // Constructor and destructor move the shared counter so the factory test can tell how many
  // objects are still alive after its references go.
  explicit TestObject(int32_t value) : value_(value) { ++alive; }
  ~TestObject() override { --alive; }
  HRESULT Value(int32_t* Result) override {
    *Result = value_;
    return S_OK;
  }
  HRESULT Twice(int32_t* Result) override {
    *Result = 2 * value_;
    return S_OK;
  }
  // One counter for every TestObject in the process; it starts at zero and the factory test
  // expects it back at zero.
  static inline int alive = 0;

 private:
  int32_t value_;
};

// detach hands the reference the ComPtr held to the caller without releasing it, which is the
// single reference the factory test expects each made object to carry.
IUnknown* makeFirst(const CInternalQX50Plugin3&) { return ComPtr<ITestChild>(new TestObject(1)).detach(); }
IUnknown* makeSecond(const CInternalQX50Plugin3&) { return ComPtr<ITestChild>(new TestObject(2)).detach(); }
// The maker ends in an exception, so createFromTable has to turn it into E_UNEXPECTED with error
// information rather than let it leave the call.
IUnknown* makeBroken(const CInternalQX50Plugin3&) { VKN_THROW(VKN::Util::CVKNException, "打开数据库失败"); }

// Rows are searched in order and the first row naming the asked identifier builds the object. The
// row with a null maker answers E_NOTIMPL, and the throwing row answers E_UNEXPECTED.
const CFactoryRow kTable[] = {
    {{&IID_ITestParent, &IID_ITestChild}, &makeFirst},
    {{&IID_ITestChild, nullptr}, &makeSecond},  // never reached: the first row names it too
    {{&IID_ITestUnbuilt, nullptr}, nullptr},
    {{&IID_ITestBroken, nullptr}, &makeBroken},
};

// The void* came from an ITestChild*, so it is cast back to that type before the upcast to the
// parent, whose Value returns 1 or 2 depending on which maker ran.
int32_t valueOf(void* object) {
  int32_t value = 0;
  static_cast<ITestParent*>(static_cast<ITestChild*>(object))->Value(&value);
  return value;
}

TEST(ObjectModel, QueryInterfaceAnswersTheMainInterfaceAndIUnknownOnly) {
  ComPtr<ITestChild> object(new TestObject(3));
  // A non-null marker makes it visible that a refused query writes null into the answer.
  void* answer = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(object->QueryInterface(IID_ITestChild, nullptr), E_POINTER);
  // The object derives from the parent interface but answers only its main identifier and
  // IUnknown; the answer is reset to null on refusal.
  EXPECT_EQ(object->QueryInterface(IID_ITestParent, &answer), E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  // IDispatch and ISupportErrorInfo are refused too, although the object implements the methods of
  // both.
  for (const IID* iid : {&IID_IDispatch, &IID_ISupportErrorInfo}) {
    EXPECT_EQ(object->QueryInterface(*iid, &answer), E_NOINTERFACE);
  }
  // The IUnknown answer is the same address as the plain upcast, so identity comparisons by
  // IUnknown hold.
  EXPECT_EQ(object.as<IUnknown>(IID_IUnknown).get(), static_cast<IUnknown*>(object.get()));
  EXPECT_EQ(object.as<ITestChild>(IID_ITestChild).get(), object.get());

  // The implementation type is needed to reach the template's methods that ITestChild does not
  // declare.
  auto* implementation = static_cast<TestObject*>(object.get());
  // Only the main identifier reports error-info support; any other identifier gets S_FALSE.
  EXPECT_EQ(implementation->InterfaceSupportsErrorInfo(IID_ITestChild), S_OK);
  EXPECT_EQ(implementation->InterfaceSupportsErrorInfo(IID_ITestParent), S_FALSE);
  uint32_t count = 0;
  EXPECT_EQ(implementation->GetTypeInfoCount(nullptr), E_POINTER);
  EXPECT_EQ(implementation->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(implementation->GetTypeInfo(0, 0, nullptr), E_POINTER);
}

TEST(ObjectModel, FactoryMakesANewObjectPerRequestFromTheFirstRowThatNamesIt) {
  ComPtr<CInternalQX50Plugin3> plugin(new CInternalQX50Plugin3);
  std::vector<ComPtr<IUnknown>> made;
  // Both identifiers are named by the first row, so all three requests are built by makeFirst and
  // read value 1, not the 2 of the second row.
  for (const IID* iid : {&IID_ITestParent, &IID_ITestChild, &IID_ITestChild}) {
    void* out = nullptr;
    ASSERT_EQ(createFromTable(kTable, *plugin, *iid, &out), S_OK);
    EXPECT_EQ(valueOf(out), 1);
    // attach takes over the reference without adding one, so clearing the vector drops each
    // object's count to zero.
    made.push_back(ComPtr<IUnknown>::attach(static_cast<ITestChild*>(out)));
  }
  EXPECT_EQ(TestObject::alive, 3);
  EXPECT_NE(made[1].get(), made[2].get());
  made.clear();
  EXPECT_EQ(TestObject::alive, 0);  // each came with exactly the caller's reference

  // Identifiers with no maker answer E_NOTIMPL, those no row names (IUnknown and the plug-in's own
  // among them) answer E_FAIL, and only the throwing maker leaves error information.
  const struct {
    const IID* iid;
    HRESULT result;
    bool reported;
  } refusals[] = {
      {&IID_ITestUnbuilt, E_NOTIMPL, false},
      {&IID_IUnknown, E_FAIL, false},
      {&IID_Iqx2Plugin3, E_FAIL, false},
      {&IID_ITestBroken, E_UNEXPECTED, true},
  };
  for (const auto& r : refusals) {
    // The marker must still be there after each refusal: no failure writes into the output.
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(createFromTable(kTable, *plugin, *r.iid, &out), r.result) << qxcom::formatGuid(*r.iid);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    const auto details = qxcom::takeErrorInfo();
    EXPECT_EQ(details.has_value(), r.reported);
    if (details) {
      EXPECT_EQ(details->helpContext, QX_ERR_VKN_EXCEPTION);
      // The description's head ends in "):" and a newline, and the exception's message follows it
      // unchanged.
      EXPECT_TRUE(details->description.ends_with(u"):\n打开数据库失败"));
    }
  }
  // A null output is refused before any row is looked at.
  EXPECT_EQ(createFromTable(kTable, *plugin, IID_ITestChild, nullptr), E_POINTER);
}

// The module's real table must name 24 identifiers, as many as the plug-in test lists, and no
// identifier twice.
TEST(ObjectModel, TheModulesTableNamesEachIdentifierOnce) {
  std::vector<GUID> named;
  // A row's identifier slots may be null, as in kTable, and those slots are skipped.
  for (const CFactoryRow& row : objectFactoryTable())
    for (const IID* iid : row.iids)
      if (iid) named.push_back(*iid);
  EXPECT_EQ(named.size(), 24u);
  // Each pair is compared once (j starts past i), and the failing pair's indexes are printed.
  for (std::size_t i = 0; i < named.size(); ++i)
    for (std::size_t j = i + 1; j < named.size(); ++j) EXPECT_FALSE(named[i] == named[j]) << i << " " << j;
}

}  // namespace
