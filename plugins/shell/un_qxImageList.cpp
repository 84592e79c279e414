/*
 * Pairs the image list with a list of names kept index for index, so every add and delete touches
 * both lists.
 */
#include "plugins/shell/un_qxImageList.h"

#include <QPixmap>

TqxImageList::TqxImageList(const qxui::ImageList& Initial) : Images(Initial) {
  // The first names are the decimal indexes "0", "1" and so on; they have no '=' and so are never
  // found by IndexOfName.
  for (int index = 0; index < Images.count(); ++index) ImageNames << QString::number(index);
}

int32_t TqxImageList::AddImage(const QImage& Bitmap, const QString& Name) {
  if (Bitmap.isNull()) return -1;
  QImage picture = Bitmap.convertToFormat(QImage::Format_ARGB32);
  // The original's alpha is what is checked. Without alpha, every pixel that has the lower-left
  // pixel's colour becomes fully transparent.
  if (!Bitmap.hasAlphaChannel()) {
    const QRgb transparent = picture.pixel(0, picture.height() - 1);
    for (int y = 0; y < picture.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x)
        if (line[x] == transparent) line[x] = qRgba(0, 0, 0, 0);
    }
  }
  // The new image's index is the count before the add.
  const int32_t index = Images.count();
  Images.add(picture);
  ImageNames << Name;
  return index;
}

bool TqxImageList::DeleteImage(int32_t Index) {
  // The name is removed only when the image was, so both lists stay in step.
  if (!Images.remove(Index)) return false;
  ImageNames.removeAt(Index);
  return true;
}

int32_t TqxImageList::IndexOfName(const QString& Name) {
  for (int index = 0; index < ImageNames.size(); ++index) {
    // Only the part before the first '=' is compared: "Open=3" is found by "open", and the first
    // match wins.
    const qsizetype equal = ImageNames[index].indexOf(u'=');
    if (equal >= 0 && ImageNames[index].left(equal).compare(Name, Qt::CaseInsensitive) == 0) return index;
  }
  return -1;
}

bool TqxImageList::GetImage(int32_t Index, QImage& Bitmap) {
  if (Index < 0 || Index >= Images.count()) return false;
  Bitmap = Images.image(Index);
  return true;
}
