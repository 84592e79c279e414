// The drawing model: the stream of drawings byte for byte, the reader's
// checks on damaged streams, and the manager's lists of tools, drawings and
// selection.

#include "plugins/chart/un_UserDrawPainter.h"
#include "tests/plugins/chart/drawing_hosts.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Parses hex text with QByteArray::fromHex, which ignores characters that are not hex digits, and
// returns the bytes as a vector so they compare directly with the writer's output.
std::vector<uint8_t> fromHex(const char* hex) {
  const QByteArray bytes = QByteArray::fromHex(hex);
  return {bytes.begin(), bytes.end()};
}

// Formats bytes as upper-case hex pairs separated by spaces, so a failed expectation prints
// readable text such as "02 00".
QByteArray toHex(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())).toHex(' ').toUpper();
}

// A manager on a pixel host with the line tool as its current tool.
struct Drawings {
  // The host is attached before the line tool is added, and the tool is added before it is made
  // current, because the manager only accepts a held tool as its current one.
  Drawings() : host(new PixelHost(200, 150)), manager(new TqxUIManager), tool(new Tqx2UILinePainter) {
    manager->SetHost(host.get());
    manager->AddPainter(tool.get());
    manager->SetCurrentPainter(tool.get());
  }
  // Runs before the ComPtr members are released in reverse declaration order (tool, manager,
  // host), so the manager lets go of its host and tools while both are still held here.
  ~Drawings() {
    manager->Detach();
    manager->ClearPainters();
  }
  // A left-button drag from (x1, y1) to (x2, y2).
  void drag(double x1, double y1, double x2, double y2, int32_t shift = 0) {
    // The move reports ssqxLeft OR'd with any shift state, meaning the left button is still held;
    // passing ssqxShift makes the tool straighten the line.
    manager->MouseDown(mbqxLeft, shift, x1, y1);
    manager->MouseMove(shift | ssqxLeft, x2, y2);
    manager->MouseUp(mbqxLeft, shift, x2, y2);
  }
  // Uses a fresh writer on each call, so the bytes hold only this manager's drawings.
  std::vector<uint8_t> save() {
    const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
    manager->SaveToWriter(writer.get());
    return writer->Bytes();
  }
  // Takes the bytes by value so the reader points at a local copy that outlives it. Only the line
  // creator is registered, so any other creator identifier in the stream is unknown. A stream
  // error from LoadFromReader propagates to the caller.
  void load(std::vector<uint8_t> bytes) {
    const qxcom::ComPtr<TDefaultqx2Reader> reader(new TDefaultqx2Reader(&bytes));
    const qxcom::ComPtr<TDefaultqx2UIItemFactory> factory(new TDefaultqx2UIItemFactory);
    factory->RegisterCreator(CLSID_qx2UILineItemCreator,
                             qxcom::ComPtr<Iqx2UIItemCreator>(new Tqx2UILineItemCreator).get());
    manager->LoadFromReader(reader.get(), factory.get());
  }
  // Casts the item at index to the concrete line type through Tqx2UIItem; callers must know the
  // item is a line and that the index exists, because nothing is checked here.
  Tqx2UILineItem& line(int32_t index) {
    return *static_cast<Tqx2UILineItem*>(static_cast<Tqx2UIItem*>(manager->GetItem(index).get()));
  }

  qxcom::ComPtr<PixelHost> host;
  qxcom::ComPtr<TqxUIManager> manager;
  qxcom::ComPtr<Tqx2UILinePainter> tool;
};

// One default line from (10, 20) to (30, 40), as the stream holds it.
const char* const kOneLine =
    "0201"                              // one drawing
    "C5D517673F575147A7025C7B9A841828"  // the line's creator
    "0000000000002440"
    "0000000000003440"  // bounds left 10, top 20
    "0000000000003E40"
    "0000000000004440"  // right 30, bottom 40
    "0202"              // two points
    "0000000000002440"
    "0000000000003440"  // (10, 20)
    "0000000000003E40"
    "0000000000004440"  // (30, 40)
    "04FFFF0000"
    "0201"
    "0200";  // colour 65535, width 1, style 0

// An empty manager writes its count as the one-byte integer form (tag 02, value 00). Loading that
// stream after a drag replaces the drawn line, leaving nothing.
TEST(DrawingStream, NoDrawingsAreTwoBytesAndReadingThemClearsTheManager) {
  Drawings d;
  EXPECT_EQ(toHex(d.save()), "02 00");
  d.drag(10, 20, 30, 40);
  ASSERT_EQ(d.manager->ItemCount(), 1);
  d.load(fromHex("0200"));
  EXPECT_EQ(d.manager->ItemCount(), 0);
}

