// Lists of equally sized images addressed by position, and the two shared
// lists every view uses: the 16 x 16 tool images and the 13 x 13 check-state
// marks. The pictures are our own, drawn at build time into a Qt resource.
#pragma once

#include <QIcon>
#include <QImage>
#include <vector>

namespace qxui {

class Canvas;

// Positions in the shared tool images that the views name.
enum ToolImage : int {
  tiPage = 0,
  tiSystemPack = 1,
  tiClose = 2,
  tiUpgrade = 3,
  tiDataReceive = 4,
  tiProgramFolder = 5,
  tiRefresh = 6,
  tiChangeUser = 7,
  tiSave = 8,
  tiOpen = 9,
  tiPreviousDay = 10,
  tiNextDay = 11,
  tiCalendar = 12,
  tiSaveBoard = 13,
  tiClearCapture = 14,
  tiDeleteAllMarks = 15,
  tiHotSpot = 16,
  tiBoardMenu = 17,
  tiAdd = 18,
  tiRemove = 19,
  tiMoveUp = 20,
  tiMoveDown = 21,
  tiDeleteMark = 22,
  tiMark = 23,
  tiCommunity = 24,
  tiClassroom = 25,
  tiKline = 26,
  tiFund = 27,
  tiGrid = 28,
  tiMagicCube = 29,
  tiLock = 30,
  tiBoard = 31,
  tiUserPack = 32,
  tiPrint = 33,
  tiOtherPack = 34,
  tiNoTool = 35,
  tiLineTool = 36,
  tiRectangleTool = 37,
  tiTextTool = 38,
  tiZoom = 39,
  tiToolOptions = 40,
  tiHelp = 41,
  kToolImageCount = 42,
};

// Positions in the check-state marks: 1 unchecked, 2 checked, 3 partly checked.
enum CheckStateImage : int {
  csNone = 0,
  csUnchecked = 1,
  csChecked = 2,
  csPartly = 3,
  csCheckedDisabled = 4,
  kCheckStateImageCount = 5
};

class ImageList {
 public:
  ImageList(int width, int height) : width_(width), height_(height) {}
  // Cuts a horizontal strip into images of the given size.
  static ImageList fromStrip(const QImage& strip, int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  int count() const { return int(images_.size()); }

  // Appends a copy scaled to the list's size; answers its position.
  int add(const QImage& image);
  // False when the position is out of range; nothing changes then.
  bool remove(int index);
  // A null image for a position out of range.
  QImage image(int index) const;
  QIcon icon(int index) const;
  void draw(Canvas& canvas, int x, int y, int index) const;

 private:
  int width_;
  int height_;
  std::vector<QImage> images_;
};

// The shared 16 x 16 tool images (kToolImageCount of them).
const ImageList& toolImages();
// The 13 x 13 check-state marks (kCheckStateImageCount of them).
const ImageList& checkStateImages();

}  // namespace qxui
