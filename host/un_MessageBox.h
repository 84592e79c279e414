// The warning boxes of the host go through one replaceable function, so that
// tests run without anybody to click.
#pragma once

#include <QString>

#include <functional>

namespace qxhost {

using TWarningBox = std::function<void(const QString& text, const QString& caption)>;

// Shows a modal warning with one OK button ("青霄50" as caption by default).
void ShowWarning(const QString& text, const QString& caption = QStringLiteral("青霄50"));
// Replaces the function (an empty one restores the real box); answers the old one.
TWarningBox SetWarningBox(TWarningBox box);

}  // namespace qxhost