// The 93 bytes add up as count 2 + creator 16 + bounds 32 + point count 2 + two points 32 + colour
// 5 + width 2 + style 2. Saving again after the load gives the same bytes, so nothing is lost or
// normalised on the way through.
TEST(DrawingStream, OneDefaultLineIs93BytesAndReadsBackToTheSameBytes) {
  Drawings d;
  d.drag(10, 20, 30, 40);
  const std::vector<uint8_t> saved = d.save();
  EXPECT_EQ(saved.size(), 93u);
  EXPECT_EQ(saved, fromHex(kOneLine));

  Drawings other;
  other.load(saved);
  ASSERT_EQ(other.manager->ItemCount(), 1);
  EXPECT_EQ(other.line(0).GetLastPoint().Y, 40);
  EXPECT_EQ(other.save(), saved);
}

// Tag 02 carries one signed byte (-128 to 127), tag 03 two little-endian bytes, and tag 04 four.
// For example, 128 does not fit in a signed byte, so it becomes 03 80 00, and -129 becomes 03 7F
// FF. A zero Remaining shows the reader consumes exactly the tag and its payload.
TEST(DrawingStream, IntegersTakeTheShortestTaggedForm) {
  struct Case {
    int32_t value;
    const char* bytes;
  };
  const Case cases[] = {{0, "0200"},        {-128, "0280"},        {127, "027F"},
                        {128, "038000"},    {-129, "037FFF"},      {32767, "03FF7F"},
                        {-32768, "030080"}, {32768, "0400800000"}, {INT32_MIN, "0400000080"}};
  for (const Case& c : cases) {
    const qxcom::ComPtr<TDefaultqx2Writer> writer(new TDefaultqx2Writer);
    writer->WriteInteger(c.value);
    EXPECT_EQ(writer->Bytes(), fromHex(c.bytes)) << c.value;
    std::vector<uint8_t> bytes = writer->Bytes();
    const qxcom::ComPtr<TDefaultqx2Reader> reader(new TDefaultqx2Reader(&bytes));
    EXPECT_EQ(reader->ReadInteger(), c.value);
    EXPECT_EQ(reader->Remaining(), 0);
  }
}

