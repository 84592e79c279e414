/*
 * Builds the balance-band settings dialog and turns what was typed into band parameters. A stacked
 * widget holds one page per calculation method, in the order average, regression, ROE segments.
 * The band width and the hide check box sit below the stack and apply to every method. ShowValues
 * picks the page from the method number and fills every edit; Entered reads back only the active
 * page and the width, and gives either the updated parameters or the message for the first wrong
 * entry. EditBalanceBand builds a fresh dialog on each pass, so after a warning it reopens with
 * the caller's values, not the refused text.
 */
#include "plugins/prism/dlg_BalanceTrapSetting.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <optional>

namespace {

// 'g' with 15 significant digits shows a stored double compactly: 0.5 gives "0.5" and 6 gives "6",
// not "6.000000".
QString numberText(double Value) { return QString::number(Value, 'g', 15); }

// Surrounding spaces are dropped. Empty text, text toInt cannot parse (numbers beyond int range
// included) and values of zero or less all give nothing.
std::optional<int32_t> positiveInteger(const QLineEdit* Edit) {
  bool ok = false;
  const int value = Edit->text().trimmed().toInt(&ok);
  return ok && value > 0 ? std::optional<int32_t>(value) : std::nullopt;
}

std::optional<double> numberOf(const QLineEdit* Edit) {
  bool ok = false;
  const double value = Edit->text().trimmed().toDouble(&ok);
  return ok ? std::optional<double>(value) : std::nullopt;
}

QWidget* page(QStackedWidget* Pages) {
  auto* widget = new QWidget(Pages);
  Pages->addWidget(widget);
  return widget;
}

QLineEdit* edit(const QString& Text, QWidget* Parent, bool Enabled = true) {
  auto* field = new QLineEdit(Text, Parent);
  field->setFixedWidth(60);
  field->setEnabled(Enabled);
  field->setReadOnly(!Enabled);
  return field;
}

}  // namespace

