/*
 * Checks how TDispatchedObject turns a method's exceptions into HRESULTs through safeCall, so that
 * qxcom::check on the caller's side rebuilds an OleError carrying the code and message. It also
 * checks that its IDispatch operations answer E_NOTIMPL without writing their out-parameters, that
 * QueryInterface follows the interface table, and that the object dies with its last reference.
 * Two further groups cover the message QXCompError builds from an interface IID, and
 * TLocalMethodAction, which forwards menu clicks to procedures and reports a procedure's failure
 * as the click's result.
 */
#include "qx2base/objects/un_DispatchedObject.h"

#include "platform/com/qxcom.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// A message-box event sink whose operations fail in the ways the mapping knows.
class TProbeEvent final : public TDispatchedObject<TProbeEvent, Iqx2MessageBoxEvent> {
 public:
  // QueryInterface answers Iqx2MessageBoxEvent from this table; IUnknown and IDispatch are
  // answered as well, and other IIDs are not.
  static constexpr qxcom::InterfaceEntry<TProbeEvent> interfaceTable[] = {
      qxcom::interfaceEntry<TProbeEvent, Iqx2MessageBoxEvent>(IID_Iqx2MessageBoxEvent)};

  explicit TProbeEvent(bool* destroyed) : destroyed_(destroyed) {}
  ~TProbeEvent() override { *destroyed_ = true; }

  HRESULT OnShow(Iqx2MessageBox*) override {
    // A plain std exception becomes E_UNEXPECTED, and its what() text reaches the caller through
    // check.
    return safeCall([] { throw std::runtime_error("x"); });
  }
  HRESULT OnClick(Iqx2MessageBox*) override {
    // An OleError keeps its own code and description instead of being mapped to E_UNEXPECTED.
    return safeCall([] { throw qxcom::OleError(HRESULT(0x80070005), u"拒绝访问"); });
  }
  HRESULT OnCanClose(Iqx2MessageBox*, VARIANT_BOOL* CanClose) override {
    // The write happens before the throw and is not undone, so the caller sees VARIANT_TRUE
    // alongside the failure code.
    return safeCall([&] {
      *CanClose = VARIANT_TRUE;
      throw std::logic_error("closing failed");
    });
  }
  HRESULT OnClose(Iqx2MessageBox*) override {
    return safeCall([] {});
  }

 private:
  bool* destroyed_;
};

class DispatchedObject : public ::testing::Test {
 protected:
  bool destroyed = false;
  // destroyed is declared before sink, so it is destroyed after it and is still valid when the
  // last release runs the destructor.
  qxcom::ComPtr<Iqx2MessageBoxEvent> sink{new TProbeEvent(&destroyed)};
};

TEST_F(DispatchedObject, PlainExceptionAnswersUnexpectedAndTheCallerSeesItsMessage) {
  const HRESULT hr = sink->OnShow(nullptr);
  EXPECT_EQ(hr, E_UNEXPECTED);
  try {
    // check must throw for any failure code; reaching FAIL means it did not.
    qxcom::check(hr);
    FAIL() << "check accepted a failure";
  } catch (const qxcom::OleError& e) {
    EXPECT_EQ(e.code(), E_UNEXPECTED);
    EXPECT_STREQ(e.what(), "x");
  }
}

TEST_F(DispatchedObject, OleErrorKeepsItsCodeAndDescription) {
  const HRESULT hr = sink->OnClick(nullptr);
  EXPECT_EQ(hr, HRESULT(0x80070005));
  try {
    qxcom::check(hr);
    FAIL() << "check accepted a failure";
  } catch (const qxcom::OleError& e) {
    EXPECT_EQ(e.code(), HRESULT(0x80070005));
    EXPECT_EQ(e.description(), u"拒绝访问");
  }
}

