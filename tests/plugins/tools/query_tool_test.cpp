// The keyboard query tool on its real window, driven by synthetic keys and
// clicks: processor order, refilling, typing, Tab, choosing, the callback;
// the stock and date processors; and the standard tool opened by typing
// over a view, keys typed fast among it, with a screenshot of the pop-up.
#include "platform/ui/fonts.h"
#include "plugins/tools/un_QueryProcessors.h"
#include "plugins/tools/un_StockTable.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/screenshot_folder.h"
#include "tests/fakes/tools_fakes.h"
#include "tests/plugins/tools/typing_driver.h"

#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using qxcom::ComPtr;

}  // namespace

// Lists in failure messages as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& Text, std::ostream* Out) { *Out << '"' << Text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

std::u16string U16(const QString& Text) { return Text.toStdU16String(); }

qxcom::WideString Wide(const QString& Text) { return qxcom::WideString(U16(Text)); }

// Answers a fixed list, counting the queries and their texts.
class FakeProcessor final : public TDispatchedObject<FakeProcessor, IvknQueryProcessor> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeProcessor> interfaceTable[] = {
      qxcom::interfaceEntry<FakeProcessor, IvknQueryProcessor>(IID_IvknQueryProcessor)};

  FakeProcessor(QString Caption, QStringList Answers) : Caption(std::move(Caption)), Answers(std::move(Answers)) {}

  QString Caption;
  QStringList Answers;
  bool Changed = true;
  QStringList Texts;  // of every query

  HRESULT Query(BSTR Text, VARIANT_BOOL* Found) override {
    Texts << QString::fromUtf16(Text ? Text : u"", SysStringLen(Text));
    *Found = Changed ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetCount(int32_t* Result) override { return *Result = int32_t(Answers.size()), S_OK; }
  HRESULT GetItemText(int32_t Index, BSTR* Result) override { return *Result = Wide(Answers.at(Index)).detach(), S_OK; }
  HRESULT GetCaption(BSTR* Result) override { return *Result = Wide(Caption).detach(), S_OK; }
};

class FakeCallBack final : public TDispatchedObject<FakeCallBack, IvknQueryCallBack> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeCallBack> interfaceTable[] = {
      qxcom::interfaceEntry<FakeCallBack, IvknQueryCallBack>(IID_IvknQueryCallBack)};
  std::vector<std::tuple<IvknQueryTool*, IvknQueryProcessor*, int32_t>> Calls;
  HRESULT DoQueryResult(IvknQueryTool* Tool, IvknQueryProcessor* Processor, int32_t Index) override {
    Calls.emplace_back(Tool, Processor, Index);
    return S_OK;
  }
};

using query_test::ShownTool;

// Shows the tool modally and runs While inside its loop; the window is
// closed afterwards if While left it open.
void WhileShown(IvknQueryTool& Tool, std::function<void(TdlgQueryTool&)> While) {
  QTimer::singleShot(0, [&Tool, While] {
    TdlgQueryTool* window = ShownTool();
    ASSERT_NE(window, nullptr);
    While(*window);
    if (window->isVisible()) Tool.Set_Visible(VARIANT_FALSE);
  });
  ASSERT_EQ(Tool.Set_Visible(VARIANT_TRUE), S_OK);
}

// The groups as "caption: button, button" lines, the selected button in brackets.
QString Groups(const TdlgQueryTool& Window) {
  const TQueryButtonList& list = *Window.Buttons();
  QStringList lines;
  for (int group = 0; group < list.GroupCount(); ++group) {
    QStringList buttons = list.GroupButtons(group);
    if (group == list.SelectedGroup()) buttons[list.SelectedButton()] = "[" + buttons[list.SelectedButton()] + "]";
    lines << list.GroupCaption(group) + ": " + buttons.join(", ");
  }
  return lines.join("\n");
}

QString QueryText(IvknQueryTool& Tool) {
  qxcom::WideString text;
  EXPECT_EQ(Tool.Get_QueryText(text.put()), S_OK);
  return QString::fromStdU16String(text.toUtf16());
}

ComPtr<IvknQueryProcessor> Selected(IvknQueryTool& Tool, int32_t* Index) {
  ComPtr<IvknQueryProcessor> processor;
  EXPECT_EQ(Tool.Get_SelectedProcessor(processor.put()), S_OK);
  EXPECT_EQ(Tool.Get_SelectedIndex(Index), S_OK);
  return processor;
}

void SaveShot(const QImage& Shot, const char* Name) {
  EXPECT_TRUE(Shot.save(qxtest::screenshotFolder() + "/" + Name));
}

