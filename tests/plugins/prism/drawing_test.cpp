// The drawing tools on a host that records what the manager asks of it: the
// items, the mouse protocol of the tools, the manager's lists and the palette.
#include "platform/ui/fonts.h"
#include "plugins/prism/dlg_qxPaintPalette.h"
#include "plugins/prism/frm_qxptLineOption.h"
#include "plugins/prism/un_qxPaint.h"

#include "tests/fakes/screenshot_folder.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QToolButton>

namespace {

// A view of 200 x 150 pixels whose view coordinates are pixels times Scale.
class RecordingHost final : public qxcom::RefCounted<RecordingHost, IqxUIHost> {
 public:
  // The interface table answers only IID_IqxUIHost, which is the one interface the manager gets
  // from this host.
  static constexpr qxcom::InterfaceEntry<RecordingHost> interfaceTable[] = {
      qxcom::interfaceEntry<RecordingHost, IqxUIHost>(IID_IqxUIHost)};

  // The buffer starts white, and the canvas draws into it, so the tests can read pixels after each
  // mouse action.
  RecordingHost() : Buffer(200, 150, QImage::Format_RGB32) {
    Buffer.fill(Qt::white);
    Canvas = std::make_unique<qxui::Canvas>(&Buffer);
  }

  qxui::Canvas* GetCanvas() override { return Canvas.get(); }
  TRect GetClientRect() override { return {0, 0, Buffer.width(), Buffer.height()}; }
  // Each invalidation is recorded; the line test only checks that at least one happened.
  void InvalidateRect(const TRect& R) override { Invalidated.push_back(R); }
  void Update() override {}
  // View coordinates become pixels by dividing by Scale and rounding: at Scale 100, 1010 gives
  // 10.1, which rounds to pixel 10.
  int32_t XToScreen(double X) override { return int32_t(std::lround(X / Scale)); }
  int32_t YToScreen(double Y) override { return int32_t(std::lround(Y / Scale)); }
  void RectSelected(const TRect& R) override { Selected.push_back(R); }

  // The alpha byte is masked off, so pixels compare directly with kWhite and kBlue.
  QRgb pixel(int x, int y) const { return Buffer.pixel(x, y) & 0xFFFFFF; }

