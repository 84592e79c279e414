/*
 * Shows the header picture, scaled to fill a label 63 pixels high and at least 320 wide.
 */
#include "plugins/shell/frm_qxHeader.h"

#include "plugins/shell/un_ShellPictures.h"

#include <QPixmap>

TfrmQXHeader::TfrmQXHeader(QWidget* Parent) : QLabel(Parent) {
  setObjectName(QStringLiteral("frmQXHeader"));
  setFixedHeight(BannerHeight);
  setMinimumWidth(BannerWidth);
  setPixmap(QPixmap::fromImage(HeaderPicture()));
  setScaledContents(true);
}