class QueryTool : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qxui::setupApplicationFonts(*qApp); }

  ComPtr<FakeProcessor> Processor(const QString& Caption, QStringList Answers = {}) {
    return ComPtr<FakeProcessor>(new FakeProcessor(Caption, std::move(Answers)));
  }
  QStringList Captions() {
    QStringList captions;
    for (IvknQueryProcessor* processor : tool->Tool().Processors())
      captions << static_cast<FakeProcessor*>(processor)->Caption;
    return captions;
  }

  ComPtr<TqxQueryTool> tool{new TqxQueryTool};
};

TEST_F(QueryTool, ProcessorsGoWhereTheirOrderSays) {
  struct Case {
    QStringList Before;
    int32_t Order;
    QStringList After;
  };
  const Case cases[] = {
      {{}, 3, {"N"}},
      {{"A", "B"}, 0, {"N", "A", "B"}},
      {{"A", "B"}, -2, {"N", "A", "B"}},
      {{"A"}, 1, {"A", "N"}},
      {{"A", "B"}, 1, {"A", "B", "N"}},
      {{"A", "B", "C"}, 1, {"A", "B", "N", "C"}},
      {{"A", "B"}, 5, {"A", "B", "N"}},
  };
  for (const Case& c : cases) {
    tool = ComPtr<TqxQueryTool>(new TqxQueryTool);
    for (const QString& caption : c.Before) ASSERT_EQ(tool->AddProcessor(Processor(caption).get(), 99), S_OK);
    ASSERT_EQ(tool->AddProcessor(Processor("N").get(), c.Order), S_OK);
    EXPECT_EQ(Captions(), c.After) << c.Before.join(",").toStdString() << " order " << c.Order;
  }
  EXPECT_EQ(tool->AddProcessor(nullptr, 0), S_OK);
  EXPECT_EQ(Captions().size(), 3);
}

TEST_F(QueryTool, RefillingShowsOneGroupPerProcessorAndSelectsTheFirstAnswer) {
  const auto empty = Processor("Empty");
  const auto stocks = Processor("Stocks", {"600000", "600036"});
  const auto dates = Processor("Dates", {"today"});
  tool->AddProcessor(empty.get(), 0);
  tool->AddProcessor(stocks.get(), 1);
  tool->AddProcessor(dates.get(), 2);
  tool->Set_QueryText(Wide("60").get());
  EXPECT_TRUE(stocks->Texts.isEmpty()) << "no refill while hidden";

  WhileShown(*tool, [&](TdlgQueryTool& window) {
    EXPECT_EQ(window.windowTitle(), "【60】");
    EXPECT_EQ(window.size(), QSize(183, 315));
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Groups(window), "Empty: \nStocks: [600000], 600036\nDates: today");
    EXPECT_EQ(stocks->Texts, QStringList{"60"});

    // Disabled: an empty group goes, an unchanged one stays as it was.
    tool->Set_Enabled(VARIANT_FALSE);
    stocks->Changed = false;
    stocks->Answers = QStringList{"changed but not told"};
    dates->Answers = QStringList{"yesterday"};
    QTest::keyClick(&window, '0');
    EXPECT_EQ(Groups(window), "Stocks: [600000], 600036\nDates: yesterday");
    EXPECT_EQ(window.windowTitle(), "【600】");

    // A group that comes back is added at the end.
    tool->Set_Enabled(VARIANT_TRUE);
    QTest::keyClick(&window, '1');
    EXPECT_EQ(Groups(window), "Stocks: [changed but not told]\nDates: yesterday\nEmpty: ");

    // The same text does not refill; a new one does, while showing.
    const auto queries = dates->Texts.size();
    tool->Set_QueryText(Wide("6001").get());
    EXPECT_EQ(dates->Texts.size(), queries);
    tool->Set_QueryText(Wide("X").get());
    EXPECT_EQ(dates->Texts.last(), "X");

    // A processor removed takes its group with it.
    tool->RemoveProcessor(stocks.get());
    EXPECT_EQ(Groups(window), "Dates: yesterday\nEmpty: ");
  });
}

TEST_F(QueryTool, TypingEditsTheTextAndRefills) {
  const auto names = Processor("Names", {"浦发银行"});
  tool->AddProcessor(names.get(), 0);
  tool->Set_QueryText(Wide("P").get());
  WhileShown(*tool, [&](TdlgQueryTool& window) {
    QTest::keyClicks(&window, "fy");
    EXPECT_EQ(QueryText(*tool), "Pfy");
    // An input method commits a whole word: one refill for it.
    const auto before = names->Texts.size();
    QInputMethodEvent commit;
    commit.setCommitString("浦发");
    QApplication::sendEvent(&window, &commit);
    EXPECT_EQ(names->Texts.size(), before + 1);
    EXPECT_EQ(names->Texts.last(), "Pfy浦发");
    EXPECT_EQ(window.windowTitle(), "【Pfy浦发】");
    // A character outside the basic plane goes in one Backspace.
    commit.setCommitString(QString::fromUcs4(U"\U00020000"));
    QApplication::sendEvent(&window, &commit);
    QTest::keyClick(&window, Qt::Key_Backspace);
    QTest::keyClick(&window, Qt::Key_Backspace);
    EXPECT_EQ(QueryText(*tool), "Pfy浦");
    // Control keys add nothing.
    QTest::keyClick(&window, 'c', Qt::ControlModifier);
    EXPECT_EQ(QueryText(*tool), "Pfy浦");
    for (int i = 0; i < 4; ++i) QTest::keyClick(&window, Qt::Key_Backspace);
    EXPECT_EQ(QueryText(*tool), "");
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Backspace);
    EXPECT_FALSE(window.isVisible()) << "Backspace on an empty text closes";
  });
  WhileShown(*tool, [&](TdlgQueryTool& window) {
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
  });
  int32_t index = 0;
  EXPECT_FALSE(Selected(*tool, &index));
  EXPECT_EQ(index, -1);
}

