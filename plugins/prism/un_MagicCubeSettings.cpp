#include "plugins/prism/un_MagicCubeSettings.h"

#include "qx2base/interfaces/qxhost50PlainInterface.h"

#include <QVariant>

namespace {

const QString kSection = QStringLiteral("\\MagicCube\\");

// The stored text as a number, or the fallback when it is absent or unreadable.
double number(IqxUserInfo& Settings, const QString& Name, double Fallback) {
  const QVariant stored = Settings.ReadVariant(Name);
  if (!stored.isValid()) return Fallback;
  bool ok = false;
  const double value = stored.toString().trimmed().toDouble(&ok);
  return ok ? value : Fallback;
}

QString text(double Value) { return QString::number(Value, 'g', 15); }

}  // namespace

void TMagicCubeSettings::Read(IqxUserInfo& Settings) {
  Settings.OpenPath(kSection);
  const QVariant style = Settings.ReadVariant(QStringLiteral("ViewStyle"));
  ViewStyle = style.isValid() && (style.toInt() == 1 || style.toInt() == 2) ? style.toInt() : 0;
  HideTrap = Settings.ReadVariant(QStringLiteral("HideTrap")).toBool();
  TrapWidth = number(Settings, QStringLiteral("TrapWidth"), 1);
  if (TrapWidth < 0) TrapWidth = 1;
  TrapROEStep = number(Settings, QStringLiteral("TrapROEStep"), 6);
  if (TrapROEStep < 0) TrapROEStep = 6;
  TrapROEStep2 = number(Settings, QStringLiteral("TrapROEStep2"), 17);
  if (TrapROEStep2 < TrapROEStep || TrapROEStep2 > 30) TrapROEStep2 = TrapROEStep >= 17 ? 30 : 17;
  ShowStockName = Settings.ReadVariant(QStringLiteral("ShowStockName")).toBool();
  const QVariant height = Settings.ReadVariant(QStringLiteral("StockPanelHeight"));
  StockPanelHeight = height.isValid() ? std::optional<int>(height.toInt()) : std::nullopt;
  ShowStockPanel = Settings.ReadVariant(QStringLiteral("ShowStockPanel")).toBool();
}

void TMagicCubeSettings::Write(IqxUserInfo& Settings) const {
  Settings.OpenPath(kSection);
  Settings.WriteInteger(QStringLiteral("ViewStyle"), ViewStyle);
  Settings.WriteBool(QStringLiteral("ShowStockName"), ShowStockName);
  if (StockPanelHeight) Settings.WriteInteger(QStringLiteral("StockPanelHeight"), *StockPanelHeight);
  Settings.WriteBool(QStringLiteral("ShowStockPanel"), ShowStockPanel);
  Settings.WriteBool(QStringLiteral("HideTrap"), HideTrap);
  Settings.WriteString(QStringLiteral("TrapWidth"), text(TrapWidth));
  Settings.WriteString(QStringLiteral("TrapROEStep"), text(TrapROEStep));
  Settings.WriteString(QStringLiteral("TrapROEStep2"), text(TrapROEStep2));
}
