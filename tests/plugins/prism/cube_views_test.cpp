// The views' base and the board side of the cube on a frame stand-in: keys
// and wheel through the real trade-date server, per-board view data, board
// picking, sorting and ranks, the tree's check marks, the board query and
// the board colours.
#include "qxPublic/dlg_BoardStock.h"
#include "plugins/prism/un_MagicCubeBoards.h"
#include "plugins/prism/un_MagicCubeDrawItem.h"
#include "plugins/prism/un_MarkedBoards.h"
#include "plugins/tools/un_qx2DateServer.h"
#include "tests/fakes/prism_fakes.h"

#include <gtest/gtest.h>
#include <QStandardItemModel>
#include <QTableView>

namespace {

class PlainView final : public TMagicCubeDrawItem {
 public:
  using TMagicCubeDrawItem::TMagicCubeDrawItem;
  void Paint(qxui::Canvas&, const QRect&) override {}
  QString DataID() const override { return QStringLiteral("Plain"); }
  QString Title() const override { return QStringLiteral("Plain"); }
  bool Zoom(bool Out) override {
    Zooms.push_back(Out);
    return ZoomAnswer;
  }
  std::vector<bool> Zooms;
  bool ZoomAnswer = false;
};

std::vector<int32_t> tradeDates(int count) {
  std::vector<int32_t> dates;
  for (int i = 0; i < count; ++i) dates.push_back(20240000 + 100 * (1 + i / 28) + 1 + i % 28);
  return dates;
}

class CubeView : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<int32_t> dates = tradeDates(200);
    VARIANT list{};
    list.vt = VT_ARRAY | VT_I4;
    list.parray = qxcom::makeIntArray(dates);
    frame.Server->LoadDates(list);
    // VariantClear frees the array made above, because list holds it as VT_ARRAY | VT_I4.
    VariantClear(&list);
    // The Shift step in the key test divides this page size of 51 by ten, giving 5, and the
    // Shift+Control step moves by all 51.
    frame.Server->Set_PageSize(51);
    frame.Server->Set_Cursor(34);
    frame.Server->MoveRange(100 - 199);  // range end at 100
  }
  // Calls one of the server's integer getters through a member pointer and drops the HRESULT, so a
  // getter that fails without writing yields 0.
  int32_t get(HRESULT (Iqx2DateServer::*getter)(int32_t*)) {
    int32_t value = 0;
    (frame.Server.get()->*getter)(&value);
    return value;
  }

  prism_test::CubeStandIn frame;
  PlainView view{&frame};
};

// The loop reads the range end and the cursor before each key and checks only the differences, so
// each row's expected move is relative to wherever the previous key left things.
TEST_F(CubeView, KeysMoveTheRangeOrTheCursor) {
  struct Step {
    int key;
    Qt::KeyboardModifiers modifiers;
    int rangeMove;
    int cursorMove;
    bool handled;
  } steps[] = {
      {Qt::Key_PageUp, Qt::NoModifier, -1, 0, true},
      {Qt::Key_PageDown, Qt::NoModifier, 1, 0, true},
      {Qt::Key_Right, Qt::NoModifier, 0, 1, true},
      {Qt::Key_Left, Qt::NoModifier, 0, -1, true},
      {Qt::Key_Right, Qt::ControlModifier, 1, 0, true},
      {Qt::Key_Right, Qt::ShiftModifier, 5, 0, true},  // 51 div 10
      {Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier, -51, 0, true},
      {Qt::Key_Right, Qt::AltModifier, 0, 1, true},  // any other shift state steps the cursor
      {Qt::Key_Comma, Qt::NoModifier, 0, 0, false},  // Zoom answers false
      {Qt::Key_A, Qt::NoModifier, 0, 0, false},
  };
  for (const auto& step : steps) {
    const int32_t end = get(&Iqx2DateServer::Get_RangeEnd);
    const int32_t cursor = get(&Iqx2DateServer::Get_Cursor);
    // The comma row runs with ZoomAnswer false: KeyDown returns false, yet Zoom is still called
    // with true, which is why Zooms below starts with true.
    EXPECT_EQ(view.KeyDown(step.key, step.modifiers), step.handled) << step.key;
    EXPECT_EQ(get(&Iqx2DateServer::Get_RangeEnd) - end, step.rangeMove) << step.key << " " << step.modifiers;
    EXPECT_EQ(get(&Iqx2DateServer::Get_Cursor) - cursor, step.cursorMove) << step.key << " " << step.modifiers;
  }
  // Once Zoom answers true, KeyDown reports the zoom keys as handled; the recorded arguments show
  // period asking Zoom(false) and keypad minus asking Zoom(true).
  view.ZoomAnswer = true;
  EXPECT_TRUE(view.KeyDown(Qt::Key_Period, Qt::NoModifier));
  EXPECT_TRUE(view.KeyDown(Qt::Key_Minus, Qt::KeypadModifier));
  EXPECT_EQ(view.Zooms, (std::vector<bool>{true, false, true}));
}

