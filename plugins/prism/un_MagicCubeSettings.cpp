/*
 * Loads and saves the cube's user settings under "\MagicCube\". Read replaces out-of-range values
 * as the header describes, and Write stores them back, with the doubles as text.
 */
#include "plugins/prism/un_MagicCubeSettings.h"

#include "qx2base/interfaces/qxhost50PlainInterface.h"


namespace {

const QString kSection = QStringLiteral("\\MagicCube\\");

// The stored text as a number, or the fallback when it is absent or unreadable.
double number(IqxUserInfo& Settings, const QString& Name, double Fallback) {
  bool ok = false;
  // The text is trimmed before parsing, so surrounding blanks still read as a number.
  const double value = Settings.ReadString(Name).trimmed().toDouble(&ok);
  return ok ? value : Fallback;
}

// Fifteen significant digits: 0.1 is written as "0.1" and reads back as almost the same double.
QString text(double Value) { return QString::number(Value, 'g', 15); }

}  // namespace

void TMagicCubeSettings::Read(IqxUserInfo& Settings) {
  // Every key below is relative to this path, so it must be opened first.
  Settings.OpenPath(kSection);
  const int32_t style = Settings.ReadInteger(QStringLiteral("ViewStyle"));
  // Any stored style other than 1 or 2 becomes 0.
  ViewStyle = style == 1 || style == 2 ? style : 0;
  HideTrap = Settings.ReadBool(QStringLiteral("HideTrap"));
  TrapWidth = number(Settings, QStringLiteral("TrapWidth"), 1);
  if (TrapWidth < 0) TrapWidth = 1;
  TrapROEStep = number(Settings, QStringLiteral("TrapROEStep"), 6);
  if (TrapROEStep < 0) TrapROEStep = 6;
  TrapROEStep2 = number(Settings, QStringLiteral("TrapROEStep2"), 17);
  // With TrapROEStep 20 and a stored 18, 18 is below 20, so it becomes 30. With TrapROEStep 6 and
  // a stored 40, it becomes 17.
  if (TrapROEStep2 < TrapROEStep || TrapROEStep2 > 30) TrapROEStep2 = TrapROEStep >= 17 ? 30 : 17;
  ShowStockName = Settings.ReadBool(QStringLiteral("ShowStockName"));
  bool stored = false;
  const int height = Settings.ReadString(QStringLiteral("StockPanelHeight")).trimmed().toInt(&stored);
  // An absent or non-numeric height stays unset, and Write then leaves the key alone.
  StockPanelHeight = stored ? std::optional<int>(height) : std::nullopt;
  ShowStockPanel = Settings.ReadBool(QStringLiteral("ShowStockPanel"));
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
