// The command-line processor manager: what waits, what is offered to whom and
// when, and what a processor's answer does.
#include "plugins/shell/un_qx2CmdLineProcessorManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using qxcom::ComPtr;

// A processor that records what it was offered and takes what its rule says.
class TRecordingProcessor final : public TDispatchedObject<TRecordingProcessor, Iqx2CmdLineProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<TRecordingProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<TRecordingProcessor, Iqx2CmdLineProcessor>(IID_Iqx2CmdLineProcessor)};

  // Rule decides both the Handled flag and the HRESULT the manager receives, which lets each test
  // script a processor's answer.
  explicit TRecordingProcessor(std::function<HRESULT(const std::u16string&, VARIANT_BOOL&)> Rule)
      : Rule(std::move(Rule)) {}

  // Each text offered, in order, including those this processor refused.
  std::vector<std::u16string> Offered;

  HRESULT Onqx2CmdLine(BSTR CmdLine, VARIANT_BOOL* Handled) override {
    // A null BSTR is recorded as an empty text; SysStringLen returns 0 for null, so the length
    // agrees, and copying by length keeps any embedded null characters.
    Offered.emplace_back(CmdLine ? CmdLine : u"", SysStringLen(CmdLine));
    // Handled is passed by reference, so the rule writes the manager's flag directly.
    return Rule(Offered.back(), *Handled);
  }
  // Fixed answers: this processor never accepts a query string and has no caption.
  HRESULT CanProcessQueryString(BSTR, VARIANT_BOOL* CanProcess) override {
    *CanProcess = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Get_Caption(BSTR* Result) override {
    *Result = nullptr;
    return S_OK;
  }

 private:
  std::function<HRESULT(const std::u16string&, VARIANT_BOOL&)> Rule;
};

ComPtr<TRecordingProcessor> Refuser() {
  return ComPtr<TRecordingProcessor>(new TRecordingProcessor([](const std::u16string&, VARIANT_BOOL& handled) {
    handled = VARIANT_FALSE;
    return S_OK;
  }));
}

// Takes the texts that begin with the prefix.
ComPtr<TRecordingProcessor> Taker(std::u16string Prefix) {
  // Prefix is captured by value, so the processor keeps its own copy after Taker returns.
  return ComPtr<TRecordingProcessor>(
      new TRecordingProcessor([Prefix](const std::u16string& text, VARIANT_BOOL& handled) {
        handled = text.starts_with(Prefix) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }));
}

class CmdLineManager : public ::testing::Test {
 protected:
  ComPtr<Tqx2CmdLineProcessorManager> manager{new Tqx2CmdLineProcessorManager};

  // ProcessCmdLine must answer S_OK whether the text was taken, refused or left waiting.
  void Process(const std::u16string& text) { ASSERT_EQ(manager->ProcessCmdLine(qxcom::WideString(text).get()), S_OK); }
  // A null text adds nothing of its own; it only lets waiting commands be offered again.
  void Process() { ASSERT_EQ(manager->ProcessCmdLine(nullptr), S_OK); }
  void Add(const ComPtr<TRecordingProcessor>& processor) { ASSERT_EQ(manager->AddProcessor(processor.get()), S_OK); }
  void Remove(const ComPtr<TRecordingProcessor>& processor) {
    ASSERT_EQ(manager->RemoveProcessor(processor.get()), S_OK);
  }
};

using Texts = std::vector<std::u16string>;

TEST_F(CmdLineManager, ACommandBeforeAnyProcessorWaitsForTheNextCall) {
  Process(u"kline 600000");
  // With no processors registered, the text is kept unchanged in the waiting list.
  EXPECT_EQ(manager->PendingCommands(), Texts{u"kline 600000"});
  auto taker = Taker(u"kline");
  Add(taker);
  EXPECT_TRUE(taker->Offered.empty()) << "registering offers nothing";
  Process();  // the empty call of the main window when it is shown
  EXPECT_EQ(taker->Offered, Texts{u"kline 600000"});
  EXPECT_TRUE(manager->PendingCommands().empty());
}

