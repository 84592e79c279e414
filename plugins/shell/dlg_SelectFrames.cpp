/*
 * Shows the window's pages as a column of painted rows, lets the user move a selection through
 * them, then activates the chosen page. The first Show takes a snapshot of the pages; later calls
 * only step the selection. Close hides the list and, if asked, activates the selected page; it is
 * reached from a mouse release, a loss of activation or a caller. Buttons, Selected and Pressed
 * are shared by painting, the mouse handlers and Close. Buttons is filled only while the picker is
 * shown.
 */
#include "plugins/shell/dlg_SelectFrames.h"

#include "platform/ui/image_list.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Fill of the selected or pressed row. OtherColor fills the other rows and, darkened, draws the
// line under each row.
const QColor SelectedColor(173, 189, 205);
const QColor OtherColor(226, 232, 235);

}  // namespace

TdlgSelectFrames::TdlgSelectFrames(Tfmqxshell* Window)
    : QWidget(Window, Qt::Tool | Qt::FramelessWindowHint), Window(Window) {
  setObjectName(QStringLiteral("dlgSelectFrames"));
  setWindowTitle(QStringLiteral("选择页面"));
  resize(ClientWidth, 198);
}

void TdlgSelectFrames::FillButtons() {
  Buttons.clear();
  const int imageCount = Window->Images().count();
  for (int32_t index = 0; index < Window->PageCount(); ++index) {
    TqxFrameItem* page = Window->PageAt(index);
    int32_t image = -1;
    // A page without a frame, a failing query or an index past the window's images gets image 0
    // instead of an index outside the list.
    if (page->Frame && FAILED(page->Frame->Get_ImageIndex(&image))) image = -1;
    Buttons.push_back({page->Title(), image < 0 || image >= imageCount ? 0 : image, page});
  }
}

void TdlgSelectFrames::Show(bool Forward) {
  if (Shown) {
    const int count = static_cast<int>(Buttons.size());
    // Later calls only step the selection around the rows. With 4 rows, forward from 3 gives (3 +
    // 1) % 4 = 0, and backward from 0 gives (0 + 3) % 4 = 3.
    if (count > 0) Selected = (Selected + (Forward ? 1 : count - 1)) % count;
    update();
    return;
  }
  FillButtons();
  const int count = static_cast<int>(Buttons.size());
  resize(ClientWidth, count * ButtonHeight);
  // The first call starts one row below the top when going forward (row 0 with a single page) and
  // on the last row when going back.
  Selected = count == 0 ? -1 : Forward ? std::min(1, count - 1) : count - 1;
  Pressed = -1;
  move(Window->geometry().center() - rect().center());
  Shown = true;
  show();
  raise();
  activateWindow();
}

bool TdlgSelectFrames::StillAPage(const TqxFrameItem* Page) const {
  for (int32_t index = 0; index < Window->PageCount(); ++index)
    if (Window->PageAt(index) == Page) return true;
  return false;
}

void TdlgSelectFrames::Close(bool Activate) {
  if (!Shown) return;
  Shown = false;  // hiding deactivates the picker: that must not close it again
  TqxFrameItem* chosen =
      Activate && Selected >= 0 && Selected < static_cast<int>(Buttons.size()) ? Buttons[Selected].Page : nullptr;
  hide();
  Buttons.clear();
  if (chosen && StillAPage(chosen)) Window->ActivatePage(chosen);
}

QStringList TdlgSelectFrames::Captions() const {
  QStringList captions;
  for (const TButton& button : Buttons) captions << button.Caption;
  return captions;
}

std::vector<int32_t> TdlgSelectFrames::ImageIndexes() const {
  std::vector<int32_t> images;
  for (const TButton& button : Buttons) images.push_back(button.ImageIndex);
  return images;
}

void TdlgSelectFrames::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qxui::ImageList& images = Window->Images();
  for (int index = 0; index < static_cast<int>(Buttons.size()); ++index) {
    const QRect row(0, index * ButtonHeight, width(), ButtonHeight);
    const bool pressed = index == Pressed, selected = index == Selected;
    painter.fillRect(row, pressed || selected ? SelectedColor : OtherColor);
    painter.setPen(OtherColor.darker(115));
    painter.drawLine(row.bottomLeft(), row.bottomRight());
    const QIcon icon = images.icon(Buttons[index].ImageIndex);
    // The 16-pixel icon sits 8 pixels in and centred vertically: (28 - 16) / 2 = 6 pixels below
    // the row's top.
    icon.paint(&painter, QRect(row.left() + 8, row.top() + (ButtonHeight - 16) / 2, 16, 16));
    QFont font = this->font();
    // Only row 0 is drawn bold.
    font.setBold(index == 0);
    painter.setFont(font);
    painter.setPen(palette().color(pressed ? QPalette::Button : QPalette::ButtonText));
    painter.drawText(row.adjusted(32, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(Buttons[index].Caption, Qt::ElideRight, row.width() - 40));
  }
}

void TdlgSelectFrames::mousePressEvent(QMouseEvent* Event) {
  // Rows are 28 pixels high, so y = 60 hits row 2. A press outside the rows or with another button
  // changes nothing.
  const int index = Event->position().toPoint().y() / ButtonHeight;
  if (Event->button() != Qt::LeftButton || index < 0 || index >= static_cast<int>(Buttons.size())) return;
  Pressed = Selected = index;
  update();
}

void TdlgSelectFrames::mouseReleaseEvent(QMouseEvent* Event) {
  // Only a release after a press on a row activates a page.
  if (Event->button() != Qt::LeftButton || Pressed < 0) return;
  Pressed = -1;
  Close(true);
}

void TdlgSelectFrames::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  // Losing activation closes the picker without activating a page.
  if (Event->type() == QEvent::ActivationChange && !isActiveWindow()) Close(false);
}
