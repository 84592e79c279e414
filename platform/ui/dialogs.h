// Message boxes with the Chinese button texts, the input box, and the
// conversion of file-dialog filters.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDialog;
class QMessageBox;
class QObject;
class QWidget;

namespace qxui {

// Buttons, icon and default button of a message box (the values the views pass).
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
};

// Answers of a message box.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// The box without showing it: buttons in their usual order with the texts
// 确定, 取消, 是(&Y), 否(&N), 重试(&R), 中止(&A), 忽略(&I); the default button
// as flagged; Esc answers IDCANCEL where a cancel button exists (else IDNO
// or the only button).
std::unique_ptr<QMessageBox> buildMessageBox(QWidget* parent, const QString& text, const QString& caption,
                                             unsigned flags);
// The answer of a built box after it ran.
int messageBoxAnswer(const QMessageBox& box);

// The application's title ("青霄50 [user]"), set by the host; the caption of
// message boxes that speak for the program as a whole. Kept apart from Qt's
// application display name, which Qt appends to every window caption.
void setApplicationTitle(const QString& title);
QString applicationTitle();

// Gives a form that is not meant to be resized a dialog border: its size (as
// set, else the one its layout asks for, never below its minimum) becomes
// its only size, so that window managers draw no resize handle under it.
void fixDialogSize(QWidget& dialog);

// Places a window so that its middle lies over the middle of owner (a window
// other than itself), or of its screen's free area when there is none.
void centreOver(QWidget& window, const QWidget* owner);

// The window that owns the boxes the program asks, so that they open above
// every window of ours the user sees: what choice answers while context lives
// (the main window sets its choice); fallback without a choice or an answer.
void setBoxOwnerChoice(QObject& context, std::function<QWidget*()> choice);
// Ends the choice set with context, when it is still the one in force.
void endBoxOwnerChoice(const QObject& context);
QWidget* boxOwner(QWidget* fallback = nullptr);

// Runs a box modally and answers its result, as QDialog::exec; a box that
// deletes itself on close is deleted once answered, and a file dialog asks
// as Qt's own (one of the desktop's cannot move). The box outlives the
// windows it was opened over: should its owner, or a window that owns that
// one, close for good while it asks (a window that deletes itself on close)
// or be destroyed, it moves above boxOwner() (else the nearest owner left,
// else none) and goes on asking, as it was, and its answer is still taken;
// one asked over a window closed for good opens there at once. A box asked
// over one that moved is raised again above it; a modal window asked over a
// box that moved stays the active one, above it. A box that moved above the
// next owner is placed where the modal windows above it, other than its own
// (shown then or later, often centred over the same owner), leave the most of
// it in sight on its screen: beside them when they would cover it.
// A window that closes for good while any box asks is freed only once the
// outermost box has returned and its caller has gone back to the event loop,
// so that whoever asked may still use it.
int execBox(QDialog& box);

// Shows the box modally (execBox) and answers the button chosen.
int messageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags);

// Asks for one line of text (execBox); true when the user confirmed, with value set.
bool inputQuery(QWidget* parent, const QString& caption, const QString& prompt, QString& value);

// The file-dialog filter of the views ("描述|*.a;*.b|描述|*.c") in Qt's form
// ("描述 (*.a *.b)", ...), one entry per description. A description that
// already ends in its patterns in parentheses keeps them as they are.
QStringList toQtFilters(const QString& filter);
// 1-based position of a chosen Qt filter among the converted ones, as the
// views count filters; 0 when it is none of them.
int filterIndexOf(const QStringList& qtFilters, const QString& chosen);

}  // namespace qxui