// Each damaged stream follows one good line; the good line stays, the rest
// is refused without reading past the end or allocating for a false count.
// A line refused for its values is read whole and skipped: what follows it
// is read.
TEST(DrawingStream, ADamagedStreamKeepsTheDrawingsReadBeforeTheDamage) {
  // goodItem drops the two-byte drawing count. lineHeader is the creator (16 bytes) plus the
  // bounds (32 bytes), so a tail built on it is cut just before the point count.
  const std::vector<uint8_t> good = fromHex(kOneLine);
  const std::vector<uint8_t> goodItem(good.begin() + 2, good.end());
  const std::vector<uint8_t> lineHeader(good.begin() + 2, good.begin() + 2 + 16 + 32);
  // The drawing count is written as tag 02 with a single byte, so counts must lie in -128 to 127.
  // The default of 2 covers the good line plus the damaged one; a count of 100 writes 02 64.
  auto stream = [&](std::vector<uint8_t> tail, int32_t count = 2) {
    std::vector<uint8_t> bytes{2, uint8_t(count)};
    bytes.insert(bytes.end(), goodItem.begin(), goodItem.end());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  auto withHeader = [&](const char* rest) {
    std::vector<uint8_t> tail = lineHeader;
    const std::vector<uint8_t> more = fromHex(rest);
    tail.insert(tail.end(), more.begin(), more.end());
    return tail;
  };
  // A whole line after the good one, with one value point of its own at a
  // byte offset into the drawing (16: the bounds' left and top, 50: its first point).
  auto withPoint = [&](size_t offset, double x, double y) {
    // The tail starts as a complete good line, so the two overwritten doubles are the only thing
    // that differs from a valid drawing.
    std::vector<uint8_t> tail = goodItem;
    std::memcpy(tail.data() + offset, &x, sizeof x);
    std::memcpy(tail.data() + offset + 8, &y, sizeof y);
    return stream(tail);
  };

  // A line with a point after the last date, then a good line: three drawings.
  auto refusedThenGood = [&] {
    // The count byte is raised to 3 for good, refused and good lines. Keeping two drawings shows
    // that the refused line's bytes were consumed whole before the third line was read.
    std::vector<uint8_t> bytes = withPoint(50, 1e9, 20);
    bytes[1] = 3;
    bytes.insert(bytes.end(), goodItem.begin(), goodItem.end());
    return bytes;
  };

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // Defaults to one because the good line comes first in every stream.
    int32_t kept = 1;
  };
  // "02FF" is a point count of -1, "047FFFFFFF" is a count of 2^31-1 that is far beyond the
  // remaining bytes, tag 05 is not an integer tag, and "0200" "04FFFF" gives zero points followed
  // by a colour cut after two of its four bytes.
  const Case cases[] = {
      {"stream ends inside the identifier", stream(fromHex("C5D51767"))},
      {"stream ends inside the bounds", stream(std::vector<uint8_t>(lineHeader.begin(), lineHeader.end() - 3))},
      {"point count is negative", stream(withHeader("02FF"))},
      {"point count is larger than the stream", stream(withHeader("047FFFFFFF"))},
      {"no integer tag at the point count", stream(withHeader("0502"))},
      {"stream ends inside the colour", stream(withHeader("0200"
                                                          "04FFFF"))},
      {"a point is not a number", withPoint(50, std::numeric_limits<double>::quiet_NaN(), 1)},
      {"a point lies after the last date", withPoint(50, 1e9, 20)},
      {"a point lies before the first date", withPoint(50, -1, 20)},
      {"a price beyond a million", withPoint(50, 10, -1.5e6)},
      {"a corner of the bounds lies after the last date", withPoint(16, 1e9, 20)},
      {"drawing count larger than the stream: nothing is read", stream({}, 100), 0},
      {"unknown drawing stops reading", stream(fromHex("00112233445566778899AABBCCDDEEFF0200"))},
      {"a refused line is skipped and the next one read", refusedThenGood(), 2},
  };
  for (const Case& c : cases) {
    Drawings d;
    // Every case must throw the stream's error and still leave exactly the kept drawings, the
    // first of which is the good line starting at X 10.
    EXPECT_THROW(d.load(c.bytes), EQxDrawingStreamError) << c.name;
    ASSERT_EQ(d.manager->ItemCount(), c.kept) << c.name;
    if (c.kept) {
      EXPECT_EQ(d.line(0).GetFirstPoint().X, 10) << c.name;
    }
  }

  Drawings d;
  // The count byte FF reads as -1, which is refused before any drawing is read.
  EXPECT_THROW(d.load(fromHex("02FF")), EQxDrawingStreamError);  // negative drawing count
  EXPECT_EQ(d.manager->ItemCount(), 0);
}

// Every cut of a two-line stream and many altered bytes: each read ends with
// the stream's error or cleanly, never reading past the end (the sanitizer
// watches) and never holding more drawings than were written.
TEST(DrawingStream, CutAndAlteredStreamsFailCleanly) {
  Drawings source;
  source.drag(10, 20, 30, 40);
  source.drag(50, 60, 70, 80);
  const std::vector<uint8_t> good = source.save();
  // Only the stream's error is swallowed, so any other exception fails the test. Rendering
  // afterwards draws whatever survived the load.
  auto loadsCleanly = [](const std::vector<uint8_t>& bytes) {
    Drawings d;
    try {
      d.load(bytes);
    } catch (const EQxDrawingStreamError&) {}
    d.host->Render();
    return d.manager->ItemCount() <= 2;
  };
  // Tries every prefix, from the empty stream up to one byte short of the whole.
  for (size_t length = 0; length < good.size(); ++length)
    EXPECT_TRUE(loadsCleanly({good.begin(), good.begin() + ptrdiff_t(length)})) << length;
  // A linear congruential sequence with a fixed seed, so every round, and any failure, can be
  // reproduced.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    // Replaces one to three bytes per round, choosing the position and the value from different
    // bit ranges of successive outputs.
    for (int flips = 1 + int(next() % 3); flips > 0; --flips)
      bytes[(next() >> 8) % bytes.size()] = uint8_t(next() >> 16);
    EXPECT_TRUE(loadsCleanly(bytes)) << round;
  }
}

