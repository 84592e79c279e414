/*
 * Locks the logged-in account by giving it a one-time user key. The dialog shows the current
 * user's account name and asks for the login password and a lock password typed twice. showEvent
 * looks up the current-user service and resets the fields. Lock checks the inputs and asks for
 * confirmation. RunLock then uses the user's existing session, or makes one from the stored name
 * and password, and stores the lock password as the account's key. Any error becomes text in
 * ErrorText, and LockFinished reports it or accepts.
 */
#include "plugins/shell/dlg_ExportKey.h"

#include "platform/ui/dialogs.h"
#include "plugins/shell/frm_qxHeader.h"
#include "plugins/shell/un_LoginErrors.h"
#include "plugins/shell/un_qxshellModule.h"
#include "plugins/shell/un_qxshellText.h"
#include "qx2base/interfaces/VKNCOMInterface_TLB.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("锁定青霄帐号");

QLineEdit* PasswordEdit(QWidget* Parent) {
  auto* edit = new QLineEdit(Parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// Reads one string of the current user through the member getter passed in (user name or
// password), throws through qxcom::check when the call fails, and converts the wide string to
// QString.
QString CurrentUserText(Iqx2CurrentUser* User, HRESULT (Iqx2CurrentUser::*Read)(BSTR*)) {
  qxcom::WideString text;
  qxcom::check((User->*Read)(text.put()));
  return TextOf(text);
}

// Equal texts, compared in a time that does not depend on where they differ.
bool SameSecret(const QString& A, const QString& B) {
  const QByteArray a = A.toUtf8(), b = B.toUtf8();
  // Starting from the length mismatch means texts of different lengths never compare equal, even
  // when one is a prefix of the other: "ab" against "abc" gives 2 ^ 3 = 1 before any byte is read.
  unsigned difference = static_cast<unsigned>(a.size() ^ b.size());
  // Runs over the longer text and reads the shorter one's missing bytes as 0, so the number of
  // steps depends only on the lengths.
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
    difference |= static_cast<unsigned>((i < a.size() ? a[i] : 0) ^ (i < b.size() ? b[i] : 0));
  return difference == 0;
}

}  // namespace

TdlgExportKey::TdlgExportKey(QWidget* Parent)
    : QDialog(Parent),
      edt1(new QLineEdit(this)),
      edt2(PasswordEdit(this)),
      edtPassword(PasswordEdit(this)),
      edtPassword2(PasswordEdit(this)),
      RzButton1(new QPushButton(QStringLiteral("锁定(&L)"), this)),
      RzButton2(new QPushButton(QStringLiteral("取消(&C)"), this)) {
  // Every message box of the dialog goes through Ask, so it can be replaced; Lock compares its
  // answer with qxui::IDYES.
  Ask = [this](const QString& Text, const QString& Title, unsigned Flags) {
    return qxui::messageBox(this, Text, Title, Flags);
  };
  setObjectName(QStringLiteral("dlgExportKey"));
  setWindowTitle(Caption);
  edt1->setReadOnly(true);

  auto* account = new QGroupBox(QStringLiteral(" 青霄帐号信息 "), this);
  auto* accountForm = new QFormLayout(account);
  accountForm->addRow(QStringLiteral("青霄帐号(&C)："), edt1);
  accountForm->addRow(QStringLiteral("用户密码(&P)"), edt2);
  auto* lock = new QGroupBox(QStringLiteral(" 设置锁定密码 "), this);
  auto* lockForm = new QFormLayout(lock);
  lockForm->addRow(QStringLiteral("锁定密码(&L)："), edtPassword);
  lockForm->addRow(QStringLiteral("重复锁定密码(&L)："), edtPassword2);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(RzButton1);
  buttons->addWidget(RzButton2);
  RzButton1->setAutoDefault(false);
  RzButton2->setAutoDefault(false);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(14, 10, 14, 12);
  body->addWidget(new QLabel(QStringLiteral("锁定帐号后您就可以在任何一台计算机上解锁\n帐号，使用青霄50。"), this));
  body->addWidget(new QLabel(QStringLiteral("请记住您设置锁定密码。"), this));
  body->addWidget(new QLabel(QStringLiteral("锁定密码是一次性的，解锁后自动失效。"), this));
  body->addWidget(account);
  body->addWidget(lock);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new TfrmQXHeader(this));
  layout->addLayout(body, 1);
  qxui::fixDialogSize(*this);

  // Enter moves on to the next field.
  for (QLineEdit* edit : {edt1, edt2, edtPassword, edtPassword2})
    connect(edit, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });
  connect(RzButton1, &QPushButton::clicked, this, [this] { Lock(); });
  connect(RzButton2, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgExportKey::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The user service is looked up on every show, so a dialog shown again gets the user logged in
  // at that time; Lock does nothing while it is null.
  CurrentUser = PluginService<Iqx2CurrentUser>(IID_Iqx2CurrentUser);
  if (!CurrentUser) {
    Ask(QStringLiteral("内部错误，找不到用户组件"), Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
    // Rejects from the event loop rather than inside showEvent, so the dialog closes after the
    // show has finished.
    QTimer::singleShot(0, this, &QDialog::reject);
    return;
  }
  edt1->setText(CurrentUserText(CurrentUser.get(), &Iqx2CurrentUser::Get_UserName));
  // The password fields are emptied on each show, so nothing typed earlier is still there when the
  // dialog is shown again.
  for (QLineEdit* edit : {edt2, edtPassword, edtPassword2}) edit->clear();
  edt2->setFocus();
}

void TdlgExportKey::Lock() {
  if (!CurrentUser) return;
  const auto inform = [this](const QString& Text, QLineEdit* Focus) {
    Ask(Text, Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
    if (Focus) Focus->setFocus();
  };
  // The checks run in order: a lock password is present, the repeat matches it, then the login
  // password matches. Each failure says what is wrong and focuses the field to correct.
  if (edtPassword->text().isEmpty()) return inform(QStringLiteral("请输入您的锁定密码。"), edtPassword);
  if (edtPassword->text() != edtPassword2->text())
    return inform(QStringLiteral("两次输入的锁定密码不一样，请重新输入您的锁定密码。"), edtPassword);
  // The login password is checked exactly, as the host compares it.
  if (!SameSecret(edt2->text(), CurrentUserText(CurrentUser.get(), &Iqx2CurrentUser::Get_Password)))
    return inform(QStringLiteral("您输入的密码和登录密码不匹配，请重新输入帐号密码。"), edt2);
  if (Ask(QStringLiteral("您确认要锁定青霄帐号吗？"), Caption, qxui::MB_YESNO | qxui::MB_ICONQUESTION) != qxui::IDYES)
    return;
  // The lock password is copied before the work starts, so RunLock reads this value even if the
  // field changes.
  LockPassword = edtPassword->text();
  edtPassword->setEnabled(false);
  // No thread-task manager answers: the lock runs here.
  RunLock();
  LockFinished();
}

void TdlgExportKey::RunLock() {
  // Cleared first because LockFinished treats any text as a failure. Every error path below sets
  // this text instead of letting an exception escape, so the caller always reaches LockFinished.
  ErrorText.clear();
  try {
    const QString name = CurrentUserText(CurrentUser.get(), &Iqx2CurrentUser::Get_UserName);
    qxcom::ComPtr<ICommonSession> session;
    // The session the user already holds is used when there is one; a null session is what an
    // offline login leaves behind.
    qxcom::check(CurrentUser->Get_Session(session.put()));
    if (!session) {
      const auto factory = PluginService<ICommonSessionFactory>(IID_ICommonSessionFactory);
      if (!factory) {
        ErrorText = QStringLiteral("内部错误，无法访问登录组件");
        return;
      }
      // A session of its own: the current user stays offline.
      const QString password = CurrentUserText(CurrentUser.get(), &Iqx2CurrentUser::Get_Password);
      // A failure thrown by these calls lands in the handlers below, where it becomes the text
      // LockFinished shows.
      CheckQuoteCall(factory->CreateSession(WideOf(name).get(), WideOf(password).get(), session.put()));
      if (!session) {
        ErrorText = QStringLiteral("登录失败");
        return;
      }
    }
    // The lock password becomes the user key of the account name read above.
    CheckQuoteCall(session->UpdateUserKey(WideOf(name).get(), WideOf(LockPassword).get()));
  } catch (const EQuoteFailure& failure) {
    ErrorText = LockErrorText(failure.Failure);
  } catch (const std::exception& error) {
    ErrorText = QStringLiteral("【异常】") + QString::fromUtf8(error.what());
  } catch (...) {
    ErrorText = QStringLiteral("【异常】");
  }
}

void TdlgExportKey::LockFinished() {
  if (!ErrorText.isEmpty()) {
    Ask(QStringLiteral("锁定帐号错误，错误信息：") + ErrorText, Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
    return;
  }
  Ask(QStringLiteral("锁定帐号成功！"), Caption, qxui::MB_OK | qxui::MB_ICONINFORMATION);
  // Only success accepts; after an error the dialog stays open for another try.
  accept();
}
