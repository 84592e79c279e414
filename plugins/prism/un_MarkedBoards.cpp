/*
 * Holds the marked boards in a vector and keeps each colour in user settings under "Color" +
 * position, as decimal text. Add reuses the colour stored for the new position or draws a random
 * one and saves it. Remove rewrites every position's key because the later marks move up.
 */
#include "plugins/prism/un_MarkedBoards.h"

#include "qx2base/interfaces/qxhost50PlainInterface.h"

#include <QPainter>
#include <random>

namespace {

const QString kSection = QStringLiteral("\\MagicCube\\");

// colorKey(3) is "Color3".
QString colorKey(int Index) { return QStringLiteral("Color") + QString::number(Index); }

// Seeded once, as the plug-in loads.
std::mt19937& generator() {
  // One generator for the whole process, seeded from random_device on first use.
  static std::mt19937 random{std::random_device{}()};
  return random;
}

}  // namespace

QImage MarkSwatch(qxui::TColor Color) {
  QImage swatch(16, 16, QImage::Format_ARGB32);
  swatch.fill(Qt::transparent);
  QPainter painter(&swatch);
  painter.fillRect(QRect(2, 4, 12, 8), qxui::toQColor(qxui::ColorToRGB(Color)));
  return swatch;
}

int TMarkedBoards::Add(const QString& Name, TStkIDArray StockIDs) {
  const int index = Count();
  TMarkedBoard mark{Name, std::move(StockIDs), 0};
  bool known = false;
  if (Settings) {
    Settings->OpenPath(kSection);
    bool ok = false;
    // Absent or non-numeric text leaves known false, so a random colour is drawn.
    const uint32_t stored = Settings->ReadString(colorKey(index)).toUInt(&ok);
    if (ok) {
      mark.Color = qxui::TColor(stored);
      known = true;
    }
  }
  if (!known) {
    std::uniform_int_distribution<int> byte(0, 255);
    // Each channel is drawn uniformly from 0 to 255.
    mark.Color = qxui::RGB(byte(generator()), byte(generator()), byte(generator()));
  }
  Items.push_back(std::move(mark));
  // Saved after push_back, because saveColor reads Items.at(index).
  if (!known) saveColor(index);
  return index;
}

void TMarkedBoards::Change(int Index, const QString& Name, TStkIDArray StockIDs) {
  TMarkedBoard& mark = Items.at(std::size_t(Index));
  mark.Name = Name;
  // Nothing is saved, since only colours are stored.
  mark.StockIDs = std::move(StockIDs);
}

void TMarkedBoards::SetColor(int Index, qxui::TColor Color) {
  Items.at(std::size_t(Index)).Color = Color;
  saveColor(Index);
}

void TMarkedBoards::Remove(int Index) {
  Items.erase(Items.begin() + Index);
  // Every key from position 0 is rewritten. After removing index 1 of three marks, "Color1" holds
  // the old third mark's colour.
  for (int i = 0; i < Count(); ++i) saveColor(i);
}

void TMarkedBoards::saveColor(int Index) {
  if (!Settings) return;
  Settings->OpenPath(kSection);
  Settings->WriteString(colorKey(Index), QString::number(uint32_t(Items.at(std::size_t(Index)).Color)));
}