TEST_F(QueryTool, TabGoesToTheNextGroupWithAnswersAndWraps) {
  const auto a = Processor("A", {"a1", "a2"});
  const auto none = Processor("None");
  const auto b = Processor("B", {"b1"});
  for (auto* processor : {a.get(), none.get(), b.get()}) tool->AddProcessor(processor, 9);
  WhileShown(*tool, [&](TdlgQueryTool& window) {
    QTest::keyClick(&window, Qt::Key_Down);
    EXPECT_EQ(Groups(window), "A: a1, [a2]\nNone: \nB: b1");
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(Groups(window), "A: a1, a2\nNone: \nB: [b1]");
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(Groups(window), "A: [a1], a2\nNone: \nB: b1");
    // With one group of answers Tab stays.
    b->Answers.clear();
    QTest::keyClick(&window, 'x');
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(Groups(window), "A: [a1], a2\nNone: \nB: ");
    // Without answers nothing is selected and Tab does nothing; Enter, with
    // nothing to choose, ends the query.
    a->Answers.clear();
    QTest::keyClick(&window, 'x');
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_EQ(Groups(window), "A: \nNone: \nB: ");
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
  });
  int32_t index = 0;
  EXPECT_FALSE(Selected(*tool, &index));
}

TEST_F(QueryTool, ChoosingClosesOrTellsTheCallBack) {
  const auto a = Processor("A", {"a1"});
  const auto b = Processor("B", {"b1", "b2", "b3"});
  tool->AddProcessor(a.get(), 0);
  tool->AddProcessor(b.get(), 1);
  int32_t index = 0;
  // A click on the third button of B.
  WhileShown(*tool, [&](TdlgQueryTool& window) {
    TQueryButtonList& list = *window.Buttons();
    const int row = list.fontMetrics().height() + 8;
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(40, row * 5 + row / 2));
    EXPECT_FALSE(window.isVisible());
  });
  EXPECT_EQ(Selected(*tool, &index).get(), b.get());
  EXPECT_EQ(index, 2);
  // Typing again forgets the choice; Enter chooses the selected button.
  WhileShown(*tool, [&](TdlgQueryTool& window) {
    QTest::keyClick(&window, 'q');
    EXPECT_FALSE(Selected(*tool, &index));
    EXPECT_EQ(index, -1);
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::keyClick(&window, Qt::Key_Enter);
    EXPECT_FALSE(window.isVisible());
  });
  EXPECT_EQ(Selected(*tool, &index).get(), b.get());
  EXPECT_EQ(index, 0);

  // With a callback the window stays open until someone closes it.
  const ComPtr<FakeCallBack> callBack(new FakeCallBack);
  tool->Set_CallBack(callBack.get());
  WhileShown(*tool, [&](TdlgQueryTool& window) {
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(window.isVisible());
  });
  ASSERT_EQ(callBack->Calls.size(), 1u);
  EXPECT_EQ(callBack->Calls[0],
            std::make_tuple(static_cast<IvknQueryTool*>(tool.get()), static_cast<IvknQueryProcessor*>(a.get()), 0));
  // Removing the chosen processor forgets the choice.
  tool->RemoveProcessor(a.get());
  EXPECT_FALSE(Selected(*tool, &index));
}

// ---- the stock and date processors ----

std::shared_ptr<const TInternalStockEnum> StockTable(std::vector<tools_test::StockRow> Rows) {
  const ComPtr<tools_test::FakeStockEnum> source(new tools_test::FakeStockEnum(std::move(Rows)));
  return std::make_shared<const TInternalStockEnum>(*source);
}

