// The settings dialog of the PB-ROE view's balance band "均衡带设置": one page
// per method (the tabs hidden), the band width and "隐藏均衡带".
#pragma once

#include "plugins/prism/un_PBROEBand.h"

#include <QDialog>
#include <QString>
#include <optional>
#include <variant>

class QCheckBox;
class QLineEdit;
class QStackedWidget;

class TdlgBalanceTrapSetting final : public QDialog {
 public:
  explicit TdlgBalanceTrapSetting(QWidget* Parent = nullptr);

  // The method's page and every edit show these values.
  void ShowValues(const TBandParams& Params, bool HideBand);
  // The parameters entered on the active page, or the message of the first
  // wrong entry.
  std::variant<TBandParams, QString> Entered(const TBandParams& Current) const;
  bool HideBand() const;

  QStackedWidget* pgc1 = nullptr;
  QLineEdit* edtCount = nullptr;     // 平均值: stocks per average
  QLineEdit* lbledt1 = nullptr;      // 回归分析: groups
  QLineEdit* edtROEStep = nullptr;   // 分段回归: end of segment 1
  QLineEdit* Edit1 = nullptr;        // start of segment 2, a copy of edtROEStep
  QLineEdit* edtROEStep2 = nullptr;  // end of segment 2
  QLineEdit* lbledt2 = nullptr;      // band width
  QCheckBox* chk1 = nullptr;         // 隐藏均衡带
};

// Runs the dialog until the input is valid (each wrong entry is told in a
// warning box, then the dialog opens again with the current values); nothing
// when the user cancels.
std::optional<TBandSettings> EditBalanceBand(QWidget* Parent, const TBandSettings& Current);
