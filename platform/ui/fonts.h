// Fonts named as the views name them (Windows font names) drawn with the
// installed CJK faces, and the application's default font.
#pragma once

#include <QFont>
#include <QString>

class QApplication;

namespace qxui {

// Teaches the font matcher the Windows font names (宋体, 楷体_GB2312, 隶书,
// 微软雅黑, ...) in terms of the installed faces. Safe to call more than once.
void installFontSubstitutions();

// The installed face that stands for a Windows font name; the name itself
// when it needs no substitute.
QString substituteFamily(const QString& windowsName);

// A font given as the views give it: a face name and a height in pixels,
// negative for the character height; a positive (cell) height is taken as
// the character height too, a pixel or two larger than the original.
QFont makeFont(const QString& windowsName, int height);

// Installs the substitutions and sets the application font: 宋体 with a
// character height of 12 pixels, drawn with a Simplified Chinese face so
// that Han characters get their mainland shapes whatever the locale.
void setupApplicationFonts(QApplication& app);

}  // namespace qxui