  QImage Buffer;
  std::unique_ptr<qxui::Canvas> Canvas;
  double Scale = 1;
  std::vector<TRect> Invalidated;
  std::vector<TRect> Selected;
};

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlue = 0x0000FF;

// Field-by-field equality for TRect. It is used inside EXPECT_TRUE with extra parentheses because
// the braced rectangles contain commas.
bool operator==(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

class Drawing : public ::testing::Test {
 protected:
  // Positions follow the factory's order: painter 0 is the straight line, painter 1 the freehand
  // line and selector 0 the rectangle selector, as the first test checks by caption.
  void SetUp() override {
    manager = factory->CreateManager(host.get());
    line = tool<IqxUIPainter>(manager->GetPainters(), 0);
    handLine = tool<IqxUIPainter>(manager->GetPainters(), 1);
    selector = tool<IqxUISelector>(manager->GetSelectors(), 0);
  }
  // Closes the manager before the fixture releases the manager, factory and host pointers.
  void TearDown() override { manager->Close(); }

  // Goes from First and takes position Next steps with no bounds check, so position must lie
  // inside the list.
  template <class Kind, class Enum>
  static qxcom::ComPtr<Kind> tool(const qxcom::ComPtr<Enum>& list, int position) {
    list->First();
    for (int i = 0; i < position; ++i) list->Next();
    qxcom::ComPtr<Kind> found;
    list->Current(found);
    return found;
  }
  int itemCount() { return manager->GetItems()->Count(); }
  // Presses left at the first point, moves through the rest and releases with the given button at
  // the last point. It needs at least one point, and with exactly one the release lands where the
  // press did.
  void drag(TMouseButton release, std::initializer_list<QPointF> points) {
    auto p = points.begin();
    manager->MouseDown(TMouseButton::mbLeft, ssLeft, p->x(), p->y());
    for (++p; p != points.end(); ++p) manager->MouseMove(ssLeft, p->x(), p->y());
    const QPointF last = *(points.end() - 1);
    manager->MouseUp(release, 0, last.x(), last.y());
  }

  qxcom::ComPtr<RecordingHost> host{new RecordingHost};
  qxcom::ComPtr<TqxUIManagerFactory> factory{new TqxUIManagerFactory};
  qxcom::ComPtr<IqxUIManager> manager;
  qxcom::ComPtr<IqxUIPainter> line, handLine;
  qxcom::ComPtr<IqxUISelector> selector;
};

TEST_F(Drawing, FactoryStartsWithTheThreeToolsAndNoCurrentTool) {
  EXPECT_EQ(line->Get_Caption(), QStringLiteral("直线"));
  EXPECT_EQ(handLine->Get_Caption(), QStringLiteral("手绘线"));
  EXPECT_EQ(selector->Get_Hint(), QStringLiteral("矩形选择"));
  EXPECT_FALSE(manager->Get_CurrentTool());
  // A manager from CreateManagerEx with these flags has no painters but still has one selector.
  const auto bare = factory->CreateManagerEx(host.get(), false, true);
  EXPECT_TRUE(bare->GetPainters()->IsEmpty());
  EXPECT_EQ(bare->GetSelectors()->Count(), 1);
  bare->Close();
  // Adding the same painter again keeps one entry.
  manager->AddPainter(line.get());
  EXPECT_EQ(manager->GetPainters()->Count(), 2);
}

TEST_F(Drawing, WithoutACurrentToolTheMouseDrawsNothing) {
  // With no current tool, no item is made and no pixel changes.
  drag(TMouseButton::mbLeft, {{10, 10}, {50, 50}});
  EXPECT_EQ(itemCount(), 0);
  EXPECT_EQ(host->pixel(30, 30), kWhite);
}

TEST_F(Drawing, LeftDragCommitsOneStraightLine) {
  manager->Set_CurrentTool(line.get());
  // Four positions are passed, but the straight line keeps only its start and end; (55, 55) lies
  // on the final diagonal from (10, 10) to (100, 100).
  drag(TMouseButton::mbLeft, {{10, 10}, {30, 40}, {60, 20}, {100, 100}});
  ASSERT_EQ(itemCount(), 1);
  qxcom::ComPtr<IqxUIItem> item;
  manager->GetItems()->Current(item);
  auto* drawn = static_cast<TqxUILineItem*>(item.get());
  ASSERT_EQ(drawn->Points().size(), 2u);
  EXPECT_EQ(drawn->Points().back().X, 100);
  EXPECT_EQ(host->pixel(55, 55), kBlue);
  // The rubber band's earlier segment (to 30, 40) was erased from the view.
  EXPECT_EQ(host->pixel(20, 25), kWhite);
  EXPECT_FALSE(host->Invalidated.empty());
}

TEST_F(Drawing, ReleasesThatDoNotCommit) {
  manager->Set_CurrentTool(line.get());
  // A right release discards the line, so no item is added and no pixel is left drawn.
  drag(TMouseButton::mbRight, {{10, 10}, {80, 80}});
  EXPECT_EQ(itemCount(), 0);
  EXPECT_EQ(host->pixel(45, 45), kWhite) << "a right release throws the line away";

  // A click without a move: nothing committed, the item stays pending until
  // the next drawing begins.
  auto* concrete = static_cast<TqxUIManager*>(manager.get());
  manager->MouseDown(TMouseButton::mbLeft, ssLeft, 5, 5);
  manager->MouseUp(TMouseButton::mbLeft, 0, 5, 5);
  EXPECT_EQ(itemCount(), 0);
  // PendingItem exposes the item begun by the click, which was never committed.
  IqxUIItem* pending = concrete->PendingItem();
  ASSERT_NE(pending, nullptr);
  manager->MouseDown(TMouseButton::mbLeft, ssLeft, 20, 20);
  EXPECT_NE(concrete->PendingItem(), pending);

  // Moving onto the same coordinates adds no point.
  manager->MouseMove(ssLeft, 20, 20);
  manager->MouseUp(TMouseButton::mbLeft, 0, 20, 20);
  EXPECT_EQ(itemCount(), 0);
}

// A single click with the freehand tool commits an item, unlike the straight line above.
TEST_F(Drawing, OneClickFreeHandLineIsCommitted) {
  manager->Set_CurrentTool(handLine.get());
  manager->MouseDown(TMouseButton::mbLeft, ssLeft, 40, 40);
  manager->MouseUp(TMouseButton::mbLeft, 0, 40, 40);
  EXPECT_EQ(itemCount(), 1);
  // (20, 90) repeats an earlier point but not the one just before it, so all four points are kept.
  drag(TMouseButton::mbLeft, {{10, 100}, {20, 90}, {30, 110}, {20, 90}});
  ASSERT_EQ(itemCount(), 2);
  qxcom::ComPtr<IqxUIItem> item;
  auto items = manager->GetItems();
  items->Last();
  items->Current(item);
  EXPECT_EQ(static_cast<TqxUIHandWriteLineItem*>(item.get())->Points().size(), 4u);
  // GetBounds(true) is the minimum and maximum of the points with no pen margin.
  const TRect exact = item->GetBounds(true);
  EXPECT_TRUE((exact == TRect{10, 90, 30, 110}));
}

TEST_F(Drawing, RectangleSelectorReportsAndLeavesNothing) {
  manager->Set_CurrentTool(selector.get());
  // The drag runs from lower right to upper left, and the reported rectangle is normalised.
  drag(TMouseButton::mbLeft, {{120, 90}, {60, 30}});
  ASSERT_EQ(host->Selected.size(), 1u);
  EXPECT_TRUE((host->Selected[0] == TRect{60, 30, 120, 90}));
  EXPECT_EQ(itemCount(), 0);
  EXPECT_EQ(host->pixel(60, 60), kWhite) << "the rectangle is erased";
  // A click without a second point, or a right release, selects nothing.
  manager->MouseDown(TMouseButton::mbLeft, ssLeft, 10, 10);
  manager->MouseUp(TMouseButton::mbLeft, 0, 10, 10);
  drag(TMouseButton::mbRight, {{10, 10}, {50, 50}});
  EXPECT_EQ(host->Selected.size(), 1u);
}

TEST_F(Drawing, ItemBoundsAndPainting) {
  // Width 3 gives a margin of 4 in the bounds below.
  TqxUILineAttributes pen;
  pen.Width = 3;
  qxcom::ComPtr<TqxUILineItem> item(new TqxUILineItem(pen));
  // After BeginItem, points added straight to the item are drawn on the host through the manager.
  manager->BeginItem(item.get());
  item->AddPoint(90, 80);
  EXPECT_FALSE(item->IsValid()) << "one point";
  item->AddPoint(90, 80);
  EXPECT_EQ(item->Points().size(), 1u) << "the same coordinates again";
  item->AddPoint(10, 20);
  // Drawn from lower right to upper left: normalised; the pen margin is width + 1.
  EXPECT_TRUE((item->GetBounds(true) == TRect{10, 20, 90, 80}));
  // {10 - 4, 20 - 4, 90 + 4, 80 + 4} gives {6, 16, 94, 84}.
  EXPECT_TRUE((item->GetBounds(false) == TRect{6, 16, 94, 84}));
  // The segment from (90, 80) to (10, 20) has y = 20 + 0.75 * (x - 10), so x = 50 gives exactly y
  // = 50, and one unit off misses.
  EXPECT_TRUE(item->HitTest(TPointF(50, 50)));
  EXPECT_FALSE(item->HitTest(TPointF(50, 51)));
  manager->EndItem(false);

  // Both ends on one pixel: nothing is painted.
  host->Scale = 100;
  // At Scale 100, (1000, 1000) and (1010, 1010) both map to pixel (10, 10), so the item is valid
  // with two distinct points but paints nothing there.
  qxcom::ComPtr<TqxUILineItem> tiny(new TqxUILineItem(pen));
  manager->BeginItem(tiny.get());
  tiny->AddPoint(1000, 1000);
  tiny->AddPoint(1010, 1010);
  EXPECT_TRUE(tiny->IsValid());
  EXPECT_EQ(host->pixel(10, 10), kWhite);
  manager->EndItem(false);
}

TEST_F(Drawing, CursorsWalkTheListItself) {
  // An empty list reports both Bof and Eof.
  const auto empty = manager->GetItems();
  EXPECT_TRUE(empty->Bof());
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->IsEmpty());
  std::vector<QString> forward, backward;
  const auto painters = manager->GetPainters();
  // Eof is reached by stepping Next past the last entry, and Bof by stepping Prior before the
  // first.
  for (painters->First(); !painters->Eof(); painters->Next()) {
    qxcom::ComPtr<IqxUIPainter> painter;
    painters->Current(painter);
    forward.push_back(painter->Get_Caption());
  }
  for (painters->Last(); !painters->Bof(); painters->Prior()) {
    qxcom::ComPtr<IqxUIPainter> painter;
    painters->Current(painter);
    backward.push_back(painter->Get_Caption());
  }
  EXPECT_EQ(forward, (std::vector<QString>{QStringLiteral("直线"), QStringLiteral("手绘线")}));
  EXPECT_EQ(backward, (std::vector<QString>{QStringLiteral("手绘线"), QStringLiteral("直线")}));
  // A cursor over the painters answers no selector.
  qxcom::ComPtr<IqxUISelector> none;
  // The query for a selector enumerator succeeds on the painter cursor, but Current then gives
  // null.
  const auto asSelectors = painters.as<IqxUISelectorEnumerator>(IID_IqxUISelectorEnumerator);
  ASSERT_TRUE(asSelectors);
  asSelectors->First();
  asSelectors->Current(none);
  EXPECT_FALSE(none);
  // Selection: removing an item takes it out of the selection too.
  manager->Set_CurrentTool(line.get());
  drag(TMouseButton::mbLeft, {{10, 10}, {40, 40}});
  qxcom::ComPtr<IqxUIItem> item;
  manager->GetItems()->Current(item);
  item->Set_Selected(true);
  EXPECT_TRUE(item->Get_Selected());
  // DeleteSelected removes the selected item from both the items and the selection.
  manager->DeleteSelected();
  EXPECT_EQ(manager->Get_SelectedCount(), 0);
  EXPECT_EQ(itemCount(), 0);
}

TEST_F(Drawing, LineStyleDecidesTheWidth) {
  // The straight line tool is a TqxUIStandardMouseTool whose option frame holds colour, width and
  // style.
  auto* tool = static_cast<TqxUIStandardMouseTool<IqxUIPainter>*>(line.get());
  TfrmqxptLineOption* options = tool->OptionFrame();
  // These defaults, colour 0xFF0000 and width 3, are the pen that drew the kBlue pixels in the
  // tests above.
  EXPECT_EQ(options->Color(), qxui::TColor(0xFF0000));
  EXPECT_EQ(options->LineWidth(), 3);
  options->WidthEdit()->setValue(20);
  // Choosing a non-solid style makes LineWidth report 1 even though the width edit holds 20.
  options->StyleEdit()->setCurrentIndex(2);  // dotted
  EXPECT_EQ(options->GetStyle(), qxui::PenStyle::Dot);
  EXPECT_EQ(options->LineWidth(), 1);
  // Setting a width afterwards switches the style back to solid, at index 0.
  options->WidthEdit()->setValue(2);
  EXPECT_EQ(options->GetStyle(), qxui::PenStyle::Solid);
  EXPECT_EQ(options->StyleEdit()->currentIndex(), 0);

  struct Case {
    int styleIndex;
    int width;
    int itemWidth;
  } cases[] = {{0, 20, 20}, {0, 1, 1}, {3, 1, 1}};
  manager->Set_CurrentTool(line.get());
  for (const auto& c : cases) {
    options->WidthEdit()->setValue(c.width);
    options->StyleEdit()->setCurrentIndex(c.styleIndex);
    // The new item's pen is read right after the press, so it reflects the option values set just
    // before it.
    manager->MouseDown(TMouseButton::mbLeft, ssLeft, 10, 10);
    EXPECT_EQ(static_cast<TqxUILineItem*>(tool->DrawingItem())->Pen.Width, c.itemWidth) << c.styleIndex;
    manager->MouseDown(TMouseButton::mbRight, ssRight, 10, 10);
  }
}

// Places has one entry more than tools, and each place is 25 pixels wide. A width of 148 holds
// five places (125) and 98 holds three (75). So 9 tools give 10 places, which take 2 rows at 148
// and 4 at 98. Each row's y is 28 + (row - 1) * 29, and the heights 59, 82 and 128 grow by 23 per
// extra row.
TEST(PaletteLayout, FollowsTheRowFormula) {
  struct Case {
    int groupWidth;
    int tools;
    int rows;
    int height;
  } cases[] = {
      {148, 3, 1, 59},                   // the three standard tools: one row of four
      {148, 4, 1, 59},                   // five places fill the row exactly
      {148, 5, 2, 82},                   // the sixth place starts a row 29 pixels lower
      {148, 9, 2, 82}, {98, 9, 4, 128},  // three per row
  };
  for (const auto& c : cases) {
    const TPaletteLayout layout = PaletteLayout(c.groupWidth, QSize(23, 22), c.tools);
    EXPECT_EQ(layout.GroupHeight, c.height) << c.groupWidth << " " << c.tools;
    ASSERT_EQ(layout.Places.size(), std::size_t(c.tools + 1));
    EXPECT_EQ(layout.Places.back().y(), 28 + (c.rows - 1) * 29);
  }
  // The row is centred: five 25-pixel places in 148 start at (148 - 125) / 2 + 1.
  EXPECT_EQ(PaletteLayout(148, QSize(23, 22), 3).Places[1], QPoint(12 + 25, 28));
}

TEST_F(Drawing, PaletteChoosesToolsAndShowsTheirOptions) {
  qxui::setupApplicationFonts(*qApp);
  auto* concrete = static_cast<TqxUIManager*>(manager.get());
  // The first ShowPalette builds the palette. Its buttons list the selector first and then the
  // painters.
  manager->ShowPalette();
  TdlgPaintPalette* palette = concrete->Palette();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(palette->windowTitle(), QStringLiteral("界面工具"));
  ASSERT_EQ(palette->ToolButtons().size(), 3u);
  EXPECT_EQ(palette->ToolButtons()[0]->toolTip(), QStringLiteral("矩形选择"));
  EXPECT_EQ(palette->ToolButtons()[1]->toolTip(), QStringLiteral("直线"));
  // The null button starts pressed because there is no current tool, and the options group stays
  // hidden.
  EXPECT_TRUE(palette->NullButton()->isChecked());
  EXPECT_TRUE(palette->OptionsGroup()->isHidden());

  // Clicking a tool button makes that tool current and shows its options under a caption naming
  // it.
  palette->ToolButtons()[1]->click();
  EXPECT_EQ(manager->Get_CurrentTool().get(), static_cast<IqxUITool*>(line.get()));
  EXPECT_FALSE(palette->OptionsGroup()->isHidden());
  EXPECT_EQ(palette->OptionsGroup()->Caption(), QStringLiteral("属性——直线"));

  // The grabbed image goes to the shared screenshot folder for inspection.
  const QString folder = qxtest::screenshotFolder();
  palette->grab().save(folder + "/prism_paint_palette.png");

  // Closed and shown again: the same palette with the same tool pressed.
  palette->close();
  manager->ShowPalette();
  EXPECT_EQ(concrete->Palette(), palette);
  EXPECT_TRUE(palette->ToolButtons()[1]->isChecked());

  // The null button clears the current tool and hides the options; HidePalette then hides the
  // window itself.
  palette->NullButton()->click();
  EXPECT_FALSE(manager->Get_CurrentTool());
  EXPECT_TRUE(palette->OptionsGroup()->isHidden());
  manager->HidePalette();
  EXPECT_FALSE(palette->isVisible());
}

}  // namespace