// Each 120 of delta moves the range end one date against the sign of delta, truncated: 240 gives
// -2, 359 / 120 = 2.99 gives -2, and -119 gives 0 rather than 1.
TEST_F(CubeView, WheelTurnsTruncateTowardZero) {
  const struct {
    int delta;
    int move;
  } turns[] = {{240, -2}, {-120, 1}, {-119, 0}, {359, -2}};
  for (const auto& turn : turns) {
    const int32_t end = get(&Iqx2DateServer::Get_RangeEnd);
    view.MouseWheel(turn.delta);
    EXPECT_EQ(get(&Iqx2DateServer::Get_RangeEnd) - end, turn.move) << turn.delta;
  }
}

TEST_F(CubeView, EscapeErasesTheDrawings) {
  ASSERT_TRUE(view.HasUIManager());
  view.UIManager()->Set_CurrentTool(nullptr);
  qxcom::ComPtr<IqxUIPainterEnumerator> painters = view.UIManager()->GetPainters();
  qxcom::ComPtr<IqxUIPainter> line;
  // Takes the painter the fresh enumerator currently points at and makes it the tool for a single
  // left drag.
  painters->Current(line);
  view.UIManager()->Set_CurrentTool(line.get());
  view.MouseDown(TMouseButton::mbLeft, ssLeft, 10, 10);
  view.MouseMove(ssLeft, 40, 40);
  view.MouseUp(TMouseButton::mbLeft, 0, 40, 40);
  // One committed item is the precondition; Escape must then report the key as handled and leave
  // the list empty.
  EXPECT_EQ(view.UIManager()->GetItems()->Count(), 1);
  EXPECT_TRUE(view.KeyDown(Qt::Key_Escape, Qt::NoModifier));
  EXPECT_EQ(view.UIManager()->GetItems()->Count(), 0);
}

// The counter is global because ReturnData objects are created inside GetData; Load bumps it, so
// the test counts how many fresh ReturnData instances were built and loaded.
struct Loads {
  int count = 0;
};
Loads loads;

class ReturnData final : public TMagicCubeData {
 public:
  using TMagicCubeData::TMagicCubeData;
  void Calculate() override {}
  void Load() override { ++loads.count; }
};
// FlowData is a second class asked for under the same name, to show that the cached entry is
// checked against the requested class as well as the name.
class FlowData final : public TMagicCubeData {
 public:
  using TMagicCubeData::TMagicCubeData;
  void Calculate() override {}
};

