/*
 * Shows a floating, always-on-top palette for one UI drawing manager's tools. SetManager removes
 * the old buttons and adds one checkable button per selector, then per painter, that the manager
 * lists. PaletteLayout places them after the fixed "不选择工具" button, and all of them share one
 * exclusive button group. A click makes that tool the manager's current tool. ShowToolOptions then
 * moves the current tool's option frame into the lower group, hiding and unparenting the frame it
 * showed before.
 */
#include "plugins/prism/dlg_qxPaintPalette.h"

#include "platform/ui/dialogs.h"
#include "platform/ui/fonts.h"
#include "plugins/prism/fm_DllResource.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>
#include <algorithm>

namespace {

constexpr int kBorder = 8;  // around and between the groups
// The groups are kClientWidth less two borders wide: 164 - 16 = 148 pixels.
constexpr int kClientWidth = 164;
constexpr int kClientHeight = 448;
constexpr int kCaptionHeight = 22;
constexpr QSize kButton(23, 22);

}  // namespace

// Place 0 belongs to the null button, so there are ToolCount + 1 places, and perRow is at least 1
// so a narrow group never divides by zero. With a 148-wide group and 23 x 22 buttons: step is 25,
// perRow is (148 - 8) / 25 = 5, and rowStart is (148 - 125) / 2 + 1 = 12. Six tools give seven
// places in two rows and a height of ((5 + 6) / 5) * 23 + 36 = 82.
TPaletteLayout PaletteLayout(int GroupWidth, QSize Button, int ToolCount) {
  const int step = Button.width() + 2;
  const int perRow = std::max((GroupWidth - 8) / step, 1);
  TPaletteLayout layout;
  layout.GroupHeight = ((perRow + ToolCount) / perRow) * (Button.height() + 1) + 36;
  const int rowStart = (GroupWidth - perRow * step) / 2 + 1;
  for (int place = 0; place <= ToolCount; ++place)
    layout.Places.emplace_back(rowStart + (place % perRow) * step, 28 + (place / perRow) * 29);
  return layout;
}

TPaletteGroup::TPaletteGroup(const QString& Caption, QWidget* Parent) : QWidget(Parent), Caption_(Caption) {}

void TPaletteGroup::SetCaption(const QString& Caption) {
  Caption_ = Caption;
  update();
}

