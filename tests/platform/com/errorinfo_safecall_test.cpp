/*
 * Builds a small counter object on qxcom::RefCounted and uses it to check reference counting and
 * QueryInterface. It also checks how safeCall turns exceptions into HRESULTs plus per-thread error
 * information, and how check turns that information back into an OleError. The last tests show how
 * error information is taken, cleared and kept separately per thread. A failing method records its
 * error through safeCall and the caller's check consumes it, so a failure is reported once.
 */
#include "platform/com/errorinfo.h"
#include "platform/com/safecall.h"
#include "platform/com/unknown.h"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// A small interface family: ICounter2 extends ICounter.
struct ICounter : IUnknown {
  virtual HRESULT Add(int32_t by, int32_t* total) = 0;
};
struct ICounter2 : ICounter {
  virtual HRESULT Check(int32_t value) = 0;
};
constexpr IID IID_ICounter = qxcom::makeGuid("{6A2D3E10-0C1B-4F7E-9E55-0A1B2C3D4E01}");
constexpr IID IID_ICounter2 = qxcom::makeGuid("{6A2D3E10-0C1B-4F7E-9E55-0A1B2C3D4E02}");

constexpr uint32_t kNegativeHelpContext = 0x0E000000;

class Counter final : public qxcom::RefCounted<Counter, ICounter2, ISupportErrorInfo> {
 public:
  // Both identifiers map to the ICounter2 base, so a query for the parent yields the same object.
  static constexpr qxcom::InterfaceEntry<Counter> interfaceTable[] = {
      qxcom::interfaceEntry<Counter, ICounter2>(IID_ICounter2),
      qxcom::interfaceEntry<Counter, ICounter2>(IID_ICounter),
      qxcom::interfaceEntry<Counter, ISupportErrorInfo>(IID_ISupportErrorInfo),
  };

  // The flag is held by reference and set in the destructor, so a test can see when the last
  // Release destroys the object.
  explicit Counter(bool& destroyed) : destroyed_(destroyed) {}
  ~Counter() override { destroyed_ = true; }

  // safeCall turns any exception into an HRESULT; total_ accumulates across calls.
  HRESULT Add(int32_t by, int32_t* total) override {
    return qxcom::safeCall([&] {
      total_ += by;
      *total = total_;
    });
  }
  // Fails for negative values with a description and a help context.
  HRESULT Check(int32_t value) override {
    return qxcom::safeCall(
        [&] {
          if (value < 0) throw qxcom::OleError(E_FAIL, u"负数：不允许", kNegativeHelpContext);
        },
        IID_ICounter2);
  }
  // Only ICounter2 reports support for error information.
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_ICounter2 ? S_OK : S_FALSE; }

 private:
  bool& destroyed_;
  int32_t total_ = 0;
};

