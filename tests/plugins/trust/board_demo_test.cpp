// The net-value board over the demo market: the loads through the host's
// real objects, the cells they make and fill, typing a fund, a screenshot.
#include "platform/com/bstr.h"
#include "platform/ui/fonts.h"
#include "platform/ui/messages.h"
#include "plugins/trust/frm_FundEx.h"
#include "plugins/trust/un_FundItemScales.h"
#include "qx2base/frames/un_QueryToolControlHelper.h"
#include "qx2base/routines/un_MatchInitial.h"
#include "qxPublic/un_CommonQueryToolProcessor.h"
#include "tests/fakes/hang_guard.h"
#include "tests/plugins/trust/demo_store.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <algorithm>

namespace {

// Runs the real fund frame over the demo store. SetUp creates and shows the frame without loading
// it, so a test can act before load(), as the typing test does.
class FundBoardOverDemo : public trust_test::DemoStore {
 protected:
  void SetUp() override {
    qxui::setupApplicationFonts(*qApp);
    frame = TfrmQXBase::Create<TfrmFundEx>();
    frame->resize(1000, 700);
    frame->show();
  }
  void TearDown() override {
    frame->BeforeDestruction();
    delete frame;
  }
  void load() {
    ASSERT_TRUE(frame->DoInitialize(nullptr));
    // Pumps events until IsLoading turns false, bounded by the hang guard. The extra processEvents
    // call then lets queued updates land before the assertions.
    ASSERT_TRUE(qxui::waitWhilePumping([&] { return !frame->IsLoading(); }, qxtest::kHangGuardMs));
    QApplication::processEvents();
  }
  // The fund codes of kind 2 in the store, ascending.
  static QStringList boardCodes() {
    // Reads the fund list straight from the host's enumeration, apart from the frame, so the
    // frame's cells can be compared with it. A fund is kept when its Get_Value8At kind is 2.
    const auto funds = host->Ask<Iqx2FundEnum>(IID_Iqx2FundEnum);
    qxcom::check(funds->Prepare());
    int32_t count = 0;
    qxcom::check(funds->Get_Count(&count));
    QStringList codes;
    for (int32_t i = 0; i < count; ++i) {
      int32_t kind = 0;
      qxcom::check(funds->Get_Value8At(i, &kind));
      qxcom::WideString code;
      qxcom::check(funds->Get_FundCodeAt(i, code.put()));
      if (kind == 2) codes << QString::fromStdU16String(std::u16string(code.view()));
    }
    std::sort(codes.begin(), codes.end());
    return codes;
  }
  // Counts valid entries over the inclusive range First..Last. For example, First = count - 60 and
  // Last = count - 1 cover the last 60 dates.
  static int validIn(Iqx2ValueEnum* Values, int32_t First, int32_t Last) {
    int valid = 0;
    for (int32_t i = First; i <= Last; ++i) {
      VARIANT_BOOL ok = VARIANT_FALSE;
      qxcom::check(Values->Get_Valid(i, &ok));
      valid += ok != VARIANT_FALSE;
    }
    return valid;
  }

