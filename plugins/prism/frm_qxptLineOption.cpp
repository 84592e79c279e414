/*
 * Builds the line-attribute editor: a colour button showing a swatch, a width spin box (1 to 20,
 * starting at 3) and a combo of pen-style pictures, all at fixed positions. Picking a patterned
 * style sets the width to 1, and a width above 1 puts the style back to solid. The combo's items
 * follow kStyles, so an item's index is its style's index there.
 */
#include "plugins/prism/frm_qxptLineOption.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Order of the combo's items: item i stands for kStyles[i], in styleChosen and styleIndex alike.
constexpr qxui::PenStyle kStyles[] = {qxui::PenStyle::Solid, qxui::PenStyle::Dash, qxui::PenStyle::Dot,
                                      qxui::PenStyle::DashDot, qxui::PenStyle::DashDotDot};

// Solid and any style not listed fall through to a solid Qt line.
Qt::PenStyle qtStyle(qxui::PenStyle Style) {
  switch (Style) {
    case qxui::PenStyle::Dash:
      return Qt::DashLine;
    case qxui::PenStyle::Dot:
      return Qt::DotLine;
    case qxui::PenStyle::DashDot:
      return Qt::DashDotLine;
    case qxui::PenStyle::DashDotDot:
      return Qt::DashDotDotLine;
    default:
      return Qt::SolidLine;
  }
}

// A style missing from kStyles maps to item 0, the solid line.
int styleIndex(qxui::PenStyle Style) {
  for (int i = 0; i < int(std::size(kStyles)); ++i)
    if (kStyles[i] == Style) return i;
  return 0;
}

}  // namespace

QImage PenStylePicture(qxui::PenStyle Style) {
  QImage picture(64, 16, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setPen(QPen(Qt::black, 1, qtStyle(Style)));
  // Horizontal line at y 8, the middle of the 16-pixel height, with 2 pixels of margin at each
  // end.
  painter.drawLine(2, 8, 61, 8);
  return picture;
}

TfrmqxptLineOption::TfrmqxptLineOption(QWidget* Parent)
    : QWidget(Parent), ColorButton(new QToolButton(this)), Width(new QSpinBox(this)), Styles(new QComboBox(this)) {
  resize(148, 96);
  setMinimumHeight(96);
  const QString captions[] = {QStringLiteral("颜色："), QStringLiteral("线宽："), QStringLiteral("线形：")};
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(captions[i], this);
    label->setGeometry(8, 8 + 32 * i, 40, 20);
  }
  ColorButton->setGeometry(48, 6, 89, 22);
  ColorButton->setToolTip(QStringLiteral("颜色"));
  connect(ColorButton, &QToolButton::clicked, this, &TfrmqxptLineOption::chooseColor);
  Width->setGeometry(48, 38, 89, 22);
  Width->setRange(1, 20);
  Width->setValue(3);
  connect(Width, &QSpinBox::valueChanged, this, &TfrmqxptLineOption::widthChanged);
  Styles->setGeometry(48, 70, 89, 22);
  Styles->setIconSize(QSize(64, 16));
  // Items carry only a picture and empty text.
  for (qxui::PenStyle style : kStyles) Styles->addItem(QIcon(QPixmap::fromImage(PenStylePicture(style))), QString());
  connect(Styles, &QComboBox::currentIndexChanged, this, &TfrmqxptLineOption::styleChosen);
  showColor();
}

void TfrmqxptLineOption::SetColor(qxui::TColor Value) {
  Color_ = Value;
  showColor();
}

int TfrmqxptLineOption::LineWidth() const { return Width->value(); }

void TfrmqxptLineOption::SetLineWidth(int Value) { Width->setValue(Value); }

void TfrmqxptLineOption::SetStyle(qxui::PenStyle Value) {
  Style = Value;
  // Without the blocker, selecting the item would run styleChosen, which resets a patterned
  // style's width to 1; blocked, the width set by the caller stays.
  const QSignalBlocker quiet(Styles);
  Styles->setCurrentIndex(styleIndex(Value));
}

void TfrmqxptLineOption::styleChosen(int Index) {
  if (Index < 0 || Index >= int(std::size(kStyles))) return;
  Style = kStyles[Index];
  // Example: choosing Dot at width 3 sets width 1; widthChanged(1) then does nothing, since 1 is
  // not above 1.
  if (Style != qxui::PenStyle::Solid) Width->setValue(1);
}

void TfrmqxptLineOption::widthChanged(int Value) {
  // Example: raising the width to 2 under Dash selects the solid item quietly, so styleChosen does
  // not run again.
  if (Value > 1 && Style != qxui::PenStyle::Solid) SetStyle(qxui::PenStyle::Solid);
}

void TfrmqxptLineOption::chooseColor() {
  const QColor chosen = QColorDialog::getColor(qxui::toQColor(Color_), this, QStringLiteral("选择颜色"));
  // A cancelled dialog returns an invalid colour, which leaves the colour as it was.
  if (chosen.isValid()) SetColor(qxui::fromQColor(chosen));
}

void TfrmqxptLineOption::showColor() {
  QPixmap swatch(72, 12);
  swatch.fill(qxui::toQColor(Color_));
  ColorButton->setIconSize(swatch.size());
  ColorButton->setIcon(QIcon(swatch));
}
