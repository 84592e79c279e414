// What ends the road besides its steps: whatever a user would take for a
// fault. A message pop-up the road did not expect (a top-level message box
// or the main window's own hint pop-up), a critical or fatal message of Qt's
// log, and an error line or a broken line (not well-formed UTF-8, or without
// the time stamp that starts every line) the host log gained during the road.
// Each names what it saw.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace qxroad {

class TRoadWatch {
 public:
  // HostLog: the host log's file, read from its present end on.
  explicit TRoadWatch(QString HostLog);
  ~TRoadWatch();
  TRoadWatch(const TRoadWatch&) = delete;
  TRoadWatch& operator=(const TRoadWatch&) = delete;

  // A message box whose text holds Text is the road's to answer: it is
  // accepted (as its first button would) and counted, not taken for a fault.
  void ExpectMessageBox(const QString& Text);
  // Hint pop-ups of the main window holding Text are no fault either.
  void ExpectHint(const QString& Text);
  // Host-log lines that Pattern matches are no error, though they read as
  // one (a diagnostic of an expected outcome).
  void ExpectLogLine(const QRegularExpression& Pattern);
  // Message boxes with that text accepted so far.
  int Accepted(const QString& Text) const;

  // The first fault seen since the last call, or an empty text.
  QString Fault();
  // Whether the host log as read by the last Fault() ends with a whole
  // line, and the unfinished rest when it does not (a line being written
  // then, or one the writer left broken).
  bool HostLogEndsWhole() const;
  QString HostLogUnfinishedLine() const;

 private:
  QString UnexpectedMessageBox();
  QString UnexpectedHint();
  QString CriticalMessage();
  QString HostLogError();

  QString HostLogFile;
  qint64 HostLogRead = 0;
  QByteArray PartialLine;
  QStringList ExpectedBoxes;
  QStringList ExpectedHints;
  QList<QRegularExpression> ExpectedLogLines;
  QHash<QString, int> AcceptedBoxes;
};

// True for a host-log line that reports an error.
bool IsErrorLine(const QString& Line);
// True for a line of the host log as it is written (without its line
// break): well-formed UTF-8 that starts with its time stamp
// "【yyyy-mm-dd hh:nn:ss  N】".
bool IsWholeLogLine(const QByteArray& Line);

}  // namespace qxroad
