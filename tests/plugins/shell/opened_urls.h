// Records what the windows open with the desktop (QDesktopServices URL handler).
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

class TOpenedUrls : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void open(const QUrl& Url) { Urls << Url; }
};