TEST(DrawingStream, LineValuesOutsideTheirRangesAreDrawnWithTheDefaultsAndKeptAsStored) {
  Drawings d;
  std::vector<uint8_t> bytes = fromHex(kOneLine);
  // Drops the last 9 bytes, which are the colour (5), width (2) and style (2), so the values below
  // replace them.
  bytes.resize(bytes.size() - 9);
  const std::vector<uint8_t> values = fromHex(
      "04FFFFFF7F"
      "04FFFFFF7F"
      "0263");  // colour, width 2^31-1, style 99
  bytes.insert(bytes.end(), values.begin(), values.end());
  d.load(bytes);
  // Pen reports the colour 0xFFFFFF, width 1 and style 0 that the line draws with, while saving
  // still writes the stored out-of-range values byte for byte.
  const TLinePen pen = d.line(0).Pen();
  EXPECT_EQ(pen.Color, 0xFFFFFF);
  EXPECT_EQ(pen.Width, 1);
  EXPECT_EQ(pen.Style, 0);
  EXPECT_EQ(d.save(), bytes);
  d.host->Render();  // draws without a giant pen
}

TEST(DrawingManager, ToolsAreHeldOnceAndOnlyAHeldToolBecomesCurrent) {
  Drawings d;
  // Adding the held tool a second time does not duplicate it, and indexes -1 and 1 are both
  // outside the single entry.
  d.manager->AddPainter(d.tool.get());
  EXPECT_EQ(d.manager->PainterCount(), 1);
  EXPECT_FALSE(d.manager->GetPainter(-1));
  EXPECT_FALSE(d.manager->GetPainter(1));
  const qxcom::ComPtr<Tqx2UILinePainter> foreign(new Tqx2UILinePainter);
  // A tool the manager does not hold leaves the current tool unchanged, whereas nullptr clears it.
  d.manager->SetCurrentPainter(foreign.get());
  EXPECT_EQ(d.manager->GetCurrentPainter().get(), static_cast<Iqx2UIPainter*>(d.tool.get()));
  d.manager->SetCurrentPainter(nullptr);
  EXPECT_FALSE(d.manager->GetCurrentPainter());
  d.drag(10, 20, 30, 40);  // no tool: nothing is drawn
  EXPECT_EQ(d.manager->ItemCount(), 0);
  // Removing a tool also clears the tool's link back to the manager.
  d.manager->RemovePainter(d.tool.get());
  EXPECT_EQ(d.manager->PainterCount(), 0);
  EXPECT_FALSE(d.tool->GetManager());
}

TEST(DrawingManager, TheSameHostKeepsTheDrawingsAnotherRemovesThem) {
  Drawings d;
  d.drag(10, 20, 30, 40);
  // Setting the same host again keeps the items and their single layer. A different host removes
  // every item and that item's layer from the old canvas.
  d.manager->SetHost(d.host.get());
  EXPECT_EQ(d.manager->ItemCount(), 1);
  EXPECT_EQ(d.host->Canvas().GetLayerCount(), 1);
  const qxcom::ComPtr<PixelHost> other(new PixelHost(50, 50));
  d.manager->SetHost(other.get());
  EXPECT_EQ(d.manager->ItemCount(), 0);
  EXPECT_EQ(d.host->Canvas().GetLayerCount(), 0);

  // Without a host an item is held but has no layer, so even a probe at the origin misses. Detach
  // is called by hand because no Drawings destructor runs for this manager.
  const qxcom::ComPtr<TqxUIManager> hostless(new TqxUIManager);
  const qxcom::ComPtr<Tqx2UILineItem> line(new Tqx2UILineItem);
  hostless->AddItem(static_cast<Tqx2UIItem*>(line.get()));  // held, not shown
  EXPECT_EQ(hostless->ItemCount(), 1);
  EXPECT_FALSE(line->HitTest({0, 0}));
  hostless->Detach();
}

