/*
 * Routes every host warning through one std::function held in a function-local static, which
 * starts as the real modal box. SetWarningBox swaps it, and an empty function puts the real box
 * back.
 */
#include "host/un_MessageBox.h"

#include "platform/ui/dialogs.h"

namespace qxhost {

namespace {

void realWarningBox(const QString& text, const QString& caption) {
  qxui::messageBox(nullptr, text, caption, qxui::MB_OK | qxui::MB_ICONWARNING);
}

TWarningBox& currentBox() {
  static TWarningBox box = realWarningBox;
  return box;
}

}  // namespace

void ShowWarning(const QString& text, const QString& caption) { currentBox()(text, caption); }

TWarningBox SetWarningBox(TWarningBox box) {
  TWarningBox old = std::move(currentBox());
  currentBox() = box ? std::move(box) : TWarningBox(realWarningBox);
  return old;
}

}  // namespace qxhost