// The outline rect is shrunk by one on the right and bottom so its last pixels fall inside the
// widget.
void TPaletteGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0xF4, 0xF7, 0xFC));
  const QRect caption(0, 0, width(), kCaptionHeight);
  QLinearGradient gradient(caption.topLeft(), caption.topRight());
  gradient.setColorAt(0, QColor(0x3A, 0x6E, 0xC8));
  gradient.setColorAt(1, QColor(0xA6, 0xC4, 0xF0));
  painter.fillRect(caption, gradient);
  painter.setPen(Qt::white);
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.drawText(caption.adjusted(6, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, Caption_);
  painter.setPen(QColor(0x7F, 0x9D, 0xB9));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

TdlgPaintPalette::TdlgPaintPalette(QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      grpTools(new TPaletteGroup(QStringLiteral("选择工具"), this)),
      RzGroup2(new TPaletteGroup(QStringLiteral("属性"), this)),
      tbNull(new QToolButton(grpTools)),
      Group(new QButtonGroup(this)) {
  setWindowTitle(QStringLiteral("界面工具"));
  setFont(qxui::makeFont(QStringLiteral("宋体"), -12));
  setFixedSize(kClientWidth, kClientHeight);
  grpTools->setGeometry(kBorder, kBorder, kClientWidth - 2 * kBorder, 60);
  tbNull->setFixedSize(kButton);
  tbNull->setCheckable(true);
  tbNull->setChecked(true);
  tbNull->setToolTip(QStringLiteral("不选择工具"));
  tbNull->setIcon(QIcon(QPixmap::fromImage(DllResourceImage(kGlyphDefault))));
  Group->setExclusive(true);
  Group->addButton(tbNull);
  connect(tbNull, &QToolButton::clicked, this, [this] { toolClicked(nullptr); });
  RzGroup2->hide();
  // With no tools yet, only the null button is placed; for the 148-wide group the height is 1 * 23
  // + 36 = 59.
  layoutButtons();
}

// Unparents the shown option frame first, so deleting RzGroup2 with the dialog does not take the
// tool's frame with it.
TdlgPaintPalette::~TdlgPaintPalette() { SetManager(nullptr); }

void TdlgPaintPalette::showEvent(QShowEvent* Event) {
  if (!Placed) {
    // Centred on the main window the first time.
    Placed = true;
    qxui::centreOver(*this, parentWidget() ? parentWidget()->window() : QApplication::activeWindow());
  }
  QDialog::showEvent(Event);
}

void TdlgPaintPalette::SetManager(IqxUIManager* Value) {
  if (Value == Manager) return;
  // Runs while the old manager is still set, so its tool's frame leaves RzGroup2 before the
  // buttons go.
  ShowToolOptions(nullptr);
  Manager = Value;
  clearButtons();
  if (!Manager) return;
  const auto selectors = Manager->GetSelectors();
  for (selectors->First(); !selectors->Eof(); selectors->Next()) {
    qxcom::ComPtr<IqxUISelector> tool;
    selectors->Current(tool);
    addToolButton(tool.get());
  }
  const auto painters = Manager->GetPainters();
  for (painters->First(); !painters->Eof(); painters->Next()) {
    qxcom::ComPtr<IqxUIPainter> tool;
    painters->Current(tool);
    addToolButton(tool.get());
  }
  layoutButtons();
  ShowToolOptions(Manager->Get_CurrentTool().get());
}

void TdlgPaintPalette::addToolButton(IqxUITool* Tool) {
  if (!Tool) return;
  auto* button = new QToolButton(grpTools);
  button->setFixedSize(kButton);
  button->setCheckable(true);
  button->setToolTip(Tool->Get_Hint());
  const QImage* glyph = Tool->Get_Bitmap();
  button->setIcon(QIcon(QPixmap::fromImage(glyph ? *glyph : DllResourceImage(kGlyphDefault))));
  Group->addButton(button);
  // Held by the click lambda and by ButtonTools, so the tool stays referenced for as long as its
  // button exists.
  const qxcom::ComPtr<IqxUITool> tool(Tool);
  connect(button, &QToolButton::clicked, this, [this, tool] { toolClicked(tool.get()); });
  // Checking the current tool's button makes the exclusive group uncheck the null button.
  if (Manager && Manager->Get_CurrentTool().get() == Tool) button->setChecked(true);
  button->show();
  Buttons.push_back(button);
  ButtonTools.push_back(tool);
}

void TdlgPaintPalette::clearButtons() {
  for (QToolButton* button : Buttons) {
    Group->removeButton(button);
    delete button;
  }
  Buttons.clear();
  ButtonTools.clear();
  tbNull->setChecked(true);
}

void TdlgPaintPalette::layoutButtons() {
  const TPaletteLayout layout = PaletteLayout(grpTools->width(), kButton, int(Buttons.size()));
  tbNull->move(layout.Places[0]);
  for (std::size_t i = 0; i < Buttons.size(); ++i) Buttons[i]->move(layout.Places[i + 1]);
  grpTools->resize(grpTools->width(), layout.GroupHeight);
  // bottom() is the group's last pixel row, so + 1 is the row below it and kBorder is the gap.
  RzGroup2->move(kBorder, grpTools->geometry().bottom() + 1 + kBorder);
}

void TdlgPaintPalette::toolClicked(IqxUITool* Tool) {
  if (!Manager) return;
  Manager->Set_CurrentTool(Tool);
  // Shows whatever the manager reports as current after the change, not the clicked tool as such.
  ShowToolOptions(Manager->Get_CurrentTool().get());
}

void TdlgPaintPalette::ShowToolOptions(IqxUITool* Tool) {
  // The same tool again, null included, changes nothing, so reselecting a tool leaves its frame as
  // it is.
  if (Tool == ShownTool.get()) return;
  if (ShownTool) {
    if (QWidget* previous = ShownTool->Get_OptionFrame()) {
      previous->hide();
      previous->setParent(nullptr);
    }
  }
  ShownTool = qxcom::ComPtr<IqxUITool>(Tool);
  QWidget* frame = Tool ? Tool->Get_OptionFrame() : nullptr;
  RzGroup2->setVisible(frame != nullptr);
  if (!frame) return;
  const int width = kClientWidth - 2 * kBorder;
  frame->setParent(RzGroup2);
  frame->setGeometry(0, 28, width, frame->height());
  frame->show();
  RzGroup2->resize(width, frame->height() + 30);
  RzGroup2->SetCaption(QStringLiteral("属性——") + Tool->Get_Caption());
}