TEST(FinanceBoardData, ViewDataByNameAndClassAndValuesByDate) {
  prism_test::CubeStandIn frame;
  TFinanceBoardData board(&frame, nullptr, nullptr, QStringLiteral("有色金属"));
  loads.count = 0;
  // The first request under this name creates and loads a ReturnData; the second, with the same
  // class, returns the same pointer and loads nothing.
  ReturnData* first = board.GetData<ReturnData>(QStringLiteral("SectorRelativeReturn"));
  EXPECT_EQ(board.GetData<ReturnData>(QStringLiteral("SectorRelativeReturn")), first);
  EXPECT_EQ(loads.count, 1);
  // Asking for FlowData under the same name gives a new object that replaces the cached
  // ReturnData.
  EXPECT_NE(board.GetData<FlowData>(QStringLiteral("SectorRelativeReturn")), nullptr);
  board.GetData<ReturnData>(QStringLiteral("SectorRelativeReturn"));
  EXPECT_EQ(loads.count, 2) << "another class replaced it, so it is made again";

  // ValuesAt returns the stored bytes for an index inside Values and an empty array for -1 or for
  // the size, 3.
  board.Values.resize(3);
  board.Values[1] = QByteArray(53, '\1');
  EXPECT_EQ(board.ValuesAt(1).size(), 53);
  EXPECT_TRUE(board.ValuesAt(-1).isEmpty());
  EXPECT_TRUE(board.ValuesAt(3).isEmpty());
  EXPECT_EQ(board.Color, kDefaultBoardColor);
}

TEST(CubeBoards, PickingLeavesOutTheNonIndustryCategoriesAtLevelOne) {
  prism_test::CubeStandIn frame;
  QStandardItemModel tree;
  // Pack is the frame's board root. Only boards under its industry child are picked. Boards under
  // the concept and region children are left out, as are boards under the separate root row that
  // holds other.
  frame.Pack = new QStandardItem(QStringLiteral("青霄板块"));
  tree.appendRow(frame.Pack);
  auto* industry = new QStandardItem(QStringLiteral("行业板块"));
  auto* concepts = new QStandardItem(QStringLiteral("概念板块"));
  auto* regions = new QStandardItem(QStringLiteral("地域板块"));
  frame.Pack->appendRow(industry);
  frame.Pack->appendRow(concepts);
  frame.Pack->appendRow(regions);
  frame.addBoard(industry, QStringLiteral("有色金属"));
  frame.addBoard(industry, QStringLiteral("概念板块"));  // the name only counts at level 1
  frame.addBoard(concepts, QStringLiteral("稀土永磁"));
  frame.addBoard(regions, QStringLiteral("上海"));
  auto* other = new QStandardItem(QStringLiteral("我的板块"));
  tree.appendRow(other);
  frame.addBoard(other, QStringLiteral("自选"));

  // PickBoards keeps tree order, so the two industry boards come back in the order they were
  // added.
  PlainView view(&frame);
  view.PickBoards();
  ASSERT_EQ(view.BoardCount(), 2);
  EXPECT_EQ(view.Board(0)->Name, QStringLiteral("有色金属"));
  EXPECT_EQ(view.Board(1)->Name, QStringLiteral("概念板块"));

  // Checked boards, in board order, then the frame sorts.
  SetBoardChecked(concepts, true);
  SetBoardChecked(other, true);
  // After rebuilding, the checked boards are taken in tree order, including the one outside Pack,
  // and the unchecked industry boards drop out; the frame gets a grid of 2 rows and one sort.
  view.RebuildBoards();
  ASSERT_EQ(view.BoardCount(), 2);
  EXPECT_EQ(view.Board(0)->Name, QStringLiteral("稀土永磁"));
  EXPECT_EQ(view.Board(1)->Name, QStringLiteral("自选"));
  EXPECT_EQ(frame.GridRows, 2);
  EXPECT_EQ(frame.Sorts, 1);
}

