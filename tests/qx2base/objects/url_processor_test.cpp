/*
 * Tests Tqx2URLProcessor, a command-line processor built from a caption and a list of words.
 * CanProcessQueryString reports whether a text is accepted. Onqx2CmdLine runs OnCommand for an
 * accepted text and otherwise hands the text to OnText, which decides whether it is handled.
 * Get_Caption returns the caption given to the constructor. The tests show that nothing is
 * accepted until OnCommand is set, and that an exception from OnCommand turns into the
 * E_UNEXPECTED result, whose message qxcom::check can raise again afterwards.
 */
#include "qx2base/objects/un_qx2URLProcessor.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Wraps the text in a qxcom::WideString so the COM call gets a wide-string pointer, checks that
// the call itself returns S_OK, and turns the VARIANT_BOOL answer into bool, so any nonzero answer
// counts as accepted.
bool accepted(Iqx2CmdLineProcessor* processor, std::u16string_view text) {
  qxcom::WideString wide(text);
  VARIANT_BOOL answer = VARIANT_FALSE;
  EXPECT_EQ(processor->CanProcessQueryString(wide.get(), &answer), S_OK);
  return answer != 0;
}

TEST(URLProcessor, TextMustBePartOfAWord) {
  qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(u"行情浏览"));
  processor->AddQueryString(u"hqll");
  processor->AddQueryString(u"marketbrowser");
  // An empty OnCommand is still needed, since the third test shows that without one no word is
  // accepted.
  processor->OnCommand = [] {};
  // A text is accepted only when it is part of a registered word in the same case: "hq" lies
  // inside "hqll" and "browser" inside "marketbrowser", while a word with arguments, an upper-case
  // word, a path before the word and the empty text are refused.
  const struct {
    std::u16string_view text;
    bool accepted;
  } cases[] = {
      {u"hqll", true},    {u"hq", true},
      {u"browser", true}, {u"hqll 600000", false},
      {u"HQLL", false},   {u"/opt/qx/qxhost hqll", false},
      {u"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(accepted(processor.get(), c.text), c.accepted) << qxcom::utf16ToUtf8(c.text);
}

TEST(URLProcessor, AcceptedWordRunsCommandOtherTextsGoToOnText) {
  qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(u"K线"));
  processor->AddQueryString(u"kline");
  int commands = 0;
  std::vector<std::u16string> texts;
  processor->OnCommand = [&] { ++commands; };
  // OnText may set handled; here only "600000" is claimed, so the empty text reaches OnText yet
  // comes back unhandled.
  processor->OnText = [&](Tqx2URLProcessor*, const std::u16string& text, bool& handled) {
    texts.push_back(text);
    handled = text == u"600000";
  };
  // "kline" is handled by OnCommand without reaching OnText, the empty text reaches OnText and
  // stays unhandled, and "600000" is handled by OnText, so the expected flag is just whether the
  // text is non-empty.
  for (std::u16string_view text : {u"kline", u"", u"600000"}) {
    qxcom::WideString wide(text);
    VARIANT_BOOL handled = VARIANT_FALSE;
    EXPECT_EQ(processor->Onqx2CmdLine(wide.get(), &handled), S_OK);
    EXPECT_EQ(handled != 0, text != u"") << qxcom::utf16ToUtf8(text);
  }
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(texts, (std::vector<std::u16string>{u"", u"600000"}));
}

// With no OnCommand set, a registered word is refused by CanProcessQueryString, and Onqx2CmdLine
// passes it to OnText, which here leaves handled false.
TEST(URLProcessor, WithoutCommandNoWordAcceptsButOnTextSeesEveryText) {
  qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(u"数字"));
  processor->AddQueryString(u"kline");
  int offered = 0;
  processor->OnText = [&](Tqx2URLProcessor*, const std::u16string&, bool&) { ++offered; };
  EXPECT_FALSE(accepted(processor.get(), u"kline"));
  qxcom::WideString text(u"kline");
  VARIANT_BOOL handled = VARIANT_FALSE;
  processor->Onqx2CmdLine(text.get(), &handled);
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(handled, VARIANT_FALSE);
}

TEST(URLProcessor, CaptionWithoutWordsAndFailingProcedureBecomesFailureCode) {
  qxcom::ComPtr<Tqx2URLProcessor> processor(new Tqx2URLProcessor(u"板块管理"));
  qxcom::WideString caption;
  EXPECT_EQ(processor->Get_Caption(caption.put()), S_OK);
  EXPECT_EQ(caption.view(), u"板块管理");

  processor->AddQueryString(u"bkgl");
  processor->OnCommand = [] { throw std::runtime_error("打开失败"); };
  qxcom::WideString text(u"bkgl");
  VARIANT_BOOL handled = VARIANT_FALSE;
  EXPECT_EQ(processor->Onqx2CmdLine(text.get(), &handled), E_UNEXPECTED);
  // qxcom::check raises an OleError for the failing code, and the test expects it to carry the
  // message thrown earlier by OnCommand, so that message outlives the Onqx2CmdLine call.
  try {
    qxcom::check(E_UNEXPECTED);
    FAIL();
  } catch (const qxcom::OleError& error) {
    EXPECT_STREQ(error.what(), "打开失败");
  }
}

}  // namespace
