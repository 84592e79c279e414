/*
 * Builds the exit confirmation with three buttons: OK accepts, Cancel rejects, and the lock button
 * calls LockAccount with this dialog as owner and accepts only when that call returns true. Cancel
 * is the default and focused button, so Enter alone never confirms the exit.
 */
#include "plugins/shell/dlg_BeforeClose.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TdlgBeforeClose::TdlgBeforeClose(QWidget* Parent, TLockAccount LockAccount)
    : QDialog(Parent),
      LockAccount(std::move(LockAccount)),
      btn1(new QPushButton(QStringLiteral("确认(&O)"), this)),
      btn2(new QPushButton(QStringLiteral("取消(&C)"), this)),
      btn3(new QPushButton(QStringLiteral("设置锁定密码"), this)) {
  setObjectName(QStringLiteral("dlgBeforeClose"));
  setWindowTitle(QStringLiteral("退出确认"));
  // The size is fixed, so the two message lines must fit in 400 by 117 pixels.
  setFixedSize(400, 117);

  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel(QStringLiteral("您点击了关闭按钮，确信要退出吗？"), this));
  texts->addWidget(new QLabel(QStringLiteral("如果您将换一台电脑使用青霄50，可以先设置锁定密码。"), this));
  auto* message = new QHBoxLayout;
  message->addWidget(icon);
  message->addLayout(texts, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btn3);
  buttons->addStretch(1);
  buttons->addWidget(btn1);
  buttons->addWidget(btn2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(message);
  layout->addStretch(1);
  layout->addLayout(buttons);

  // With auto-default off on OK and lock, Enter stays on Cancel even while one of them has focus.
  btn1->setAutoDefault(false);
  btn3->setAutoDefault(false);
  btn2->setDefault(true);
  btn2->setFocus();
  // An empty callback leaves the lock button disabled, so its click handler never calls an empty
  // function.
  btn3->setEnabled(static_cast<bool>(this->LockAccount));
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(btn3, &QPushButton::clicked, this, [this] {
    if (this->LockAccount(this)) accept();
  });
}