// The same table at every query.
Tqx2StockQueryProcessor::TStockTable DemoStocks() {
  const auto table = StockTable({
      {0x01010001, u"600000", u"浦发银行", u"PFYH", 20000101},
      {0x01010002, u"600036", u"招商银行", u"ZSYH", 20000101},
      {0x01010003, u"601318", u"中国平安", u"ZGPA", 20000101},
      {0x02010001, u"000001", u"平安银行", u"PAYH", 20000101},
      {0x01010004, u"600600", u"青岛啤酒", u"QDPJ", 20000101},
      {0x02010002, u"000600", u"建投能源", u"JTNY", 20000101},
      {0x01010005, u"601600", u"中国铝业", u"ZGLY", 20000101},
      {0x01010006, u"900901", u"云赛B股", u"YS BG", 20000101},
      {0x01010007, u"600001", u"S ST 邯钢", u"S STHG", 20000101},
      {0x02010003, u"300123", u"信息科技", u"XXKJ", 20000101},
  });
  return [table] { return table; };
}

QStringList Answers(IvknQueryProcessor& Processor, const QString& Text, VARIANT_BOOL* Changed = nullptr) {
  VARIANT_BOOL changed = VARIANT_FALSE;
  EXPECT_EQ(Processor.Query(Wide(Text).get(), &changed), S_OK) << Text.toStdString();
  if (Changed) *Changed = changed;
  int32_t count = 0;
  EXPECT_EQ(Processor.GetCount(&count), S_OK);
  QStringList answers;
  for (int32_t i = 0; i < count; ++i) {
    qxcom::WideString text;
    EXPECT_EQ(Processor.GetItemText(i, text.put()), S_OK);
    answers << QString::fromStdU16String(text.toUtf16());
  }
  return answers;
}

QStringList Codes(IvknQueryProcessor& Processor, const QString& Text) {
  QStringList codes;
  for (const QString& answer : Answers(Processor, Text)) codes << answer.section(' ', 0, 0);
  return codes;
}