TEST(DrawingManager, SelectionKeepsItsOrderAndDeletesInIt) {
  Drawings d;
  d.drag(10, 10, 50, 10);
  d.drag(10, 30, 50, 30);
  d.drag(10, 50, 50, 50);
  d.manager->DeselectAll();
  d.manager->DeleteSelected();  // nothing selected: nothing happens
  EXPECT_EQ(d.manager->ItemCount(), 3);

  // Selecting the last line twice adds no duplicate. The selection keeps the order of selection,
  // so GetSelected(0) is the last line, not the first.
  const qxcom::ComPtr<Iqx2UIItem> first = d.manager->GetItem(0), last = d.manager->GetItem(2);
  last->SetSelected(true);
  first->SetSelected(true);
  last->SetSelected(true);
  EXPECT_EQ(d.manager->SelectedCount(), 2);
  EXPECT_EQ(d.manager->GetSelected(0).get(), last.get());
  EXPECT_TRUE(first->GetSelected());

  // Both selected lines go, leaving the middle line at y 30. Each deleted item loses its manager
  // link.
  d.manager->DeleteSelected();
  EXPECT_EQ(d.manager->ItemCount(), 1);
  EXPECT_EQ(d.manager->SelectedCount(), 0);
  EXPECT_EQ(d.line(0).GetFirstPoint().Y, 30);
  EXPECT_FALSE(first->GetManager());
}

TEST(DrawingTool, AClickWithoutADragAndARightClickLeaveNoDrawing) {
  Drawings d;
  // A drag that ends where it began leaves no drawing.
  d.drag(10, 20, 10, 20);
  EXPECT_EQ(d.manager->ItemCount(), 0);

  d.manager->MouseDown(mbqxLeft, 0, 10, 20);
  d.manager->MouseMove(ssqxLeft, 30, 40);
  EXPECT_TRUE(d.manager->IsBusy());
  EXPECT_EQ(d.manager->ItemCount(), 1);  // painted as it grows
  // A right-button press while a line is being drawn cancels it, removing both the growing item
  // and its layer.
  d.manager->MouseDown(mbqxRight, ssqxLeft, 30, 40);
  EXPECT_FALSE(d.manager->IsBusy());
  EXPECT_EQ(d.manager->ItemCount(), 0);
  EXPECT_EQ(d.host->Canvas().GetLayerCount(), 0);
}

TEST(DrawingTool, TheSecondPointFollowsTheMouseAndShiftStraightensTheLine) {
  Drawings d;
  d.manager->MouseDown(mbqxLeft, 0, 10, 20);
  d.manager->MouseMove(ssqxLeft, 30, 40);
  // A move to the same point adds no point, so the line keeps exactly two points and the last one
  // follows the mouse.
  d.manager->MouseMove(ssqxLeft, 30, 40);  // the same point adds nothing
  d.manager->MouseMove(ssqxLeft, 60, 25);
  d.manager->MouseUp(mbqxLeft, 0, 60, 25);
  ASSERT_EQ(d.line(0).GetPoints().size(), 2u);
  EXPECT_EQ(d.line(0).GetLastPoint().X, 60);

  struct Case {
    double x, y, endX, endY;
  };
  // From (10, 20): (60, 30) has |dx| 50 above |dy| 10, so it goes horizontal to (60, 20); (15, 60)
  // goes vertical to (10, 60). (40, 50) has |dx| = |dy| = 30 and also goes vertical, so ties keep
  // X.
  const Case cases[] = {{60, 30, 60, 20}, {15, 60, 10, 60}, {40, 50, 10, 50}};  // horizontal, vertical, |dx| = |dy|
  for (const Case& c : cases) {
    d.drag(10, 20, c.x, c.y, ssqxShift);
    const RPointF end = d.line(d.manager->ItemCount() - 1).GetLastPoint();
    EXPECT_EQ(end.X, c.endX) << c.x << "," << c.y;
    EXPECT_EQ(end.Y, c.endY) << c.x << "," << c.y;
  }
}

TEST(DrawingTool, TheToolsColourReachesOnlyLinesDrawnAfterwards) {
  Drawings d;
  d.drag(10, 20, 30, 40);
  // Attribute 0 is the colour. Changing it after the first drag leaves that line yellow, and the
  // pixels probed lie on each line's midpoint.
  d.tool->GetAttributes()->GetAttribute(0)->SetValue(int32_t(qxui::clRed));
  d.drag(10, 60, 30, 80);
  EXPECT_EQ(d.line(0).Pen().Color, qxui::clYellow);
  EXPECT_EQ(d.line(1).Pen().Color, qxui::clRed);
  const QImage& image = d.host->Render();
  EXPECT_EQ(image.pixelColor(20, 30), QColor(Qt::yellow));
  EXPECT_EQ(image.pixelColor(20, 70), QColor(Qt::red));
}