TEST(CubeBoards, CheckMarksFollowTheSubtreeAndTheAncestors) {
  QStandardItemModel tree;
  auto* root = new QStandardItem(QStringLiteral("root"));
  tree.appendRow(root);
  std::vector<QStandardItem*> groups, leaves;
  for (int g = 0; g < 2; ++g) {
    groups.push_back(new QStandardItem(QString::number(g)));
    root->appendRow(groups.back());
    for (int l = 0; l < 2; ++l) {
      leaves.push_back(new QStandardItem(QString::number(g * 10 + l)));
      groups.back()->appendRow(leaves.back());
    }
  }
  // Reads the check state stored under CheckStateRole back as a Qt::CheckState.
  const auto state = [](QStandardItem* item) { return Qt::CheckState(item->data(Qt::CheckStateRole).toInt()); };
  // Checking the root marks every group and leaf below it.
  SetBoardChecked(root, true);
  for (QStandardItem* leaf : leaves) EXPECT_EQ(state(leaf), Qt::Checked);
  SetBoardChecked(leaves[0], false);
  EXPECT_EQ(state(groups[0]), Qt::PartiallyChecked);
  EXPECT_EQ(state(root), Qt::PartiallyChecked) << "a partly checked child makes the parent partly checked";
  // Group 0 has both leaves unchecked and turns Unchecked, but the root stays partial because
  // group 1 is still checked.
  SetBoardChecked(leaves[1], false);
  EXPECT_EQ(state(groups[0]), Qt::Unchecked);
  EXPECT_EQ(state(root), Qt::PartiallyChecked);
  // With both groups unchecked, the root turns Unchecked too.
  SetBoardChecked(groups[1], false);
  EXPECT_EQ(state(root), Qt::Unchecked);
}

TEST(CubeBoards, SortOrderAndRanks) {
  prism_test::CubeStandIn frame;
  // Each record is owned by frame.Records, and the raw pointer returned stays valid for the whole
  // test.
  const auto board = [&](const char* name, bool hasValue, double value, uint32_t triangles) {
    auto record = std::make_unique<TFinanceBoardData>(&frame, nullptr, nullptr, QString::fromUtf8(name));
    record->HasValue = hasValue;
    record->Value = value;
    record->RedTriangleCount = triangles;
    frame.Records.push_back(std::move(record));
    return frame.Records.back().get();
  };
  // none has the largest value and triangle count but HasValue false, so it shows where boards
  // without a value go.
  TFinanceBoardData* none = board("aaa", false, 9, 9);
  TFinanceBoardData* low = board("bbb", true, 1, 5);
  TFinanceBoardData* tieA = board("abc", true, 2, 1);
  TFinanceBoardData* tieB = board("ABD", true, 2, 1);
  TFinanceBoardData* high = board("ccc", true, 3, 0);

  struct Case {
    TBoardSortOrder order;
    std::vector<TFinanceBoardData*> expected;
    std::vector<int> ranks;
  } cases[] = {
      {{false, false}, {high, tieB, tieA, low, none}, {1, 2, 3, 4, 5}},  // equal values: the later name first
      {{false, true}, {low, tieA, tieB, high, none}, {5, 4, 3, 2, 1}},   // reversed; no value stays last
      {{true, false}, {low, tieB, tieA, high, none}, {1, 2, 3, 4, 5}},   // by red triangles
  };
  // The default order is Value descending, and tieB ("ABD") comes before tieA ("abc") under the
  // later-name-first rule, so names compare without case. Reverse flips only the boards that have
  // a value. Ranks follow final position and count from the end when reversed, so none gets rank 1
  // there. ByRedTriangles orders 5, 1, 1, 0 with the same tie-break, and none still comes last
  // despite its 9 triangles.
  for (const auto& c : cases) {
    // Each case starts from the same unsorted list, because SortBoardList reorders the vector in
    // place and writes Rank on every board.
    std::vector<TFinanceBoardData*> boards{none, low, tieA, tieB, high};
    SortBoardList(boards, c.order);
    EXPECT_EQ(boards, c.expected) << c.order.ByRedTriangles << c.order.Reverse;
    std::vector<int> ranks;
    for (auto* b : boards) ranks.push_back(b->Rank);
    EXPECT_EQ(ranks, c.ranks);
  }
}

