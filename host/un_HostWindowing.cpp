/*
 * Finds the program's main window among Qt's visible top-level widgets and builds the host's
 * windowing callbacks on it: one sets the application title, the other restores, raises and
 * activates that window.
 */
#include "host/un_HostWindowing.h"

#include "platform/ui/dialogs.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace qxhost {

QWidget* mainWindow() {
  QWidget* first = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !widget->isWindow()) continue;
    if (qobject_cast<QMainWindow*>(widget)) return widget;
    if (!first) first = widget;
  }
  return first;
}

THostWindowing applicationWindowing() {
  return {[](const std::u16string& title) { qxui::setApplicationTitle(QString::fromStdU16String(title)); },
          [] {
            QWidget* window = mainWindow();
            if (!window) return;
            // Only the minimised flag is cleared, so a window that was maximised before it was
            // minimised comes back maximised.
            if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
            window->raise();
            window->activateWindow();
          }};
}

}  // namespace qxhost
