// Waiting for pages, asking them with a script, and saving screenshots in
// the web frame tests.
#pragma once

#include "platform/com/codec.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWebEnginePage>
#include <QWidget>

#include <functional>
#include <string>

namespace qxlesson_test {

inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > TimeoutMs) return false;
    QTest::qWait(20);
  }
  return true;
}

// The answer of a script in the page's own world.
inline QVariant RunScript(QWebEnginePage* Page, const QString& Script) {
  QVariant result;
  bool done = false;
  Page->runJavaScript(Script, [&](const QVariant& Value) {
    result = Value;
    done = true;
  });
  WaitUntil([&] { return done; });
  return result;
}

inline void SaveScreenshot(QWidget* Window, const char* Name) {
  QTest::qWait(700);  // the page's first frames reach the widget a little later
  QDir().mkpath(QStringLiteral("screenshots"));
  Window->grab().save(QStringLiteral("screenshots/%1.png").arg(QLatin1String(Name)));
}

// A lesson container (GBK) whose page is Body followed by a picture of the
// lesson folder named Picture (Size pixels of Color); the img element has
// the id "pic".
inline std::string LessonWithPicture(const QString& Body, const QString& Picture, QSize Size, QColor Color) {
  QImage image(Size, QImage::Format_RGB32);
  image.fill(Color);
  QByteArray png;
  QBuffer buffer(&png);
  image.save(&buffer, "PNG");
  const QString tail =
      QStringLiteral("<img id=\"pic\" src=\"%1\">\r\n================%1================\r\n").arg(Picture);
  return "VKNHtmlEditor ver 2.0\r\n================HTML================\r\n" +
         qxcom::utf8ToGbk((Body + tail).toStdString()) + png.toHex().toStdString() + "\r\n";
}

}  // namespace qxlesson_test