TEST(CubeBoards, QueryFindsBoardsInBoardOrder) {
  prism_test::CubeStandIn frame;
  QStandardItem root;
  // The order in which boards are added here is the board order that query results follow.
  for (const char* name : {"钢铁", "贵金属", "有色金属", "银行"}) frame.addBoard(&root, QString::fromUtf8(name));
  std::vector<TFinanceBoardData*> boards;
  for (auto& record : frame.Records) boards.push_back(record.get());
  qxcom::ComPtr<TBoardQueryProcessor> query(new TBoardQueryProcessor);
  // Rebuild indexes the given boards. Query then fills the results that GetCount and ResultBoard
  // read.
  query->Rebuild(boards);

  // The lambda expects found to be VARIANT_TRUE for every text, including the one with no match,
  // so only the count tells a miss.
  const auto results = [&](const char16_t* typed) {
    VARIANT_BOOL found = VARIANT_FALSE;
    query->Query(qxcom::WideString(typed).get(), &found);
    EXPECT_EQ(found, VARIANT_TRUE);
    int32_t count = 0;
    query->GetCount(&count);
    std::vector<QString> names;
    for (int i = 0; i < count; ++i) names.push_back(query->ResultBoard(i)->Name);
    return names;
  };
  // Lowercase "ys" finds the board whose initials are "YSJS", so the initials match ignores case.
  EXPECT_EQ(results(u"ys"), (std::vector<QString>{QStringLiteral("有色金属")}));
  // "金属" starts one name's middle (996) and another's end: board order, not score.
  EXPECT_EQ(results(u"金属"), (std::vector<QString>{QStringLiteral("贵金属"), QStringLiteral("有色金属")}));
  EXPECT_TRUE(results(u"xyz").empty());

  // The entry is built by hand for Score; its fourth field holds the board's initials.
  TBoardQueryProcessor::Entry entry{nullptr, QStringLiteral("有色金属"), QStringLiteral("有色金属"),
                                    QStringLiteral("YSJS"), 0};
  // A match at the front of the initials scores 999. Matches further in score 996, both for "SJ"
  // at index 1 of the initials and for the name's last two characters at index 2.
  EXPECT_EQ(TBoardQueryProcessor::Score(entry, QStringLiteral("YS")), 999);
  EXPECT_EQ(TBoardQueryProcessor::Score(entry, QStringLiteral("SJ")), 996);
  EXPECT_EQ(TBoardQueryProcessor::Score(entry, QStringLiteral("金属")), 996);
  qxcom::WideString caption;
  query->GetCaption(caption.put());
  EXPECT_EQ(std::u16string(caption.get()), u"板块");
}

TEST(CubeBoards, BoardColoursAreSavedPerBoardAndCancelResetsThem) {
  qxcom::ComPtr<prism_test::SettingsStandIn> settings(new prism_test::SettingsStandIn);
  // With nothing saved, the read falls back to kDefaultBoardColor.
  EXPECT_EQ(ReadBoardColor(*settings, QStringLiteral("有色金属")), kDefaultBoardColor);
  const qxui::TColor teal = qxui::RGB(0, 128, 128);
  EXPECT_EQ(SaveBoardColor(*settings, QStringLiteral("有色金属"), teal), teal);
  // The stored integer has red in the low byte: RGB(0, 128, 128) is saved as 0x808000 and reads
  // back as the same QColor.
  EXPECT_EQ(settings->Values.at(QStringLiteral("\\MagicCube\\qxsector\\有色金属|BoardColor")).toInt(), 0x808000);
  EXPECT_EQ(qxui::toQColor(ReadBoardColor(*settings, QStringLiteral("有色金属"))), QColor(0, 128, 128));
  EXPECT_EQ(ReadBoardColor(*settings, QStringLiteral("银行")), kDefaultBoardColor);
  // Saving with no colour removes the board's entry and returns the default, which the empty
  // Values confirms.
  EXPECT_EQ(SaveBoardColor(*settings, QStringLiteral("有色金属"), std::nullopt), kDefaultBoardColor);
  EXPECT_TRUE(settings->Values.empty()) << "a cancelled colour dialog removes the saved colour";
  // A backslash inside a board name is turned into a slash in the settings path.
  EXPECT_EQ(BoardSettingsPath(QStringLiteral("A\\B")), QStringLiteral("\\MagicCube\\qxsector\\A/B"));

  // A key that cannot be opened leaves the board grey, whatever the open key holds.
  SaveBoardColor(*settings, QStringLiteral("银行"), teal);
  // Locked makes the key fail to open, so the read ignores the teal stored for the board.
  settings->Locked = true;
  EXPECT_EQ(ReadBoardColor(*settings, QStringLiteral("有色金属")), kDefaultBoardColor);
}

