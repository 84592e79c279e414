/*
 * Shows web pages in one shared, always-on-top window. GetViewURLDialog creates the window on
 * first request. ViewURL loads an address into it and brings it forward. Because the window
 * deletes itself when closed, the guarded pointer is cleared and the next request builds a new
 * window.
 */
#include "plugins/lesson/dlg_ViewURL.h"

#include "plugins/lesson/un_WebHost.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace qxlesson {

namespace {
// A QPointer becomes null once the dialog is deleted on close, which lets GetViewURLDialog tell
// that a new dialog is needed.
QPointer<TdlgViewURL> TheDialog;
}

TdlgViewURL::TdlgViewURL(QWidget* Owner)
    : QWidget(Owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      Browser_(new TcmWebBrowser(this)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("青霄50网页对话框"));
  Browser_->SetAllowContextMenu(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Browser_);
  resize(880, 650);
  // Centres the window on the primary screen's usable area. Without a primary screen, it stays
  // where it is.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(), size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  connect(Browser_, &QWebEngineView::titleChanged, this,
          [this](const QString& Title) { setWindowTitle(QStringLiteral("青霄50——") + Title); });
}

TdlgViewURL* GetViewURLDialog(bool Create, QWidget* Owner) {
  // Returns null when no dialog exists and Create is false.
  if (!TheDialog && Create) TheDialog = new TdlgViewURL(Owner);
  return TheDialog;
}

void ViewURL(TdlgViewURL* Dialog, const QUrl& Url) {
  // Expects a dialog that is not null, such as one returned by GetViewURLDialog with Create set to
  // true.
  Dialog->Browser()->load(Url);
  Dialog->show();
  Dialog->raise();
}

}  // namespace qxlesson
