// Waiting for pages, asking them with a script, and saving screenshots in
// the web frame tests.
#pragma once

#include "platform/com/codec.h"
#include "tests/fakes/hang_guard.h"
#include "tests/fakes/picture_checks.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <functional>
#include <string>

namespace qxlesson_test {

inline bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = qxtest::kHangGuardMs) {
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

// The middle of the page's element with the id, in the view's coordinates.
inline QPoint ElementMiddle(QWebEnginePage* Page, const char* Id) {
  const QVariantList middle =
      RunScript(Page, QStringLiteral("(function(r){return [r.left + r.width / 2, r.top + r.height / 2];})"
                                     "(document.getElementById('%1').getBoundingClientRect())")
                          .arg(QLatin1String(Id)))
          .toList();
  return middle.size() == 2 ? QPoint(middle[0].toInt(), middle[1].toInt()) : QPoint();
}

// Saves the window once the page of its web view has reached the screen: the
// view's picture is no longer of one colour.
inline void SaveScreenshot(QWidget* Window, const char* Name) {
  auto* view = qobject_cast<QWebEngineView*>(Window);
  if (!view) view = Window->findChild<QWebEngineView*>();
  if (view) WaitUntil([&] { return qxtest::DistinctColours(view->grab().toImage(), view->rect()) > 1; });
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
