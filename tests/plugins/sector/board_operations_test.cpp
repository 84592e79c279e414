// The set operations over ticked boards, the location path, making a board
// under a parent that has one of that name, and the operation panel.
#include "tests/fakes/sector_fakes.h"

#include "plugins/sector/frm_BoardOperations.h"

#include <QLabel>
#include <QStandardItemModel>

namespace {

using namespace sector_test;

// Each case runs the operation on its boards and checks the stock list and the message together,
// with a = {5,3,9,3}, b = {9,1,5} and c = {7,9}. Union sorts and drops repeats, so a ∪ b gives
// {1,3,5,9}. The other operations keep the order in which stocks first appear. A stock counts once
// per board however often it repeats there, so the 3 twice in a never counts as two boards.
// Exclusive or keeps each stock that is missing from at least one board: for a, b and c only 9 is
// in all three, which leaves {5,3,1,7}.
TEST(BoardOperationTest, EachOperationFollowsItsRule) {
  const TIntArray a{5, 3, 9, 3}, b{9, 1, 5}, c{7, 9};
  // A refused operation has no stock list, only its message; an accepted one has a list and the
  // message given here.
  struct Case {
    const char* what;
    TBoardOperation operation;
    std::vector<TIntArray> boards;
    std::optional<TIntArray> result;
    const char* message;
  };
  // Union, intersection and exclusive or refuse an empty list of boards. Difference refuses
  // anything but exactly two boards, with one message for three boards and another for one.
  const Case cases[] = {
      {"union ascending, each once", TBoardOperation::Union, {a, b}, TIntArray{1, 3, 5, 9}, ""},
      {"intersection of one board: its stocks once", TBoardOperation::Intersection, {a}, TIntArray{5, 3, 9}, ""},
      {"intersection in order of first appearance", TBoardOperation::Intersection, {a, b}, TIntArray{5, 9}, ""},
      {"a stock twice in one board is no intersection", TBoardOperation::Intersection, {a, c}, TIntArray{9}, ""},
      {"difference keeps the first board's order", TBoardOperation::Difference, {a, b}, TIntArray{3}, ""},
      {"difference the other way round", TBoardOperation::Difference, {b, a}, TIntArray{1}, ""},
      {"exclusive or of one board is empty", TBoardOperation::ExclusiveOr, {a}, TIntArray{}, ""},
      {"exclusive or keeps what not all boards hold",
       TBoardOperation::ExclusiveOr,
       {a, b, c},
       TIntArray{5, 3, 1, 7},
       ""},
      {"a stock twice in one board stays in the exclusive or",
       TBoardOperation::ExclusiveOr,
       {a, TIntArray{3}},
       TIntArray{5, 9},
       ""},
      {"union needs a board", TBoardOperation::Union, {}, std::nullopt, "请先选择需要运算的板块。"},
      {"intersection needs a board", TBoardOperation::Intersection, {}, std::nullopt, "请先选择需要运算的板块。"},
      {"exclusive or needs a board", TBoardOperation::ExclusiveOr, {}, std::nullopt, "请先选择需要运算的板块。"},
      {"difference of three", TBoardOperation::Difference, {a, b, c}, std::nullopt, "差集运算只能针对两个板块。"},
      {"difference of one", TBoardOperation::Difference, {a}, std::nullopt, "请先选择两个需要运算的板块。"},
  };
  for (const auto& c : cases) {
    // Names the failing case in gtest's output, because every case shares these assertions.
    SCOPED_TRACE(c.what);
    const auto result = RunBoardOperation(c.operation, c.boards);
    EXPECT_EQ(result.Stocks, c.result);
    EXPECT_EQ(result.Message, QString::fromUtf8(c.message));
  }
}

// Each test gets a fresh fake parent sector with no children.
class BoardUnderTest : public PluginFixture {
 protected:
  ComPtr<FakeSector> parent{new FakeSector(u"root")};
};

// The name match ignores case, so "abc" finds the board "ABC". Answering yes means the user will
// choose another name: nothing is made, false comes back and both children stay. Answering no
// deletes the old board. The new one takes the typed spelling and the given stocks in their given
// order, sits after "甲" and asks just one question.
TEST_F(BoardUnderTest, ASameNamedBoardIsReplacedOnlyWhenTheUserSaysNo) {
  parent->Add(u"甲");
  parent->Add(u"ABC", {kPufa});
  {
    MessageBoxWatcher boxes(QStringLiteral("是(&Y)"));
    // No parent window is passed for the message box.
    EXPECT_FALSE(MakeBoardUnder(nullptr, *parent, QStringLiteral("abc"), {kPingan}));
    EXPECT_EQ(boxes.Texts, QStringList{"板块“abc”已经存在，您要重新设置板块名称吗？\r\n选择“否”将删除原来的板块。"});
    EXPECT_EQ(parent->Children.size(), 2u);
  }
  MessageBoxWatcher boxes(QStringLiteral("否(&N)"));
  const auto board = MakeBoardUnder(nullptr, *parent, QStringLiteral("abc"), {kPingan, kPufa});
  ASSERT_TRUE(board);
  ASSERT_EQ(parent->Children.size(), 2u);
  EXPECT_EQ(parent->Children[0]->Name, u"甲");
  EXPECT_EQ(parent->Children[1]->Name, u"abc");
  EXPECT_EQ(parent->Children[1]->Stocks, (std::vector<int32_t>{kPingan, kPufa}));
  EXPECT_EQ(boxes.Texts.size(), 1);
}

// The path starts at the pack item's name, never at the root sector's name, and has a slash at
// each end. So the root gives "/我的板块/" and a board two levels down gives "/我的板块/甲/乙/".
TEST_F(BoardUnderTest, TheLocationPathLeavesOutTheRootsName) {
  ComPtr<FakeSectorPackEnum> store(new FakeSectorPackEnum);
  auto* pack = store->Add(DEFAULT_USER_PACK, u"{DD543CF7-77F2-4640-9551-862B16D7BEEA}");
  auto* child = pack->Root->Add(u"甲")->Add(u"乙");
  // The root is renamed after its children are added, so that a path built from the root's own
  // name would show "根" and fail.
  pack->Root->Name = u"根";
  TSectorPackItem item{ComPtr<ISectorPack>(pack)};
  item.Name = u"我的板块";
  EXPECT_EQ(LocationPath(item, *pack->Root), QStringLiteral("/我的板块/"));
  EXPECT_EQ(LocationPath(item, *child), QStringLiteral("/我的板块/甲/乙/"));
}

// Gives the panel one system pack with three boards: 甲 holds Maotai, Pufa and Pingan, 乙 holds
// Pingan and Vanke, and 丙 holds Pufa.
class OperationPanelTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    offer<Iqx2CurrentUser>(IID_Iqx2CurrentUser, ComPtr<FakeCurrentUser>(new FakeCurrentUser(u"alice")));
    auto* system = store->Add(DEFAULT_QX50_PACK, u"青霄板块");
    system->Root->Add(u"甲", {kMaotai, kPufa, kPingan});
    system->Root->Add(u"乙", {kPingan, kVanke});
    system->Root->Add(u"丙", {kPufa});
    packs.Load(ComPtr<ISectorPackEnum>(store));
    panel.SetStockTable(MakeStockTable());
    panel.SetPacks(&packs, true);
  }
  // The system pack is the second top-level row of the panel's tree, and its children keep the
  // order they were added in: 0 is 甲, 1 is 乙 and 2 is 丙.
  TSectorNode* Board(int row) { return SectorNodeOf(panel.TreeModel()->item(1)->child(row)); }

  ComPtr<FakeSectorPackEnum> store{new FakeSectorPackEnum};
  TSectorPacks packs;
  TfrmBoardOperations panel;
};