TdlgBalanceTrapSetting::TdlgBalanceTrapSetting(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("均衡带设置"));
  setFont(qxui::makeFont(QStringLiteral("宋体"), -12));
  auto* layout = new QVBoxLayout(this);
  pgc1 = new QStackedWidget(this);

  // The page index serves as the method number in ShowValues and Entered, so this page must come
  // first, regression second and segments third, matching bmAverage, bmRegression and bmSegments.
  auto* average = new QGridLayout(page(pgc1));
  average->addWidget(new QLabel(QStringLiteral("按ROE排序后，每多少股票计算平均值：")), 0, 0);
  average->addWidget(edtCount = edit(QStringLiteral("50"), pgc1->widget(0)), 0, 1);
  average->setRowStretch(1, 1);

  auto* regression = new QGridLayout(page(pgc1));
  regression->addWidget(new QLabel(QStringLiteral("分多少组计算边缘点：")), 0, 0);
  regression->addWidget(lbledt1 = edit(QStringLiteral("20"), pgc1->widget(1)), 0, 1);
  regression->setRowStretch(1, 1);

  QWidget* segments = page(pgc1);
  auto* rows = new QGridLayout(segments);
  rows->addWidget(new QLabel(QStringLiteral("ROE分段1：")), 0, 0);
  rows->addWidget(edit(QStringLiteral("0"), segments, false), 0, 1);
  rows->addWidget(new QLabel(QStringLiteral("——")), 0, 2);
  rows->addWidget(edtROEStep = edit(QStringLiteral("6"), segments), 0, 3);
  rows->addWidget(new QLabel(QStringLiteral("ROE分段2：")), 1, 0);
  rows->addWidget(Edit1 = edit(QStringLiteral("6"), segments, false), 1, 1);
  rows->addWidget(new QLabel(QStringLiteral("——")), 1, 2);
  rows->addWidget(edtROEStep2 = edit(QStringLiteral("18"), segments), 1, 3);
  rows->addWidget(new QLabel(QStringLiteral("大于第2段的ROE使用分段2的延长线")), 2, 0, 1, 4);
  rows->setColumnStretch(4, 1);
  // Every change to the first segment's end is copied into the second segment's start, including
  // the setText from ShowValues, so typing 12 shows 12 in both.
  connect(edtROEStep, &QLineEdit::textChanged, Edit1, &QLineEdit::setText);
  layout->addWidget(pgc1);

  auto* common = new QGridLayout;
  common->addWidget(new QLabel(QStringLiteral("均衡带宽度：")), 0, 0);
  // Parented to the dialog rather than to a page, so the width stays visible whichever page is
  // current.
  common->addWidget(lbledt2 = edit(QStringLiteral("0.5"), this), 0, 1);
  common->addWidget(chk1 = new QCheckBox(QStringLiteral("隐藏均衡带"), this), 1, 0, 1, 2);
  common->setColumnStretch(2, 1);
  layout->addLayout(common);

  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QStringLiteral("确定(&O)"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(QStringLiteral("取消(&C)"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TdlgBalanceTrapSetting::ShowValues(const TBandParams& Params, bool HideBand) {
  pgc1->setCurrentIndex(Params.Method);
  edtCount->setText(QString::number(Params.PerAverage));
  lbledt1->setText(QString::number(Params.Groups));
  lbledt2->setText(numberText(Params.Width));
  edtROEStep->setText(numberText(Params.Step1));
  edtROEStep2->setText(numberText(Params.Step2));
  chk1->setChecked(HideBand);
}

bool TdlgBalanceTrapSetting::HideBand() const { return chk1->isChecked(); }

// Starts from Current, so the fields of the other methods keep their old values and only the
// active page's fields and the width are replaced. The page is checked before the width, so when
// both are wrong the page's message is returned.
std::variant<TBandParams, QString> TdlgBalanceTrapSetting::Entered(const TBandParams& Current) const {
  TBandParams entered = Current;
  entered.Method = uint8_t(pgc1->currentIndex());
  switch (entered.Method) {
    case bmAverage: {
      const auto count = positiveInteger(edtCount);
      if (!count) return QStringLiteral("设置错误，股票数必须是正整数。");
      entered.PerAverage = *count;
      break;
    }
    case bmRegression: {
      const auto groups = positiveInteger(lbledt1);
      if (!groups) return QStringLiteral("设置错误，分组数必须是正整数。");
      entered.Groups = *groups;
      break;
    }
    case bmSegments: {
      const auto step1 = numberOf(edtROEStep);
      if (!step1 || *step1 <= 0) return QStringLiteral("设置错误，ROE分段值必须是正数");
      const auto step2 = numberOf(edtROEStep2);
      // Segment 2 must end strictly after segment 1: 6 and 6 is refused, 6 and 18 is accepted.
      if (!step2 || *step2 <= *step1) return QStringLiteral("设置错误，第二分段值必须大于第一分段值。");
      entered.Step1 = *step1;
      entered.Step2 = *step2;
      break;
    }
    default:
      return QStringLiteral("不支持的计算方法。");
  }
  const auto width = numberOf(lbledt2);
  if (!width || *width <= 0) return QStringLiteral("设置错误，宽度必须是正数。");
  entered.Width = *width;
  return entered;
}

// The loop ends only on cancel, which gives nothing, or on a valid entry. The hide flag is
// returned only together with valid parameters, and a warning box over Parent reports each refused
// entry before the next pass.
std::optional<TBandSettings> EditBalanceBand(QWidget* Parent, const TBandSettings& Current) {
  for (;;) {
    TdlgBalanceTrapSetting dialog(Parent);
    dialog.ShowValues(Current.Params, Current.HideBand);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const auto entered = dialog.Entered(Current.Params);
    if (const auto* params = std::get_if<TBandParams>(&entered)) return TBandSettings{*params, dialog.HideBand()};
    qxui::messageBox(Parent, std::get<QString>(entered), QStringLiteral("警告"), qxui::MB_OK | qxui::MB_ICONWARNING);
  }
}
