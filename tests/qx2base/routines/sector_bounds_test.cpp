/*
 * Tests the sector and bounds routines using FakeSector, an in-memory ISector tree whose stock
 * lists and sub-boards are plain vectors. GetSectorStocks gathers a board's stock ids, optionally
 * through its sub-boards, sorted as unsigned numbers without repeats, and returns the count.
 * RemoveSectorStock removes an id from a board and from its sub-boards at every level. The file
 * also covers VarArrayToDates, the Tqx2Bounds helpers that work in left, top, width and height,
 * and the formatted default pack GUIDs.
 */
#include "qx2base/routines/un_qxPublic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A board with a list of stock ids and sub-boards; an operation can be made to fail.
class FakeSector final : public qxcom::RefCounted<FakeSector, ISector> {
 public:
  // Lists IID_ISector as the fake's single interface entry.
  static constexpr qxcom::InterfaceEntry<FakeSector> interfaceTable[] = {
      qxcom::interfaceEntry<FakeSector, ISector>(IID_ISector)};

  explicit FakeSector(std::vector<int32_t> stocks) : Stocks(std::move(stocks)) {}

  std::vector<int32_t> Stocks;
  // Sub-boards are held through ComPtr, so the pointers that addSub returns stay valid while the
  // parent lives, even when the vector grows.
  std::vector<qxcom::ComPtr<FakeSector>> Subs;
  // When set, Get_StockValue fails with E_FAIL so that the error path of the walk can be
  // exercised.
  bool FailValues = false;

  FakeSector* addSub(std::vector<int32_t> stocks) {
    Subs.emplace_back(new FakeSector(std::move(stocks)));
    return Subs.back().get();
  }

  HRESULT Get_StockIDCount(int32_t* Result) override {
    *Result = int32_t(Stocks.size());
    return S_OK;
  }
  // An index outside the list leaves *Result untouched and still returns S_OK.
  HRESULT Get_StockValue(int32_t Index, int32_t* Result) override {
    if (FailValues) return E_FAIL;
    if (Index >= 0 && size_t(Index) < Stocks.size()) *Result = Stocks[size_t(Index)];
    return S_OK;
  }
  HRESULT Get_SubSectorCount(int32_t* Result) override {
    *Result = int32_t(Subs.size());
    return S_OK;
  }
  // The caller receives an added reference; an index out of range gives null together with S_OK.
  HRESULT Get_SubSector(int32_t Index, ISector** Result) override {
    *Result = nullptr;
    if (Index >= 0 && size_t(Index) < Subs.size()) {
      *Result = Subs[size_t(Index)].get();
      (*Result)->AddRef();
    }
    return S_OK;
  }
  // Erasing moves each later id down by one place.
  HRESULT RemoveStockAt(int32_t Index) override {
    if (Index < 0 || size_t(Index) >= Stocks.size()) return E_INVALIDARG;
    Stocks.erase(Stocks.begin() + Index);
    return S_OK;
  }