TEST(StockQuery, ScoresAndOrder) {
  const ComPtr<Tqx2StockQueryProcessor> stocks(new Tqx2StockQueryProcessor(DemoStocks()));
  struct Case {
    const char* Text;
    QStringList Codes;
  };
  const Case cases[] = {
      {"600", {"600000", "600001", "600036", "600600", "000600", "601600"}},  // prefix, suffix, then inside
      {"001", {"000001", "600001", "300123"}},                                // suffix before inside
      {"zgpa", {"601318"}},                                                   // lower-case initials
      {"zg", {"601318", "601600"}},
      {"ssth", {"600001"}},            // initials without their blank
      {"sst", {"600001"}},             // name without its blank
      {"平安", {"000001", "601318"}},  // prefix first, then inside
      {"bg", {"900901"}},              // inside the initials
      {"浦发", {"600000"}},
      {"nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Codes(*stocks, c.Text), c.Codes) << c.Text;

  EXPECT_EQ(Answers(*stocks, "600036"), QStringList{"600036    招商银行"});
  int32_t id = 0;
  EXPECT_EQ(stocks->GetItemStockID(0, &id), S_OK);
  EXPECT_EQ(id, 0x01010002);
  EXPECT_EQ(stocks->GetItemStockID(1, &id), E_INVALIDARG);
  qxcom::WideString text;
  EXPECT_EQ(stocks->GetItemText(-1, text.put()), E_INVALIDARG);
}

TEST(StockQuery, EmptyTextAndTheChangedFlag) {
  const ComPtr<Tqx2StockQueryProcessor> stocks(new Tqx2StockQueryProcessor(DemoStocks()));
  VARIANT_BOOL changed = VARIANT_FALSE;
  EXPECT_TRUE(Answers(*stocks, "", &changed).isEmpty());
  EXPECT_EQ(changed, VARIANT_FALSE) << "nothing before, nothing now";
  Answers(*stocks, "600", &changed);
  EXPECT_EQ(changed, VARIANT_TRUE);
  Answers(*stocks, "600", &changed);
  EXPECT_EQ(changed, VARIANT_FALSE);
  Answers(*stocks, "", &changed);
  EXPECT_EQ(changed, VARIANT_TRUE);
  stocks->Set_IgnoreEmptyText(VARIANT_TRUE);
  // Every stock, by code.
  EXPECT_EQ(Codes(*stocks, ""), QStringList({"000001", "000600", "300123", "600000", "600001", "600036", "600600",
                                             "601318", "601600", "900901"}));

  const ComPtr<Tqx2StockQueryProcessor> without(new Tqx2StockQueryProcessor(nullptr));
  EXPECT_TRUE(Answers(*without, "600").isEmpty());
}

// A processor made while the table is empty finds what a later table holds;
// the answers of a table that is gone are gone with it.
TEST(StockQuery, EachQuerySearchesTheTableAsItIsNow) {
  std::shared_ptr<const TInternalStockEnum> table = StockTable({});
  const ComPtr<Tqx2StockQueryProcessor> stocks(new Tqx2StockQueryProcessor([&table] { return table; }));
  const tools_test::StockRow dongfeng{0x01010007, u"600006", u"东风汽车", u"DFQC", 20000101};
  struct Step {
    std::optional<std::vector<tools_test::StockRow>> Table;  // a new table, or the one before
    QStringList Answers;                                     // to "600006"
    bool Changed;
  };
  const Step steps[] = {
      {std::vector<tools_test::StockRow>{}, {}, false},
      {std::vector{dongfeng}, {"600006    东风汽车"}, true},
      {std::nullopt, {"600006    东风汽车"}, false},
      {std::vector<tools_test::StockRow>{{0x01010007, u"600006", u"东风股份", u"DFGF", 20000101}},
       {"600006    东风股份"},
       true},
      {std::vector<tools_test::StockRow>{{0x01010001, u"600000", u"浦发银行", u"PFYH", 20000101}}, {}, true},
      {std::vector<tools_test::StockRow>{}, {}, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    if (steps[i].Table) table = StockTable(*steps[i].Table);
    VARIANT_BOOL changed = VARIANT_FALSE;
    EXPECT_EQ(Answers(*stocks, "600006", &changed), steps[i].Answers) << "step " << i;
    EXPECT_EQ(changed != VARIANT_FALSE, steps[i].Changed) << "step " << i;
  }
}

TEST(DateQuery, WordsAndNumbers) {
  const int y = 2024;
  QDate clock(y, 5, 20);
  const ComPtr<Tqx2DateQueryProcessor> dates(new Tqx2DateQueryProcessor([&clock] { return clock; }));
  struct Case {
    const char* Text;
    std::vector<int32_t> Dates;
  };
  const Case cases[] = {
      {"20240512", {20240512}},
      {"12", {20240512, 20240102}},
      {"5 12", {20240512, 20050102}},
      {"1 2 3", {20010203}},
      {"99 1 1", {19990101}},
      {"512", {20240512, 20050102}},
      {"t", {20240520}},
      {"JIN", {20240520}},
      {"今天", {20240520}},
      {"今", {20240520}},
      {"y", {20240519}},
      {"zuotian", {20240519}},
      {"19950101", {}},
      {"20240521", {}},
      {"1 2 3 4", {}},
      {"20", {20240520}},
      {"x", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dates->DatesOf(U16(c.Text)), c.Dates) << c.Text;

  // "Yesterday" follows the clock; today stays the day the processor was made.
  clock = QDate(y, 5, 22);
  EXPECT_EQ(dates->DatesOf(u"yes"), std::vector<int32_t>{20240521});
  EXPECT_EQ(dates->DatesOf(u"today"), std::vector<int32_t>{20240520});

  EXPECT_EQ(Answers(*dates, "5 12"), QStringList({"2024年 5月12日", "2005年 1月 2日"}));
  EXPECT_EQ(Answers(*dates, "jintian"), QStringList{"2024年 5月20日，今天"});
  // A digit run too long for 32 bits fails, and the answers stay.
  VARIANT_BOOL changed = VARIANT_FALSE;
  EXPECT_NE(dates->Query(qxcom::WideString(u"1 12345678901234567890").get(), &changed), S_OK);
  int32_t count = 0, date = 0;
  dates->GetCount(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(dates->GetItemDate(0, &date), S_OK);
  EXPECT_EQ(date, 20240520);
  EXPECT_EQ(dates->GetItemDate(1, &date), E_INVALIDARG);
}

// ---- the standard tool over a view ----

class StandardTool : public QueryTool {
 protected:
  StandardTool() {
    controls.Add(&edit);
    controls.SetCommonQueryTool(standard.get());
    controls.OnQueryDone = [this](QObject*) {
      standard->Get_SelectedStockID(&stockID);
      standard->Get_SelectedDate(&date);
    };
    edit.show();
    edit.activateWindow();
  }

  // Types First into the view: the pop-up opens with it (from the event
  // loop), then While runs; the pop-up is closed afterwards if While left it
  // open.
  void TypeOverView(const QString& First, const std::function<void(TdlgQueryTool&)>& While) {
    stockID = date = 0;
    QInputMethodEvent commit;
    commit.setCommitString(First);
    if (First.size() == 1 && First[0].unicode() < 128)
      QTest::keyClick(&edit, First[0].toLatin1());
    else
      QApplication::sendEvent(&edit, &commit);
    bool ran = false;
    QTimer::singleShot(0, [While, &ran] {
      ran = true;
      TdlgQueryTool* window = ShownTool();
      ASSERT_NE(window, nullptr);
      While(*window);
      if (window->isVisible()) QTest::keyClick(window, Qt::Key_Escape);
    });
    EXPECT_TRUE(QTest::qWaitFor([&ran] { return ran; }, qxtest::kHangGuardMs));
  }

  // A page made in View, which is registered and shows with the page
  // holding the keyboard focus.
  template <class Page>
  Page* ShowPage(QWidget& View) {
    auto* page = new Page(&View);
    (new QVBoxLayout(&View))->addWidget(page);
    controls.Add(&View);
    View.show();
    View.activateWindow();
    page->setFocus();
    return page;
  }

  const ComPtr<Tqx2StandardQueryTool> standard{
      new Tqx2StandardQueryTool(DemoStocks(), [] { return QDate(2024, 5, 20); })};
  QLineEdit edit;
  Tqx2QueryToolControls controls;
  int32_t stockID = 0;
  int32_t date = 0;
};

TEST_F(StandardTool, TypingOverAViewJumpsToTheChoice) {
  TypeOverView("6", [&](TdlgQueryTool& window) {
    QTest::keyClicks(&window, "00");
    EXPECT_EQ(window.windowTitle(), "【600】");
    const QString groups = Groups(window);
    EXPECT_TRUE(groups.startsWith("股票、指数: [600000    浦发银行], 600001    S ST 邯钢")) << groups.toStdString();
    EXPECT_TRUE(groups.endsWith("切换日期: ")) << groups.toStdString();
    QTest::keyClick(&window, Qt::Key_Return);
  });
  EXPECT_EQ(stockID, 0x01010001);
  EXPECT_EQ(date, -1);
  VARIANT_BOOL flag = VARIANT_FALSE;
  standard->Get_IsStockSelected(&flag);
  EXPECT_EQ(flag, VARIANT_TRUE);
  standard->Get_IsDateSelected(&flag);
  EXPECT_EQ(flag, VARIANT_FALSE);

  TypeOverView("Z", [&](TdlgQueryTool& window) {
    QTest::keyClicks(&window, "GPA");
    QTest::keyClick(&window, Qt::Key_Return);
  });
  EXPECT_EQ(stockID, 0x01010003);

  TypeOverView("中国", [&](TdlgQueryTool& window) {
    EXPECT_EQ(Groups(window), "股票、指数: [601318    中国平安], 601600    中国铝业\n切换日期: ");
    QTest::keyClick(&window, Qt::Key_Down);
    QTest::keyClick(&window, Qt::Key_Return);
  });
  EXPECT_EQ(stockID, 0x01010005);

  TypeOverView("2", [&](TdlgQueryTool& window) {
    QTest::keyClicks(&window, "0240512");
    QTest::keyClick(&window, Qt::Key_Tab);
    QTest::keyClick(&window, Qt::Key_Return);
  });
  EXPECT_EQ(date, 20240512);
  EXPECT_EQ(stockID, -1);
}

// Keys typed fast: the tool that the first key opens takes the focus only a
// moment later, and the keys typed meanwhile go to the view. Each reaches the
// one tool, in order; Enter with nothing to choose ends that query, and the
// keys after it start the next.
TEST_F(StandardTool, KeysTypedFastAllReachOneToolInOrder) {
  int queries = 0;
  controls.OnBeforeQuery = [&queries](QObject*) { ++queries; };
  static QStringList messages;
  messages.clear();
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
  struct Case {
    const char* Typed;
    QStringList Closed;  // captions of the tools still open once the typing settled
    int32_t Stock;
    int Queries;
  };
  const Case cases[] = {
      {"hqll", {"【hqll】"}, 0, 1},
      {"000001\r", {}, 0x02010001, 1},
      {"999999\r20240105", {"【20240105】"}, 0, 2},
  };
  for (const bool burst : {false, true}) {
    for (const Case& c : cases) {
      const std::string name =
          QString(c.Typed).replace("\r", "⏎").toStdString() + (burst ? " (burst)" : " (one key a turn)");
      queries = 0;
      stockID = 0;
      query_test::TTypingSettles typing;
      query_test::TypeInto(edit.windowHandle(), c.Typed, burst);
      ASSERT_TRUE(typing.Run()) << name;
      EXPECT_EQ(typing.Closed.join(" ").toStdString(), c.Closed.join(" ").toStdString()) << name;
      EXPECT_EQ(stockID, c.Stock) << name;
      EXPECT_EQ(queries, c.Queries) << name;
      EXPECT_EQ(edit.text(), "") << name;
    }
  }
  qInstallMessageHandler(previous);
  EXPECT_FALSE(messages.join("\n").contains("不是有效的整数")) << messages.join("\n").toStdString();
}

// A page that hands the keys it leaves alone back to its parent later, one at
// a time, the next only after the parent's handler of the last has returned,
// as a web page does.
class LatePage final : public QWidget {
 public:
  explicit LatePage(QWidget* Parent) : QWidget(Parent) { setFocusPolicy(Qt::StrongFocus); }

 protected:
  void keyPressEvent(QKeyEvent* Event) override {
    Held.emplace_back(Event->clone());
    HandBackLater();
  }

 private:
  void HandBackLater() { QMetaObject::invokeMethod(this, [this] { HandBack(); }, Qt::QueuedConnection); }
  void HandBack() {
    if (HandingBack || Held.empty()) return;
    HandingBack = true;
    const std::unique_ptr<QEvent> key = std::move(Held.front());
    Held.pop_front();
    QCoreApplication::sendEvent(parentWidget(), key.get());
    HandingBack = false;
    if (!Held.empty()) HandBackLater();
  }

  std::deque<std::unique_ptr<QEvent>> Held;
  bool HandingBack = false;
};

TEST_F(StandardTool, KeysAPageHandsBackLateReachOneTool) {
  QWidget view;
  ShowPage<LatePage>(view);
  for (const bool burst : {false, true}) {
    query_test::TTypingSettles typing;
    query_test::TypeInto(view.windowHandle(), "hqll", burst);
    ASSERT_TRUE(typing.Run());
    EXPECT_EQ(typing.Closed.join(" ").toStdString(), "【hqll】") << (burst ? "burst" : "one key a turn");
  }
}

// A page that keeps the keys typed into it until the test hands them back to
// the view's parent, one at a time and in order, as a web page hands back
// the keys it leaves alone, or keeps them for good.
class ScriptedPage final : public QWidget {
 public:
  explicit ScriptedPage(QWidget* Parent) : QWidget(Parent) {
    SetHandsKeysBack(this);
    setFocusPolicy(Qt::StrongFocus);
  }

  int Holding() const { return static_cast<int>(Held.size()); }
  void HandBack() {
    const std::unique_ptr<QEvent> key = std::move(Held.front());
    Held.pop_front();
    QCoreApplication::sendEvent(parentWidget(), key.get());
  }
  // From the event loop, in a turn of its own.
  void HandBackLater() {
    QMetaObject::invokeMethod(
        this, [this] { HandBack(); }, Qt::QueuedConnection);
  }
  void Keep() { Held.pop_front(); }

 protected:
  void keyPressEvent(QKeyEvent* Event) override { Held.emplace_back(Event->clone()); }

 private:
  std::deque<std::unique_ptr<QEvent>> Held;
};

// Steps taken one after the other from the event loop, whichever loop runs
// (the tool's own among them), each once its condition holds.
struct ScriptStep {
  std::function<bool()> Ready;
  std::function<void()> Act;
};

// False when a step is still waiting after TimeoutMs.
bool RunScript(const std::vector<ScriptStep>& Steps, int TimeoutMs = 15000) {
  QEventLoop loop;
  QTimer tick;
  QElapsedTimer clock;
  std::size_t next = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (next == Steps.size() || clock.elapsed() > TimeoutMs) return loop.quit();
    if (Steps[next].Ready && !Steps[next].Ready()) return;
    const ScriptStep& step = Steps[next++];
    if (step.Act) step.Act();
  });
  clock.start();
  tick.start(1);
  loop.exec();
  return next == Steps.size();
}

void Type(QWindow* Window, const QString& Keys) {
  for (const query_test::TKey& key : query_test::KeysOf(Keys)) {
    qt_handleKeyEvent(Window, QEvent::KeyPress, key.Key, Qt::NoModifier, key.Text);
    qt_handleKeyEvent(Window, QEvent::KeyRelease, key.Key, Qt::NoModifier, key.Text);
  }
}

// A code typed fast on a page: the page hands the first key back, which
// opens the tool from the event loop; the next ones come back while it opens
// or once it shows; and the window system gives the tool the focus a moment
// after it shows, so the user's next key reaches the tool before the page
// has handed back the keys typed before it. Every key reaches the tool in
// the order typed.
TEST_F(StandardTool, KeysTypedOnAPageReachTheToolInTheOrderTyped) {
  struct Case {
    const char* Name;
    const char* IntoPage;
    std::function<void(ScriptedPage& Page)> BeforeShowing;
    std::function<void(ScriptedPage& Page, QWindow& Tool, QWindow& View)> WhileShowing;
    const char* Caption;
  };
  const Case cases[] = {
      {"the next key typed into the tool", "600",
       [](ScriptedPage& Page) {
         Page.HandBack();
         Page.HandBack();
       },
       [](ScriptedPage& Page, QWindow& Tool, QWindow&) {
         Type(&Tool, "1");
         Page.HandBack();
       },
       "【6001】"},
      {"the next key typed into the view", "600",
       [](ScriptedPage& Page) {
         Page.HandBack();
         Page.HandBack();
       },
       [](ScriptedPage& Page, QWindow&, QWindow& View) {
         Type(&View, "1");
         EXPECT_EQ(Page.Holding(), 1) << "a key typed while the tool shows stays out of the page";
         while (Page.Holding() > 0) Page.HandBack();
       },
       "【6001】"},
      {"a key handed back in a turn of its own while the tool opens", "601",
       [](ScriptedPage& Page) {
         Page.HandBack();
         Page.HandBack();
         Page.HandBackLater();
       },
       nullptr, "【601】"},
      {"a key the page keeps, then one it hands back", "602", [](ScriptedPage& Page) { Page.HandBack(); },
       [](ScriptedPage& Page, QWindow& Tool, QWindow&) {
         Type(&Tool, "1");
         Page.Keep();
         Page.HandBack();
       },
       "【621】"},
      {"the last key the page keeps", "60", [](ScriptedPage& Page) { Page.HandBack(); },
       [](ScriptedPage& Page, QWindow& Tool, QWindow&) {
         Type(&Tool, "1");
         Page.Keep();
       },
       "【61】"},
  };
  for (const Case& c : cases) {
    QWidget view;
    ScriptedPage* page = ShowPage<ScriptedPage>(view);
    const QString caption = QString::fromUtf8(c.Caption);
    QString shown;
    const bool ran = RunScript({
        {nullptr,
         [&] {
           Type(view.windowHandle(), QString::fromUtf8(c.IntoPage));
           ASSERT_EQ(page->Holding(), int(std::strlen(c.IntoPage)));
           c.BeforeShowing(*page);
         }},
        {[] { return ShownTool() != nullptr; },
         [&] {
           if (c.WhileShowing) c.WhileShowing(*page, *ShownTool()->windowHandle(), *view.windowHandle());
         }},
        {[&] { return ShownTool()->windowTitle().size() >= caption.size(); },
         [&] {
           shown = ShownTool()->windowTitle();
           QTest::keyClick(ShownTool(), Qt::Key_Escape);
         }},
        {[] { return ShownTool() == nullptr; }, nullptr},
    });
    EXPECT_TRUE(ran) << c.Name << ": shown " << (ShownTool() ? ShownTool()->windowTitle() : "none").toStdString();
    EXPECT_EQ(shown.toStdString(), c.Caption) << c.Name;
    if (ShownTool()) QTest::keyClick(ShownTool(), Qt::Key_Escape);
    controls.Remove(&view);
  }
}

// While the tool shows, the window system's requests to close another
// window are refused, a page's view with the keyboard focus among them.
TEST_F(QueryTool, OtherWindowsStayOpenWhileTheToolShows) {
  QWidget plain;
  QWidget view;
  SetHandsKeysBack(&view);
  view.setFocusPolicy(Qt::StrongFocus);
  for (QWidget* window : {&plain, &view}) {
    window->show();
    window->activateWindow();
    window->setFocus();
    WhileShown(*tool, [&](TdlgQueryTool&) {
      QCloseEvent close;
      QSpontaneKeyEvent::setSpontaneous(&close);
      QApplication::instance()->notify(window->windowHandle(), &close);
      EXPECT_TRUE(window->isVisible()) << (window == &view ? "the view" : "a window");
    });
  }
}

// The tool's modal loop ends however its window goes: hidden without a
// result, or destroyed.
TEST(QueryToolWindow, ShowingEndsWhenTheWindowIsHiddenOrDestroyed) {
  struct Case {
    const char* Name;
    std::function<void(TdlgQueryTool*& Window)> End;
  };
  const Case cases[] = {
      {"hidden", [](TdlgQueryTool*& Window) { Window->hide(); }},
      {"destroyed",
       [](TdlgQueryTool*& Window) {
         delete Window;
         Window = nullptr;
       }},
  };
  for (const Case& c : cases) {
    auto* window = new TdlgQueryTool;
    QTimer::singleShot(0, [&] { c.End(window); });
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [&] {
      ADD_FAILURE() << c.Name << ": still showing";
      QCoreApplication::exit();  // ends every loop running
    });
    stuck.start(5000);
    window->ShowModal();
    delete window;
  }
}

// A dialog's command may open the tool while the dialog is modal: the tool
// then takes the keys all the same.
TEST_F(QueryTool, OverAModalDialogTheToolTakesTheKeys) {
  const auto names = Processor("Names", {"a1"});
  tool->AddProcessor(names.get(), 0);
  QDialog dialog;
  QTimer::singleShot(0, &dialog, [&] {
    WhileShown(*tool, [&](TdlgQueryTool& window) {
      qt_handleKeyEvent(window.windowHandle(), QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
      EXPECT_EQ(QueryText(*tool), "x");
    });
    dialog.accept();
  });
  dialog.exec();
}

TEST_F(StandardTool, Screenshot) {
  TypeOverView("6", [&](TdlgQueryTool& window) {
    QTest::keyClick(&window, '0');
    EXPECT_FALSE(window.Buttons()->verticalScrollBar()->isVisible());
    const QImage shot = window.grab().toImage();
    SaveShot(shot, "query_tool.png");
    // The selected first answer is drawn in the selection colour.
    const int row = window.Buttons()->fontMetrics().height() + 8;
    EXPECT_EQ(shot.pixelColor(150, row + row / 2), QColor(223, 223, 239));
    EXPECT_EQ(shot.pixelColor(150, 2 * row + row / 2), QColor(Qt::white));
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  EXPECT_EQ(stockID, 0);
}

}  // namespace