TEST(CubeViewBase, ValuesAreFormattedByTheirSize) {
  prism_test::CubeStandIn frame;
  PlainView view(&frame);
  // FormatValue rounds 2.345 to two decimals and 123.45 to one; zero still shows two decimals.
  EXPECT_EQ(view.FormatValue(2.345), "2.35");
  EXPECT_EQ(view.FormatValue(123.45), "123.5");
  EXPECT_EQ(view.FormatValue(0), "0.00");
  EXPECT_FALSE(view.FormatValue(25000).isEmpty());
  EXPECT_TRUE(view.FormatValue(-3).startsWith('-'));
}

}  // namespace

namespace {

TEST(MarkedBoards, ColoursAreKeptByPositionUnderTheCubesKey) {
  qxcom::ComPtr<prism_test::SettingsStandIn> settings(new prism_test::SettingsStandIn);
  const QString key = QStringLiteral("\\MagicCube\\|Color");
  settings->Values[key + "1"] = QStringLiteral("255");  // red, saved earlier
  TMarkedBoards marks(settings.get());
  // Add returns the new board's index. Index 0 has no stored colour, so it gets a random one that
  // is written back straight away.
  EXPECT_EQ(marks.Add(QStringLiteral("有色金属"), {600111}), 0);
  const qxui::TColor random = marks.Item(0).Color;
  EXPECT_EQ(settings->Values[key + "0"].toString(), QString::number(random)) << "a new colour is saved";
  // Index 1 picks up the colour already stored for that position.
  marks.Add(QStringLiteral("银行"), {600000});
  EXPECT_EQ(marks.Item(1).Color, qxui::clRed);
  marks.Add(QStringLiteral("钢铁"), {600019});
  marks.SetColor(2, qxui::clBlue);
  // Change replaces the name and codes at index 1 but keeps that position's colour.
  marks.Change(1, QStringLiteral("券商"), {600030});
  EXPECT_EQ(marks.Item(1).Name, QStringLiteral("券商"));
  EXPECT_EQ(marks.Item(1).Color, qxui::clRed) << "another board keeps the colour";

  // After Remove(0), the stored colours are rewritten so that position i holds what position i + 1
  // held.
  marks.Remove(0);
  ASSERT_EQ(marks.Count(), 2);
  EXPECT_EQ(settings->Values[key + "0"].toString(), QString::number(qxui::clRed)) << "the colours move up";
  EXPECT_EQ(settings->Values[key + "1"].toString(), QString::number(qxui::clBlue));

  // The swatch is 16 x 16. The centre takes the colour, while (1, 8) and (8, 12) stay transparent,
  // so the mark does not fill the square.
  const QImage swatch = MarkSwatch(qxui::clBlue);
  EXPECT_EQ(swatch.size(), QSize(16, 16));
  EXPECT_EQ(swatch.pixelColor(8, 8), QColor(Qt::blue));
  EXPECT_EQ(swatch.pixelColor(1, 8).alpha(), 0);
  EXPECT_EQ(swatch.pixelColor(8, 12).alpha(), 0);
}

}  // namespace