// The selection follows the order of the ticks, not the tree, and difference takes the first tick
// minus the second. 乙 {Pingan, Vanke} minus 甲 {Maotai, Pufa, Pingan} leaves {Vanke}.
TEST_F(OperationPanelTest, TicksKeepTheirOrderAndDriveTheOperations) {
  panel.Toggle(Board(1));
  panel.Toggle(Board(0));
  EXPECT_EQ(panel.SelectedBoards(), (std::vector<TSectorNode*>{Board(1), Board(0)}));
  EXPECT_EQ(panel.CountLabel()->text(), QStringLiteral("选择板块：2"));
  panel.Run(TBoardOperation::Difference);
  EXPECT_EQ(panel.ResultEditor()->CurrentStocks(), TIntArray{kVanke}) << "乙 minus 甲";

  // With a third tick the difference is refused by message box, and the result editor keeps its
  // earlier list.
  MessageBoxWatcher boxes;
  panel.Toggle(Board(2));
  panel.Run(TBoardOperation::Difference);
  EXPECT_EQ(boxes.Texts, QStringList{"差集运算只能针对两个板块。"});
  EXPECT_EQ(panel.ResultEditor()->CurrentStocks(), TIntArray{kVanke}) << "the previous result stays";

  // Unticking the middle entry keeps the relative order of the others. ClearTicks clears the check
  // boxes and the count label as well as the list.
  panel.Toggle(Board(1));
  EXPECT_EQ(panel.SelectedBoards(), (std::vector<TSectorNode*>{Board(0), Board(2)}));
  panel.ClearTicks();
  EXPECT_TRUE(panel.SelectedBoards().empty());
  EXPECT_EQ(Board(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(panel.CountLabel()->text(), QStringLiteral("选择板块：0"));
}

}  // namespace
