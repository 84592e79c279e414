// The query-tool text items: how typed queries find items, with and without
// a command prefix, and items freed while results still name them.
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "tests/fakes/service_fakes.h"

#include <gtest/gtest.h>

namespace {

using qxcom::ComPtr;
using qxcom::WideString;
using qxpublic_test::textOf;

std::vector<std::u16string> resultsOf(TSimpleTextQueryToolProcessor& processor, std::u16string_view query) {
  VARIANT_BOOL handled = VARIANT_FALSE;
  EXPECT_EQ(processor.Query(WideString(query).get(), &handled), S_OK);
  EXPECT_EQ(handled, VARIANT_TRUE);
  int32_t count = 0;
  EXPECT_EQ(processor.GetCount(&count), S_OK);
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < count; ++i) {
    BSTR text = nullptr;
    EXPECT_EQ(processor.GetItemText(i, &text), S_OK);
    texts.push_back(textOf(text));
    SysFreeString(text);
  }
  return texts;
}

// The K-line window's indicators as it offers them: name, initials, key.
ComPtr<TSimpleTextQueryToolProcessor> indicators() {
  ComPtr<TSimpleTextQueryToolProcessor> processor(new TSimpleTextQueryToolProcessor);
  processor->Caption = u"指标窗";
  for (const auto& [name, initials, key] :
       {std::tuple{u"均线", u"JX", u"MA"}, {u"成交量", u"CJL", u"VOL"}, {u"资金流量", u"ZJLL", u"VKN_MF"}}) {
    TSimpleTextItem* item = processor->AddItem(std::u16string(name) + u"[" + key + u"]");
    item->AddMatchText(name);
    item->AddMatchText(initials);
    item->AddMatchText(key);
  }
  processor->AddItem(u"无匹配文字");
  return processor;
}

TEST(QueryToolItems, QueriesWithAndWithoutThePrefix) {
  auto plain = indicators();
  auto prefixed = indicators();
  prefixed->SetCommandPrefix(u"zb");
  const std::vector<std::u16string> all = {u"均线[MA]", u"成交量[VOL]", u"资金流量[VKN_MF]"};
  const struct {
    TSimpleTextQueryToolProcessor* processor;
    const char16_t* query;
    std::vector<std::u16string> found;
  } cases[] = {
      {plain.get(), u"", {}},                                       // nothing typed, no prefix: nothing
      {prefixed.get(), u"", all},                                   // the prefix matches an empty text too
      {prefixed.get(), u"Z", all},                                  // a partly typed prefix
      {prefixed.get(), u"ZB", all},                                 // the whole prefix, nothing after it
      {prefixed.get(), u"ZBMA", {u"均线[MA]"}},                     // what follows the prefix is searched
      {prefixed.get(), u"MA", {u"均线[MA]"}},                       // the prefix is optional
      {plain.get(), u"ma", {u"均线[MA]"}},                          // ASCII case does not count
      {plain.get(), u"JL", {u"成交量[VOL]", u"资金流量[VKN_MF]"}},  // anywhere in a match text
      {plain.get(), u"交量", {u"成交量[VOL]"}},
      {plain.get(), u"_mf", {u"资金流量[VKN_MF]"}},
      {plain.get(), u"配", {}},  // display texts are not searched
  };
  for (const auto& c : cases) EXPECT_EQ(resultsOf(*c.processor, c.query), c.found) << qxcom::utf16ToUtf8(c.query);

  BSTR caption = nullptr;
  EXPECT_EQ(plain->GetCaption(&caption), S_OK);
  EXPECT_EQ(textOf(caption), u"指标窗");
  SysFreeString(caption);
}

TEST(QueryToolItems, ResultsGiveTheItemsAndTheirData) {
  auto processor = indicators();
  int column = 0;
  resultsOf(*processor, u"cjl");
  TSimpleTextItem* item = processor->GetResult(0);
  EXPECT_EQ(item->DisplayText, u"成交量[VOL]");
  EXPECT_EQ(item->Owner, processor.get());
  item->Data = &column;
  resultsOf(*processor, u"VOL");
  EXPECT_EQ(processor->GetResult(0)->Data, &column);
  EXPECT_THROW(processor->GetResult(1), std::out_of_range);
  BSTR text = nullptr;
  EXPECT_NE(processor->GetItemText(1, &text), S_OK);
  EXPECT_EQ(text, nullptr);
}

TEST(QueryToolItems, FreedItemsLeaveTheResults) {
  auto processor = indicators();
  EXPECT_EQ(resultsOf(*processor, u"L").size(), 2u);
  processor->FreeItem(processor->GetResult(0));
  int32_t count = 0;
  processor->GetCount(&count);
  ASSERT_EQ(count, 1);
  BSTR text = nullptr;
  EXPECT_EQ(processor->GetItemText(0, &text), S_OK);
  EXPECT_EQ(textOf(text), u"资金流量[VKN_MF]");
  SysFreeString(text);
  EXPECT_EQ(resultsOf(*processor, u"L"), (std::vector<std::u16string>{u"资金流量[VKN_MF]"}));

  processor->ClearItems();
  processor->GetCount(&count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(resultsOf(*processor, u"MA").empty());
}

}  // namespace