  TfrmFundEx* frame = nullptr;
};

TEST_F(FundBoardOverDemo, LoadsACellPerBoardFundWithItsNetValuesOverTheLastSixtyTradeDates) {
  load();
  const auto& cells = frame->Board()->Items();
  QStringList codes;
  for (TFundItem* cell : cells) codes << cell->Code();
  ASSERT_FALSE(codes.isEmpty());
  EXPECT_EQ(codes, boardCodes());

  Iqx2DateServer* dates = frame->Board()->DateServer();
  const int32_t count = DateServerValue(dates, &Iqx2DateServer::Get_DateCount);
  // The demo store holds 750 dates. The 60-date page ends at the last one, with the cursor on its
  // last slot, 59.
  EXPECT_EQ(count, 750);
  EXPECT_EQ(DateServerValue(dates, &Iqx2DateServer::Get_PageSize), 60);
  EXPECT_EQ(DateServerValue(dates, &Iqx2DateServer::Get_RangeEnd), count - 1);
  EXPECT_EQ(DateServerValue(dates, &Iqx2DateServer::Get_Cursor), 59);
  for (TFundItem* cell : cells) {
    SCOPED_TRACE(cell->Code().toStdString());
    EXPECT_EQ(validIn(cell->NetValues(), count - 60, count - 1), 60);
    EXPECT_TRUE(cell->NetValueMapper());
  }
  EXPECT_GT(frame->Board()->IndexHigh(), frame->Board()->IndexLow());
  EXPECT_GT(frame->Board()->IndexLow(), 0);
}

// Typing before the funds have loaded must not leave them out of later queries.
TEST_F(FundBoardOverDemo, TypingFindsAFundByItsInitialsEvenWhenTheFirstQueryCameEarly) {
  // The first query comes before load and finds no processor yet. After load, the second call must
  // build one that includes every fund.
  frame->QueryControls()->OnBeforeQuery(nullptr);
  EXPECT_EQ(frame->FundQuery(), nullptr);
  load();
  frame->QueryControls()->OnBeforeQuery(nullptr);
  TSimpleTextQueryToolProcessor* query = frame->FundQuery();
  ASSERT_NE(query, nullptr);
  TFundItem* wanted = frame->Board()->Items().back();
  // GetPYCode turns the last cell's name into its initials. The results' Data pointers are then
  // searched for that cell.
  const qxcom::WideString initials(GetPYCode(wanted->Name().toStdU16String()));
  VARIANT_BOOL handled = VARIANT_FALSE;
  qxcom::check(query->Query(initials.get(), &handled));
  int32_t found = 0;
  qxcom::check(query->GetCount(&found));
  std::vector<void*> cells;
  for (int32_t i = 0; i < found; ++i) cells.push_back(query->GetResult(i)->Data);
  EXPECT_NE(std::find(cells.begin(), cells.end(), wanted), cells.end());
}

TEST_F(FundBoardOverDemo, NameOrderAndDrawingTogglesFromThePopupMenu) {
  load();
  const QList<QAction*> actions = frame->PopupMenu()->actions();
  auto named = [&](const QString& Text) {
    return *std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->text() == Text; });
  };
  // The first action orders the cells by name and unchecks code order. The overlay action hides
  // the candles but keeps the net-value line, and code order restores the code sort.
  named(QStringLiteral("名称序"))->trigger();
  const auto& cells = frame->Board()->Items();
  EXPECT_TRUE(
      std::is_sorted(cells.begin(), cells.end(), [](TFundItem* a, TFundItem* b) { return a->Name() < b->Name(); }));
  EXPECT_FALSE(named(QStringLiteral("代码序"))->isChecked());
  named(QStringLiteral("叠加K线"))->trigger();
  EXPECT_FALSE(frame->Board()->IsKlineVisible());
  EXPECT_TRUE(frame->Board()->IsValueVisible());
  named(QStringLiteral("代码序"))->trigger();
  EXPECT_TRUE(
      std::is_sorted(cells.begin(), cells.end(), [](TFundItem* a, TFundItem* b) { return a->Code() < b->Code(); }));
}

TEST_F(FundBoardOverDemo, Screenshot) {
  load();
  const auto& cells = frame->Board()->Items();
  ASSERT_GE(cells.size(), 2u);
  frame->Board()->SelectItem(cells[1]);
  QTest::mouseMove(cells[0], QPoint(150, 80));
  QApplication::processEvents();
  const QImage shot = frame->grab().toImage();
  SaveScreenshot(shot, "trust_fund_board_demo.png");
  // Cell geometry is relative to the board, so it is shifted by the board's offset in the frame to
  // line up with the grab.
  const QRect first = cells[0]->geometry().translated(frame->Board()->mapTo(frame, QPoint(0, 0)));
  int yellow = 0;
  // Counts pure yellow pixels inside cell 0, past a 32-pixel margin at the left and top and 6
  // pixels above the bottom. More than 100 is taken as the drawn net-value line.
  for (int x = first.left() + 32; x < first.right(); ++x)
    for (int y = first.top() + 32; y < first.bottom() - 6; ++y) yellow += shot.pixelColor(x, y) == QColor(255, 255, 0);
  EXPECT_GT(yellow, 100) << "the net-value line";
}

}  // namespace