TEST(RefCounted, AnswersItsTableAndDiesWithTheLastReference) {
  bool destroyed = false;
  {
    qxcom::ComPtr<ICounter2> counter(new Counter(destroyed));

    // A null out pointer gives E_POINTER.
    EXPECT_EQ(counter->QueryInterface(IID_ICounter2, nullptr), E_POINTER);
    // out starts non-null so the test can see that a failed query clears it.
    void* out = &destroyed;
    EXPECT_EQ(counter->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    // The parent identifier is answered by the same object.
    auto parent = counter.as<ICounter>(IID_ICounter);
    ASSERT_TRUE(parent);
    int32_t total = 0;
    ASSERT_EQ(parent->Add(5, &total), S_OK);
    ASSERT_EQ(counter->Add(2, &total), S_OK);
    EXPECT_EQ(total, 7);

    // IUnknown gives one identity through every interface.
    auto support = counter.as<ISupportErrorInfo>(IID_ISupportErrorInfo);
    ASSERT_TRUE(support);
    EXPECT_EQ(counter.as<IUnknown>(IID_IUnknown), support.as<IUnknown>(IID_IUnknown));

    // Each ComPtr holds one reference. The AddRef here makes the fourth, and Release drops it
    // again.
    EXPECT_EQ(counter->AddRef(), 4u);  // counter, parent, support, this one
    EXPECT_EQ(counter->Release(), 3u);
    EXPECT_FALSE(destroyed);
  }
  // Leaving the scope releases the last three references, and the destructor then sets the flag.
  EXPECT_TRUE(destroyed);
}

// One throwing body, paired with the HRESULT and error information that safeCall should record for
// it.
struct MappingCase {
  const char* name;
  std::function<void()> body;
  HRESULT code;
  std::u16string description;
  uint32_t helpContext;
};

TEST(SafeCall, MapsEveryExceptionToACodeAndErrorInformation) {
  // A failure code and its help context are kept, while a success code carried in an error becomes
  // E_UNEXPECTED. Standard exceptions use their UTF-8 what() text with bad bytes replaced, and a
  // thrown non-class value gets the standard text for E_UNEXPECTED.
  const MappingCase cases[] = {
      {"failure code kept", [] { throw qxcom::OleError(E_FAIL, u"登录失败", 0x10000002); }, E_FAIL, u"登录失败",
       0x10000002},
      {"success code in an error", [] { throw qxcom::OleError(S_FALSE, u"奇怪"); }, E_UNEXPECTED, u"奇怪", 0},
      {"plain error", [] { throw std::runtime_error("青霄组件错误：{X}"); }, E_UNEXPECTED, u"青霄组件错误：{X}", 0},
      {"invalid UTF-8 in a message", [] { throw std::runtime_error("bad \xFF"); }, E_UNEXPECTED, u"bad \uFFFD", 0},
      {"not an exception class", [] { throw 42; }, E_UNEXPECTED, qxcom::resultText(E_UNEXPECTED), 0},
  };
  const IID iid = IID_ICounter;
  for (const MappingCase& c : cases) {
    EXPECT_EQ(qxcom::safeCall(c.body, iid), c.code) << c.name;
    auto info = qxcom::takeErrorInfo();
    ASSERT_TRUE(info) << c.name;
    EXPECT_EQ(info->description, c.description) << c.name;
    EXPECT_EQ(info->helpContext, c.helpContext) << c.name;
    // The error information records the interface given to safeCall and leaves the source empty.
    EXPECT_EQ(info->iid, iid) << c.name;
    EXPECT_TRUE(info->source.empty()) << c.name;
  }
}

TEST(SafeCall, SuccessLeavesNoErrorInformation) {
  EXPECT_EQ(qxcom::safeCall([] {}), S_OK);
  // A body that returns an HRESULT passes it through, so S_FALSE is not turned into S_OK.
  EXPECT_EQ(qxcom::safeCall([] { return S_FALSE; }), S_FALSE);
  EXPECT_FALSE(qxcom::takeErrorInfo());
}

TEST(SafeCall, TheCallerSeesTheSameFailureAgain) {
  bool destroyed = false;
  qxcom::ComPtr<ICounter2> counter(new Counter(destroyed));
  EXPECT_NO_THROW(qxcom::check(counter->Check(1)));
  try {
    // check finds the error information Check left behind and rebuilds the OleError from it:
    // description, help context and a UTF-8 what().
    qxcom::check(counter->Check(-1));
    ADD_FAILURE() << "no exception";
  } catch (const qxcom::OleError& e) {
    EXPECT_EQ(e.code(), E_FAIL);
    EXPECT_EQ(e.description(), u"负数：不允许");
    EXPECT_STREQ(e.what(), "负数：不允许");
    EXPECT_EQ(e.helpContext(), kNegativeHelpContext);
  }
  EXPECT_FALSE(qxcom::takeErrorInfo()) << "check takes the error information";
}

TEST(Check, WithoutErrorInformationTheCodeIsDescribed) {
  // Clears any error information left on this thread, so check must describe the code by itself.
  SetErrorInfo(0, nullptr);
  try {
    qxcom::check(E_NOINTERFACE);
    ADD_FAILURE() << "no exception";
  } catch (const qxcom::OleError& e) {
    EXPECT_EQ(e.code(), E_NOINTERFACE);
    EXPECT_EQ(e.description(), qxcom::resultText(E_NOINTERFACE));
  }
  // A code with no known text falls back to a fixed prefix followed by the code as eight uppercase
  // hex digits.
  EXPECT_EQ(qxcom::OleError(static_cast<HRESULT>(0x8ABC0001u)).description(), u"OLE 错误 8ABC0001");
}

TEST(ErrorInfo, TakingClearsAndNullClears) {
  qxcom::setErrorInfo(u"一", IID_IUnknown);
  IErrorInfo* taken = nullptr;
  // GetErrorInfo hands the caller a reference and clears the thread's slot, so the second call
  // finds nothing.
  ASSERT_EQ(GetErrorInfo(0, &taken), S_OK);
  ASSERT_NE(taken, nullptr);
  taken->Release();
  EXPECT_EQ(GetErrorInfo(0, &taken), S_FALSE);
  EXPECT_EQ(taken, nullptr);

  qxcom::setErrorInfo(u"二", IID_IUnknown);
  // Setting null discards what was set before.
  SetErrorInfo(0, nullptr);
  EXPECT_FALSE(qxcom::takeErrorInfo());
}

TEST(ErrorInfo, EachThreadKeepsItsOwn) {
  std::barrier bothSet(2);
  std::u16string seen[2];
  auto worker = [&](int n) {
    qxcom::setErrorInfo(n == 0 ? u"线程甲" : u"线程乙", IID_IUnknown);
    // The barrier holds both threads until both have set their text, so a slot shared between
    // threads would give one of them the other's description.
    bothSet.arrive_and_wait();
    if (auto info = qxcom::takeErrorInfo()) seen[n] = info->description;
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], u"线程甲");
  EXPECT_EQ(seen[1], u"线程乙");
  EXPECT_FALSE(qxcom::takeErrorInfo()) << "the main thread has none";
}

TEST(ErrorInfo, AThreadReleasesItsErrorInformationWhenItEnds) {
  qxcom::ComPtr<ICreateErrorInfo> created;
  ASSERT_EQ(CreateErrorInfo(created.put()), S_OK);
  auto info = created.as<IErrorInfo>(IID_IErrorInfo);
  // The thread sets the information and ends without taking it; its reference must be dropped when
  // the thread exits.
  std::thread([&] { SetErrorInfo(0, info.get()); }).join();
  // Two references remain, created and info, and the AddRef makes three, so the thread's own
  // reference is gone.
  EXPECT_EQ(info->AddRef(), 3u);  // created, info and this one: the thread's is gone
  info->Release();
}

}  // namespace