TEST(LineItem, HitToleranceFollowsTheWidthAndTheWidenedRectangle) {
  struct Case {
    const char* name;
    int32_t width;
    QPoint from, to, probe;
    bool hit;
  };
  const Case cases[] = {
      {"2 px above a thin horizontal line: the top edge is inside", 1, {20, 50}, {80, 50}, {50, 48}, true},
      {"2 px below it: the bottom edge is outside, the ends far", 1, {20, 50}, {80, 50}, {50, 52}, false},
      {"12 px beside a width-20 vertical line", 20, {50, 20}, {50, 100}, {62, 60}, true},
      {"13 px beside a width-20 vertical line", 20, {50, 20}, {50, 100}, {37, 60}, false},
      {"on a diagonal", 1, {20, 20}, {80, 80}, {50, 50}, true},
      {"2.1 px across a diagonal", 1, {20, 20}, {80, 80}, {53, 50}, true},
      {"2.8 px across a diagonal", 1, {20, 20}, {80, 80}, {54, 50}, false},
      {"on the right edge, counted outside: the end 2 px away", 1, {20, 50}, {80, 50}, {82, 50}, true},
      {"beyond the end, 3 px away", 1, {20, 50}, {80, 50}, {83, 50}, false},
  };
  for (const Case& c : cases) {
    Drawings d;
    // Attribute 1 is the width. On the diagonal y = x, the probe (53, 50) lies 3/√2 ≈ 2.12 px away
    // and hits, while (54, 50) lies 4/√2 ≈ 2.83 px away and misses. The right edge of the
    // rectangle counts as outside, but the end 2 px away still catches the probe.
    d.tool->GetAttributes()->GetAttribute(1)->SetValue(c.width);
    d.drag(c.from.x(), c.from.y(), c.to.x(), c.to.y());
    EXPECT_EQ(d.line(0).HitTest(c.probe), c.hit) << c.name;
  }
}

TEST(LineItem, ASelectedLineHasAPurpleDottedFrameAndALineOnOnePixelIsNotDrawn) {
  Drawings d;
  d.drag(40, 40, 100, 90);
  d.manager->GetItem(0)->SetSelected(true);
  const QImage& image = d.host->Render();
  EXPECT_EQ(image.pixelColor(70, 65), QColor(Qt::yellow));
  // Row 38 is the upper end's y of 40 minus the width 1 minus one more. Between 10 and 60 purple
  // pixels out of the 64 columns shows the frame is dotted, not solid.
  int framePixels = 0;  // the frame's top edge lies width + 1 above the upper end
  for (int x = 38; x < 102; ++x) framePixels += image.pixelColor(x, 38) == QColor(0x80, 0, 0x80);
  EXPECT_GT(framePixels, 10);
  EXPECT_LT(framePixels, 60);  // dotted

  Drawings tiny;
  // Both ends fall within one pixel, so even when selected, neither the line nor its frame is
  // drawn in the 11 by 11 window.
  tiny.drag(40.2, 40.2, 40.4, 40.4);  // two values, one pixel
  ASSERT_EQ(tiny.manager->ItemCount(), 1);
  tiny.manager->GetItem(0)->SetSelected(true);
  const QImage& blank = tiny.host->Render();
  for (int y = 35; y < 46; ++y)
    for (int x = 35; x < 46; ++x) ASSERT_EQ(blank.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
}

// A line answers its interface; moving an end through it recomputes the layer.
TEST(LineItem, MovingAnEndRecomputesTheLayer) {
  Drawings d;
  d.drag(10, 20, 30, 40);
  qxcom::ComPtr<Iqx2UILineItem> line;
  // Reaches the same item through its line interface by IID, not by a cast.
  ASSERT_EQ(S_OK, d.manager->GetItem(0)->QueryInterface(IID_Iqx2UILineItem, reinterpret_cast<void**>(line.put())));
  EXPECT_EQ(line->GetFirstPoint().Y, 20);
  line->SetLastPoint({90, 100});
  EXPECT_EQ(line->GetLastPoint().X, 90);
  EXPECT_EQ(d.line(0).GetValueBounds().Right, 90);
  const Tqx2Bounds bounds = d.line(0).GetAttachedDrawLayer()->Get_Bounds();
  // The layer extends 2 px past the values on each side: 10 - 2 = 8 on the left and 90 + 2 = 92 on
  // the right. (60, 70) lies on the new line from (10, 20) to (90, 100).
  EXPECT_EQ(bounds.Left, 8);
  EXPECT_EQ(bounds.Left + bounds.Width, 92);
  EXPECT_EQ(d.host->Render().pixelColor(60, 70), QColor(Qt::yellow));
}

}  // namespace
