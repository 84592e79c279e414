/*
 * Paints the banner, the window backdrop and the explanation panel with QPainter instead of
 * loading image files. Each public getter builds its picture on the first call into a
 * function-local static, which C++ initializes once even with concurrent callers, and returns the
 * same image afterwards.
 */
#include "plugins/shell/un_ShellPictures.h"

#include "platform/ui/fonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

QImage DrawBackground() {
  // The picture is opaque RGB32 at 481 x 257, filled top to bottom with a dark-to-light blue
  // gradient.
  QImage picture(481, 257, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, picture.height());
  sky.setColorAt(0.0, QColor(22, 58, 112));
  sky.setColorAt(0.6, QColor(46, 104, 168));
  sky.setColorAt(1.0, QColor(116, 166, 212));
  painter.fillRect(picture.rect(), sky);
  // A soft glow in the upper right and two faint bands across: nothing that
  // stretching would blur into a smear.
  QRadialGradient glow(QPointF(380, 40), 220);
  glow.setColorAt(0.0, QColor(255, 255, 255, 70));
  glow.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.fillRect(picture.rect(), glow);
  painter.setPen(Qt::NoPen);
  // Each band is a closed shape between two cubic curves. It starts at the given top and is filled
  // translucent white at the given alpha: 150 with 26, then 185 with 18.
  for (const auto& [top, alpha] : {std::pair{150, 26}, std::pair{185, 18}}) {
    QPainterPath band;
    band.moveTo(0, top);
    band.cubicTo(160, top - 40, 320, top + 30, 481, top - 20);
    band.lineTo(481, top + 10);
    band.cubicTo(320, top + 60, 160, top - 10, 0, top + 30);
    band.closeSubpath();
    painter.setBrush(QColor(255, 255, 255, alpha));
    painter.drawPath(band);
  }
  return picture;
}

QImage DrawExplanation() {
  const QFont title = qxui::makeFont(QStringLiteral("微软雅黑"), -22);
  const QFont text = qxui::makeFont(QStringLiteral("微软雅黑"), -13);
  const QString lines[] = {
      QStringLiteral("在此直接键入股票代码、拼音首字母或命令词，即可打开相应窗口"),
      QStringLiteral("Ctrl+Tab：切换页面        Ctrl+F4：关闭当前页面"),
  };
  const QFontMetrics textMetrics(text);
  // The width is that of the widest of the title and the two lines, and 32 more gives 16 pixels of
  // margin on each side.
  int width = QFontMetrics(title).horizontalAdvance(QStringLiteral("青霄50"));
  for (const QString& line : lines) width = std::max(width, textMetrics.horizontalAdvance(line));
  // Premultiplied ARGB filled transparent keeps the corners outside the rounded rectangle
  // see-through.
  QImage picture(width + 32, 96, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 20, 50, 110));
  painter.drawRoundedRect(picture.rect(), 8, 8);
  painter.setPen(Qt::white);
  painter.setFont(title);
  painter.drawText(QRect(16, 8, width, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("青霄50"));
  painter.setFont(text);
  painter.setPen(QColor(226, 236, 248));
  // The title row spans y 8..40, and the two text rows start at 44 and 66, each 20 high, so the
  // last ends at 86 inside the 96-pixel height.
  for (int i = 0; i < 2; ++i)
    painter.drawText(QRect(16, 44 + i * 22, width, 20), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
  return picture;
}

QImage DrawHeader() {
  QImage picture(320, 63, QImage::Format_RGB32);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // Unlike the background, the gradient runs left to right, with the glow near the top right
  // corner at (270, 10).
  QLinearGradient sky(0, 0, picture.width(), 0);
  sky.setColorAt(0.0, QColor(22, 58, 112));
  sky.setColorAt(1.0, QColor(86, 146, 206));
  painter.fillRect(picture.rect(), sky);
  QRadialGradient glow(QPointF(270, 10), 120);
  glow.setColorAt(0.0, QColor(255, 255, 255, 80));
  glow.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.fillRect(picture.rect(), glow);
  painter.setPen(Qt::white);
  painter.setFont(qxui::makeFont(QStringLiteral("微软雅黑"), -26));
  // The title sits in a 200-pixel box from x 18, vertically centred over the full 63-pixel height.
  painter.drawText(QRect(18, 0, 200, 63), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("青霄50"));
  return picture;
}

}  // namespace

const QImage& HeaderPicture() {
  static const QImage picture = DrawHeader();
  return picture;
}

const QImage& BackgroundPicture() {
  static const QImage picture = DrawBackground();
  return picture;
}

const QImage& ExplanationPicture() {
  static const QImage picture = DrawExplanation();
  return picture;
}
