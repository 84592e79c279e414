/*
 * Collects what the road treats as faults and reports the first in a fixed order: Qt critical or
 * fatal messages, unexpected message boxes, unexpected hint pop-ups, then error lines in the host
 * log. A message handler, installed by the constructor and removed by the destructor, fills a
 * locked list from any thread. The other checks run on each Fault() call. The host log is read on
 * from a byte offset, and an unfinished last line is kept until its line break arrives.
 */
#include "tests/road/road_watch.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QStringDecoder>
#include <QWidget>

#include <algorithm>
#include <mutex>

namespace qxroad {

namespace {

// Qt's critical and fatal messages, from any thread, until the watch reads
// them. The handler before ours still gets every message.
std::mutex CriticalLock;
QStringList CriticalMessages;
QtMessageHandler PreviousHandler = nullptr;

void RecordMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Text) {
  if (Type == QtCriticalMsg || Type == QtFatalMsg) {
    std::lock_guard guard(CriticalLock);
    CriticalMessages << (Type == QtFatalMsg ? QStringLiteral("fatal: ") : QStringLiteral("critical: ")) + Text;
  }
  // Forwarded so every message still reaches the handler that was there before.
  if (PreviousHandler) PreviousHandler(Type, Context, Text);
}

// The text a hint pop-up shows: its labels' texts.
QString HintText(const QWidget* Popup) {
  QStringList texts;
  for (const QLabel* label : Popup->findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  return texts.join(u' ');
}

bool Matches(const QStringList& Expected, const QString& Text) {
  for (const QString& part : Expected)
    if (Text.contains(part)) return true;
  return false;
}

}  // namespace

bool IsErrorLine(const QString& Line) {
  static const QRegularExpression error(
      QStringLiteral("失败|错误|出错|例外|异常|崩溃|(?<![\\w./-])(error|fail|exception|assert)"),
      QRegularExpression::CaseInsensitiveOption);
  // The text after the line's time stamp "【...】".
  const qsizetype stamp = Line.indexOf(u'】');
  // Searching only past the first closing bracket keeps the stamp out of the match; a line without
  // one is searched whole.
  return error.match(stamp < 0 ? Line : Line.mid(stamp + 1)).hasMatch();
}

bool IsWholeLogLine(const QByteArray& Line) {
  static const QRegularExpression stamp(QStringLiteral("^【\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  \\d+】"));
  // An empty text is logged as a line break alone.
  if (Line.isEmpty()) return true;
  // Stateless, so hasError reports malformed bytes of this line alone.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(Line);
  return !utf8.hasError() && stamp.match(text).hasMatch();
}

TRoadWatch::TRoadWatch(QString HostLog) : HostLogFile(std::move(HostLog)) {
  // Starting at the present size means only lines written after construction are read; a missing
  // file gives 0.
  HostLogRead = QFile(HostLogFile).size();
  PreviousHandler = qInstallMessageHandler(RecordMessage);
}

TRoadWatch::~TRoadWatch() { qInstallMessageHandler(PreviousHandler); }

void TRoadWatch::ExpectMessageBox(const QString& Text) { ExpectedBoxes << Text; }

void TRoadWatch::ExpectHint(const QString& Text) { ExpectedHints << Text; }

void TRoadWatch::ExpectLogLine(const QRegularExpression& Pattern) { ExpectedLogLines << Pattern; }

// 0 for a text never accepted.
int TRoadWatch::Accepted(const QString& Text) const { return AcceptedBoxes.value(Text); }

QString TRoadWatch::Fault() {
  for (const auto& check : {&TRoadWatch::CriticalMessage, &TRoadWatch::UnexpectedMessageBox,
                            &TRoadWatch::UnexpectedHint, &TRoadWatch::HostLogError})
    if (QString fault = (this->*check)(); !fault.isEmpty()) return fault;
  return {};
}

QString TRoadWatch::UnexpectedMessageBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box || !box->isVisible()) continue;
    const auto expected = std::find_if(ExpectedBoxes.begin(), ExpectedBoxes.end(),
                                       [&](const QString& part) { return box->text().contains(part); });
    if (expected == ExpectedBoxes.end())
      return QStringLiteral("a message box nobody expected: [%1] %2").arg(box->windowTitle(), box->text());
    ++AcceptedBoxes[*expected];
    // Accepting closes the box, so the next Fault does not see it again.
    box->accept();
  }
  return {};
}

QString TRoadWatch::UnexpectedHint() {
  for (QWidget* widget : QApplication::allWidgets()) {
    // Searches all widgets, not only top-level ones, for the pop-up by its object name.
    if (widget->objectName() != u"frmMessageBox" || !widget->isVisible()) continue;
    const QString text = HintText(widget);
    if (!Matches(ExpectedHints, text)) return QStringLiteral("a hint pop-up nobody expected: ") + text;
  }
  return {};
}

QString TRoadWatch::CriticalMessage() {
  std::lock_guard guard(CriticalLock);
  if (CriticalMessages.isEmpty()) return {};
  return QStringLiteral("Qt's log says ") + CriticalMessages.join(QStringLiteral(" | "));
}

QString TRoadWatch::HostLogError() {
  QFile log(HostLogFile);
  if (!log.open(QIODevice::ReadOnly)) return {};
  // A log moved aside to its backup starts again from its beginning.
  if (log.size() < HostLogRead) {
    HostLogRead = 0;
    PartialLine.clear();
  }
  log.seek(HostLogRead);
  // The kept partial line goes first, so a line split across two reads is judged whole.
  QByteArray bytes = PartialLine + log.readAll();
  HostLogRead = log.pos();
  const qsizetype end = bytes.lastIndexOf('\n');
  // New bytes "A\r\nB" give end 2: line "A" is checked and "B" waits for the next read.
  PartialLine = end < 0 ? bytes : bytes.mid(end + 1);
  if (end < 0) return {};
  for (QByteArray raw : bytes.left(end).split('\n')) {
    // Every line ends in CR LF.
    if (raw.endsWith('\r')) raw.chop(1);
    // Checked before the error test, so a broken line is reported even without an error word.
    if (!IsWholeLogLine(raw))
      return QStringLiteral("the host log holds a broken line: ") + QString::fromUtf8(raw);
    const QString line = QString::fromUtf8(raw).trimmed();
    if (!IsErrorLine(line)) continue;
    if (std::none_of(ExpectedLogLines.begin(), ExpectedLogLines.end(),
                     [&](const QRegularExpression& pattern) { return pattern.match(line).hasMatch(); }))
      return QStringLiteral("the host log says: ") + line;
  }
  return {};
}

bool TRoadWatch::HostLogEndsWhole() const { return PartialLine.isEmpty(); }

QString TRoadWatch::HostLogUnfinishedLine() const { return QString::fromUtf8(PartialLine); }

}  // namespace qxroad