  // The remaining ISector members are stubs, and all but Reserved3 return E_NOTIMPL.
  HRESULT Reserved3(int32_t) override { return S_OK; }
  HRESULT Get_Code(int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT Get_Parent(ISector**) override { return E_NOTIMPL; }
  HRESULT RemoveSubSectorAt(int32_t) override { return E_NOTIMPL; }
  HRESULT AddSubSector(GUID, BSTR, ISector**) override { return E_NOTIMPL; }
  HRESULT AddStock(int32_t) override { return E_NOTIMPL; }
  HRESULT Set_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT Reserved16(GUID) override { return E_NOTIMPL; }
  HRESULT Set_Code(int32_t) override { return E_NOTIMPL; }
  HRESULT Get_Index(int32_t*) override { return E_NOTIMPL; }
  HRESULT Get_ChangeCount(int32_t*) override { return E_NOTIMPL; }
};

struct BoardTree : ::testing::Test {
  // {5, 3, 5} with the sub-board {3, 9}, which has a sub-board {7, 5}.
  qxcom::ComPtr<FakeSector> board{new FakeSector({5, 3, 5})};
  // Members initialise in declaration order, so board exists before sub, and sub before subSub.
  FakeSector* sub = board->addSub({3, 9});
  FakeSector* subSub = sub->addSub({7, 5});
};

TEST_F(BoardTree, GetSectorStocksIsSortedWithoutRepeats) {
  TStkIDArray ids{42};  // cleared first
  // With sub-boards the ids 5, 3, 5, 3, 9, 7, 5 collapse to four, and without them only 3 and 5
  // remain. A null output array still yields the count, and a null board yields 0 and clears the
  // array.
  EXPECT_EQ(GetSectorStocks(board.get(), &ids, true), 4);
  EXPECT_EQ(ids, (TStkIDArray{3, 5, 7, 9}));
  EXPECT_EQ(GetSectorStocks(board.get(), &ids, false), 2);
  EXPECT_EQ(ids, (TStkIDArray{3, 5}));
  EXPECT_EQ(GetSectorStocks(board.get(), nullptr, true), 4);
  EXPECT_EQ(GetSectorStocks(nullptr, &ids, true), 0);
  EXPECT_TRUE(ids.empty());
}

TEST_F(BoardTree, GetSectorStocksSortsAsUnsignedNumbers) {
  // -1 sorts last because the ids are ordered as unsigned numbers, where -1 is the largest value.
  board->Stocks = {-1, 2, 1};
  EXPECT_EQ(GetSectorStocks(board.get(), nullptr, false), 3);
  TStkIDArray ids;
  GetSectorStocks(board.get(), &ids, false);
  EXPECT_EQ(ids, (TStkIDArray{1, 2, -1}));
}

TEST_F(BoardTree, AFailingBoardRaisesAndKeepsWhatWasCollected) {
  // The board's own ids are collected before the sub-board fails, and they stay in the array,
  // unsorted, as qxcom::OleError propagates.
  sub->FailValues = true;
  TStkIDArray ids;
  EXPECT_THROW(GetSectorStocks(board.get(), &ids, true), qxcom::OleError);
  EXPECT_EQ(ids, (TStkIDArray{5, 3, 5}));
}

TEST_F(BoardTree, RemoveSectorStockFromTheBoardAndEverySubBoard) {
  // Every copy of 5 goes, both in the top board and two levels down; 3 then goes from the board
  // and from its sub-board.
  RemoveSectorStock(board.get(), 5);
  EXPECT_EQ(board->Stocks, (std::vector<int32_t>{3}));
  EXPECT_EQ(sub->Stocks, (std::vector<int32_t>{3, 9}));
  EXPECT_EQ(subSub->Stocks, (std::vector<int32_t>{7}));
  RemoveSectorStock(board.get(), 3);
  EXPECT_TRUE(board->Stocks.empty());
  EXPECT_EQ(sub->Stocks, (std::vector<int32_t>{9}));
}

TEST(VarArrayToDates, ArraysAndAnythingElse) {
  Tqx2DateArray dates{1, 2};
  VARIANT empty;
  EXPECT_EQ(VarArrayToDates(empty, dates), 0);
  // The output is cleared even when nothing is read.
  EXPECT_TRUE(dates.empty());

  VARIANT number;
  number.vt = VT_I4;
  number.lVal = 20080105;
  // A plain number is not an array, so the result is 0 here as well.
  EXPECT_EQ(VarArrayToDates(number, dates), 0);

  const int32_t values[] = {20080102, 20080103, 20080104};
  VARIANT array;
  array.vt = VT_ARRAY | VT_I4;
  // A VT_ARRAY | VT_I4 variant is read element by element into the dates, and VariantClear
  // afterwards frees its safe array.
  array.parray = qxcom::makeIntArray(values);
  EXPECT_EQ(VarArrayToDates(array, dates), 3);
  EXPECT_EQ(dates, (Tqx2DateArray{20080102, 20080103, 20080104}));
  VariantClear(&array);
}

// Compares against QX2Bounds(left, top, width, height) with IsEqualBounds and prints the actual
// values on failure.
void expectBounds(const Tqx2Bounds& b, int32_t l, int32_t t, int32_t w, int32_t h) {
  EXPECT_TRUE(IsEqualBounds(b, QX2Bounds(l, t, w, h))) << b.Left << "," << b.Top << "," << b.Width << "," << b.Height;
}

TEST(Bounds, IntersectAndUnion) {
  const Tqx2Bounds a = QX2Bounds(0, 0, 10, 10);
  // The union spans from the smaller left and top to the larger right and bottom, and right
  // max(10, 15) = 15 gives width 15.
  expectBounds(UnionBounds(a, QX2Bounds(5, 5, 10, 10)), 0, 0, 15, 15);
  // The overlap of the two boxes runs from 5 to min(10, 15) = 10, a 5 by 5 box, whichever box
  // comes first.
  expectBounds(InterSectBounds(a, QX2Bounds(5, 5, 10, 10)), 5, 5, 5, 5);
  expectBounds(InterSectBounds(QX2Bounds(5, 5, 10, 10), a), 5, 5, 5, 5);
  expectBounds(InterSectBounds(a, QX2Bounds(2, 3, 4, 5)), 2, 3, 4, 5);
  // Disjoint, touching or zero-width inputs all give all-zero bounds.
  expectBounds(InterSectBounds(a, QX2Bounds(20, 20, 5, 5)), 0, 0, 0, 0);
  expectBounds(InterSectBounds(a, QX2Bounds(10, 0, 5, 5)), 0, 0, 0, 0);  // touching
  expectBounds(InterSectBounds(a, QX2Bounds(2, 2, 0, 5)), 0, 0, 0, 0);

  // An empty A gives B as it is, even an empty B; an empty B gives A.
  expectBounds(UnionBounds(QX2Bounds(1, 1, 0, 9), QX2Bounds(3, 4, 5, -6)), 3, 4, 5, -6);
  expectBounds(UnionBounds(a, QX2Bounds(50, 50, 5, 0)), 0, 0, 10, 10);
  // Left -5 and top 0, with right max(-2, 1) = 1 and bottom max(5, 1) = 5, give width 6 and height
  // 5.
  expectBounds(UnionBounds(QX2Bounds(-5, 2, 3, 3), QX2Bounds(0, 0, 1, 1)), -5, 0, 6, 5);
}

TEST(Bounds, SmallRoutines) {
  EXPECT_TRUE(IsBoundsEmpty(EmptyBounds()));
  // A zero or negative width or height makes the bounds empty.
  EXPECT_TRUE(IsBoundsEmpty(QX2Bounds(0, 0, 5, 0)));
  EXPECT_TRUE(IsBoundsEmpty(QX2Bounds(0, 0, -1, 5)));
  EXPECT_FALSE(IsBoundsEmpty(QX2Bounds(0, 0, 1, 1)));
  expectBounds(OffsetBounds(QX2Bounds(1, 2, 3, 4), 10, -20), 11, -18, 3, 4);
  // BoundsToRect adds width and height to get right and bottom, 1+3 = 4 and 2+4 = 6, and
  // RectToBounds subtracts them back.
  const TRect r = BoundsToRect(QX2Bounds(1, 2, 3, 4));
  EXPECT_EQ(r.Right, 4);
  EXPECT_EQ(r.Bottom, 6);
  expectBounds(RectToBounds(r), 1, 2, 3, 4);
}

TEST(SectorPacks, Identifiers) {
  // formatGuid writes each identifier in braced, upper-case form.
  EXPECT_EQ(qxcom::formatGuid(DEFAULT_QX50_PACK), "{B222E4B9-C0D8-4FBC-A1B4-C75B483FB69C}");
  EXPECT_EQ(qxcom::formatGuid(DEFAULT_USER_PACK), "{DD543CF7-77F2-4640-9551-862B16D7BEEA}");
}

}  // namespace
