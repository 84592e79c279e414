/*
 * Builds the about box: a header banner above four labels (the version text, the application value
 * CompanyURL, and two labels left empty here) and an OK button. The two address labels are styled
 * as links and watched by the dialog's event filter, which passes their text to OpenWebAddress on
 * a left-button release.
 */
#include "plugins/shell/dlg_AboutQx50.h"

#include "plugins/shell/frm_qxHeader.h"
#include "plugins/shell/frm_qxshell.h"
#include "plugins/shell/un_qxshellText.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

bool OpenWebAddress(const QString& Text) {
  const QUrl url(Text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) return false;
  return QDesktopServices::openUrl(url);
}

TdlgAbout::TdlgAbout(QWidget* Parent)
    : QDialog(Parent),
      lblQingxiaoVersion(new QLabel(Tfmqxshell::GetVersionText(QStringLiteral(" ")), this)),
      lblCompanyURL(new QLabel(AppValue(QStringLiteral("CompanyURL")), this)),
      lblHostURL(new QLabel(this)),
      lblHostname(new QLabel(this)) {
  setObjectName(QStringLiteral("dlgAbout"));
  setWindowTitle(QStringLiteral("关于青霄50"));
  setFixedSize(334, 245);

  auto* ok = new QPushButton(QStringLiteral("确定(&O)"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(24, 16, 24, 12);
  body->setSpacing(10);
  for (QLabel* label : {lblQingxiaoVersion, lblCompanyURL, lblHostURL, lblHostname}) body->addWidget(label);
  body->addStretch(1);
  body->addWidget(ok, 0, Qt::AlignRight);
  // Only these two labels get the link look and the filter, so clicks on the version and host-name
  // labels do nothing.
  for (QLabel* link : {lblCompanyURL, lblHostURL}) {
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("color: #0645ad;"));
    link->installEventFilter(this);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TfrmQXHeader(this));
  layout->addLayout(body, 1);
}

bool TdlgAbout::eventFilter(QObject* Watched, QEvent* Event) {
  // The event is still handed to the base filter rather than consumed here.
  if (Event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
    if (auto* label = qobject_cast<QLabel*>(Watched)) OpenWebAddress(label->text());
  return QDialog::eventFilter(Watched, Event);
}