TEST_F(CmdLineManager, RefusedCommandsReturnOnlyWhenTheProcessorCountChanges) {
  // Two refusers: every processor turns the command down, so it stays waiting.
  auto first = Refuser(), second = Refuser();
  Add(first);
  Add(second);
  Process(u"hqll");
  EXPECT_EQ(first->Offered, Texts{u"hqll"});
  EXPECT_EQ(second->Offered, Texts{u"hqll"});
  Process();
  // The processor count has not changed since the last offer, so the waiting text is not offered
  // again.
  EXPECT_EQ(first->Offered.size(), 1u) << "still two processors: not offered again";

  // One out, another in: the count is two again, so the newcomer is not asked.
  auto third = Taker(u"hqll");
  Remove(second);
  Add(third);
  Process();
  EXPECT_TRUE(third->Offered.empty());

  Add(second);  // three processors now
  // Registration order is now first, third, second, because second was added back last.
  Process();
  EXPECT_EQ(first->Offered.size(), 2u);
  EXPECT_EQ(third->Offered, Texts{u"hqll"});
  EXPECT_TRUE(second->Offered.size() == 1u) << "the taker before it ended the offering";
  EXPECT_TRUE(manager->PendingCommands().empty());
}

TEST_F(CmdLineManager, TakingTheFirstOfTwoOffersTheSecondInTheSameCall) {
  Process(u"kline 1");
  Process(u"txfx 2");
  auto kline = Taker(u"kline"), txfx = Taker(u"txfx");
  Add(kline);
  Add(txfx);
  Process();
  // Waiting commands are offered in the order they arrived, each to the processors in registration
  // order until one takes it; kline refuses "txfx 2" before txfx takes it.
  EXPECT_EQ(kline->Offered, (Texts{u"kline 1", u"txfx 2"}));
  EXPECT_EQ(txfx->Offered, Texts{u"txfx 2"});
  EXPECT_TRUE(manager->PendingCommands().empty());
}

TEST_F(CmdLineManager, AFailingProcessorCountsAsNotTakenAndTheOfferGoesOn) {
  // Sets Handled but returns E_FAIL; the manager goes by the failure and offers the command to the
  // next processor.
  auto failing = ComPtr<TRecordingProcessor>(new TRecordingProcessor([](const std::u16string&, VARIANT_BOOL& handled) {
    handled = VARIANT_TRUE;  // claimed, but the call failed
    return E_FAIL;
  }));
  auto taker = Taker(u"jgkp");
  Add(failing);
  Add(taker);
  Process(u"jgkp");
  EXPECT_EQ(failing->Offered, Texts{u"jgkp"});
  EXPECT_EQ(taker->Offered, Texts{u"jgkp"});
  EXPECT_TRUE(manager->PendingCommands().empty());
}

TEST_F(CmdLineManager, DuplicatesEmptyTextsAndUnknownRemovalsChangeNothing) {
  auto taker = Taker(u"x");
  Add(taker);
  // A second Add of the same processor does not register it twice.
  Add(taker);
  // Removing a processor that was never added still answers S_OK.
  Remove(Refuser());
  Process();
  EXPECT_TRUE(taker->Offered.empty()) << "an empty text with nothing waiting offers nothing";
  Process(u"y");
  // The processor was offered "y" only once, although it was added twice.
  EXPECT_EQ(taker->Offered.size(), 1u) << "one registration, one offer";
  Remove(taker);
  Process();
  EXPECT_EQ(taker->Offered.size(), 1u);
}

TEST_F(CmdLineManager, WaitingCommandsKeepEveryCharacter) {
  // Characters outside the Chinese code page survive the wait unchanged.
  const std::u16string text = u"活点地图 \u00e9\u0416 \U0001F600";
  // The text includes a character outside the Basic Multilingual Plane, stored as a UTF-16
  // surrogate pair.
  Process(text);
  auto taker = Taker(u"活点");
  Add(taker);
  Process();
  EXPECT_EQ(taker->Offered, Texts{text});
}

TEST_F(CmdLineManager, AProcessorPassingACommandLineWhileOfferedQueuesIt) {
  ComPtr<TRecordingProcessor> forwarder(
      new TRecordingProcessor([this](const std::u16string& text, VARIANT_BOOL& handled) {
        handled = VARIANT_TRUE;
        // A call made from inside an offer is queued rather than run at once; the test expects
        // "second" to be offered after "first" in the same outer call.
        if (text == u"first") manager->ProcessCmdLine(qxcom::WideString(std::u16string(u"second")).get());
        return S_OK;
      }));
  Add(forwarder);
  Process(u"first");
  EXPECT_EQ(forwarder->Offered, (Texts{u"first", u"second"}));
  EXPECT_TRUE(manager->PendingCommands().empty());
}

}  // namespace