TEST_F(DispatchedObject, OutParameterKeepsWhatWasWrittenBeforeTheFailure) {
  VARIANT_BOOL canClose = VARIANT_FALSE;
  EXPECT_EQ(sink->OnCanClose(nullptr, &canClose), E_UNEXPECTED);
  EXPECT_EQ(canClose, VARIANT_TRUE);
  EXPECT_EQ(sink->OnClose(nullptr), S_OK);
}

TEST_F(DispatchedObject, DispatchOperationsAnswerNotImplementedAndTouchNothing) {
  auto dispatch = sink.as<IDispatch>(IID_IDispatch);
  ASSERT_TRUE(dispatch);
  uint32_t count = 7;
  // Each of these operations leaves its out-parameter at the sentinel value set just before the
  // call.
  EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
  EXPECT_EQ(count, 7u);
  void* info = &count;
  EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), E_NOTIMPL);
  EXPECT_EQ(info, &count);
  int32_t dispId = 5;
  EXPECT_EQ(dispatch->GetIDsOfNames(IID_IUnknown, nullptr, 0, 0, &dispId), E_NOTIMPL);
  EXPECT_EQ(dispId, 5);
  EXPECT_EQ(dispatch->Invoke(1, IID_IUnknown, 0, 1, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
}

TEST_F(DispatchedObject, AnswersItsInterfacesAndGoesWithTheLastReference) {
  EXPECT_TRUE(sink.as<IUnknown>(IID_IUnknown));
  EXPECT_TRUE(sink.as<Iqx2MessageBoxEvent>(IID_Iqx2MessageBoxEvent));
  void* other = &destroyed;
  // On E_NOINTERFACE, the out pointer is set to null.
  EXPECT_EQ(sink->QueryInterface(IID_Iqx2MenuAction, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_FALSE(destroyed);
  sink.reset();
  EXPECT_TRUE(destroyed);
}

TEST(ComponentError, NamesTheMissingInterfaceInBracedUpperCase) {
  std::string message;
  try {
    // Throws EQXCompError whose message is a fixed prefix followed by the IID in braces and
    // upper-case hex.
    QXCompError(IID_ICommonSessionFactory);
  } catch (const EQXCompError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "青霄组件错误：{F97920C2-AADD-4763-ABA7-D42BDB1994AB}");
}

TEST(LocalMethodAction, ForwardsClicksAndAnswersSuccessForAnEmptyProcedure) {
  Iqx2MenuItem* clicked = nullptr;
  // Never dereferenced; it is only passed through and compared.
  auto* item = reinterpret_cast<Iqx2MenuItem*>(0x1234);
  // The first procedure handles clicks; with the double-click procedure null, DoDblClick still
  // answers S_OK.
  qxcom::ComPtr<Iqx2MenuAction> action(new TLocalMethodAction([&](Iqx2MenuItem* Item) { clicked = Item; }, nullptr));
  EXPECT_EQ(action->DoClick(item), S_OK);
  EXPECT_EQ(clicked, item);
  EXPECT_EQ(action->DoDblClick(item), S_OK);
}

// A required component missing inside a menu procedure fails the click with the
// component error's text; the menu stays usable.
TEST(LocalMethodAction, ProcedureFailureBecomesTheResultOfTheClick) {
  int calls = 0;
  qxcom::ComPtr<Iqx2MenuAction> action(new TLocalMethodAction(nullptr, [&](Iqx2MenuItem*) {
    ++calls;
    QXCompError(IID_Iqx2CalculatorEnum);
  }));
  // Two rounds show that one failure leaves the action usable, with both calls reaching the
  // procedure.
  for (int i = 0; i < 2; ++i) {
    const HRESULT hr = action->DoDblClick(nullptr);
    EXPECT_EQ(hr, E_UNEXPECTED);
    std::string message;
    try {
      qxcom::check(hr);
    } catch (const qxcom::OleError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, "青霄组件错误：{67A4BDBD-22AA-43B5-B927-CD4A89B9ECD0}");
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(action->DoClick(nullptr), S_OK);
}

}  // namespace
