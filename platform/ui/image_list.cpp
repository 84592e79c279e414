/*
 * Keeps images of one size in a vector and serves them by position; an out-of-range position
 * yields a null image, a null icon or no drawing. The two shared lists are cut from PNG strips in
 * the compiled resource on first use and then shared for the rest of the run.
 */
#include "platform/ui/image_list.h"

#include "platform/ui/canvas.h"

#include <QPixmap>

// Pulls the generated resource into every binary that uses the lists (a
// static library would otherwise drop its registration).
static void initImageResources() { Q_INIT_RESOURCE(qxui_images); }

namespace qxui {

ImageList ImageList::fromStrip(const QImage& strip, int width, int height) {
  ImageList list(width, height);
  // Only whole cells are taken, so a 680-wide strip at width 16 gives 42 images and leaves 8
  // pixels unused.
  for (int x = 0; x + width <= strip.width(); x += width) list.images_.push_back(strip.copy(x, 0, width, height));
  return list;
}

int ImageList::add(const QImage& image) {
  if (image.size() == QSize(width_, height_))
    images_.push_back(image);
  else
    images_.push_back(image.scaled(width_, height_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  // The new image is always appended last, so its position is count() - 1.
  return count() - 1;
}

bool ImageList::remove(int index) {
  if (index < 0 || index >= count()) return false;
  images_.erase(images_.begin() + index);
  return true;
}

QImage ImageList::image(int index) const { return index >= 0 && index < count() ? images_[size_t(index)] : QImage(); }

QIcon ImageList::icon(int index) const {
  const QImage picture = image(index);
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

void ImageList::draw(Canvas& canvas, int x, int y, int index) const {
  if (index >= 0 && index < count()) canvas.Draw(x, y, images_[size_t(index)]);
}

namespace {

ImageList loadStrip(const char* path, int width, int height) {
  // Must run before the resource path is read; otherwise the image loads null and the list comes
  // out empty.
  initImageResources();
  return ImageList::fromStrip(QImage(QString::fromLatin1(path)), width, height);
}

}  // namespace

const ImageList& toolImages() {
  // Loaded once, on the first call, and shared by every caller after that.
  static const ImageList list = loadStrip(":/qxui/tools16.png", 16, 16);
  return list;
}

const ImageList& checkStateImages() {
  static const ImageList list = loadStrip(":/qxui/checkstate13.png", 13, 13);
  return list;
}

}  // namespace qxui
