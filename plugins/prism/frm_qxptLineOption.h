// The line attributes of a drawing tool: colour, width (1 to 20) and line
// style. A style other than solid forces width 1; a width above 1 forces the
// solid style, so a line is solid at any width or patterned at width 1.
#pragma once

#include "platform/ui/canvas.h"
#include "platform/ui/color.h"

#include <QWidget>

class QComboBox;
class QSpinBox;
class QToolButton;

class TfrmqxptLineOption final : public QWidget {
 public:
  explicit TfrmqxptLineOption(QWidget* Parent = nullptr);

  qxui::TColor Color() const { return Color_; }
  void SetColor(qxui::TColor Value);
  int LineWidth() const;
  void SetLineWidth(int Value);
  qxui::PenStyle GetStyle() const { return Style; }
  // Stores the style and selects it in the list.
  void SetStyle(qxui::PenStyle Value);

  QSpinBox* WidthEdit() const { return Width; }
  QComboBox* StyleEdit() const { return Styles; }
  QToolButton* ColorEdit() const { return ColorButton; }

 private:
  void styleChosen(int Index);
  void widthChanged(int Value);
  void chooseColor();
  void showColor();

  QToolButton* ColorButton;
  QSpinBox* Width;
  QComboBox* Styles;
  qxui::TColor Color_ = qxui::clBlack;
  qxui::PenStyle Style = qxui::PenStyle::Solid;
};

// The 64 x 16 picture of a pen style (a black line through the middle).
QImage PenStylePicture(qxui::PenStyle Style);
