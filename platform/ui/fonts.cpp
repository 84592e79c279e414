/*
 * Maps the Windows font names the views use onto installed CJK faces, and builds fonts from such a
 * name and a signed pixel height. kSubstitutes is the one table behind both the direct lookup in
 * substituteFamily and the substitutions registered with Qt. installedFace decides, on each
 * lookup, whether the Kai face can be used. setupApplicationFonts installs the substitutions
 * before it sets the application font.
 */
#include "platform/ui/fonts.h"

#include <QApplication>
#include <QFontDatabase>
#include <array>

namespace qxui {

namespace {

struct Substitute {
  const char* windowsName;
  const char* face;
};

constexpr const char* kSerifSC = "Noto Serif CJK SC";
constexpr const char* kSansSC = "Noto Sans CJK SC";
// A real Kai face when it is installed; otherwise the sans face.
constexpr const char* kKaiSC = "AR PL UKai CN";

// Each Windows name, in its Chinese and its English spelling, maps to one of three faces; the
// array size must equal the number of entries listed.
constexpr std::array<Substitute, 16> kSubstitutes = {{
    {"宋体", kSerifSC},
    {"SimSun", kSerifSC},
    {"新宋体", kSerifSC},
    {"NSimSun", kSerifSC},
    {"仿宋_GB2312", kSerifSC},
    {"隶书", kSerifSC},
    {"LiSu", kSerifSC},
    {"楷体_GB2312", kKaiSC},
    {"楷体", kKaiSC},
    {"KaiTi", kKaiSC},
    {"黑体", kSansSC},
    {"SimHei", kSansSC},
    {"微软雅黑", kSansSC},
    {"Microsoft YaHei", kSansSC},
    {"幼圆", kSansSC},
    {"YouYuan", kSansSC},
}};

QString installedFace(const char* face) {
  // The font database is checked on each call, so 楷体 yields the sans face whenever AR PL UKai CN
  // is not installed.
  if (QString(face) == kKaiSC && !QFontDatabase::families().contains(kKaiSC)) return kSansSC;
  return QString::fromUtf8(face);
}

}  // namespace

QString substituteFamily(const QString& windowsName) {
  for (const Substitute& s : kSubstitutes) {
    // Case is ignored, so "simsun" matches SimSun.
    if (windowsName.compare(QString::fromUtf8(s.windowsName), Qt::CaseInsensitive) == 0) return installedFace(s.face);
  }
  // A name missing from the table, such as Arial, is returned unchanged.
  return windowsName;
}

void installFontSubstitutions() {
  for (const Substitute& s : kSubstitutes) {
    const QString name = QString::fromUtf8(s.windowsName);
    // Removing first means a repeated call replaces the substitute rather than adding a second one
    // for the same name.
    QFont::removeSubstitutions(name);
    QFont::insertSubstitution(name, installedFace(s.face));
  }
}

QFont makeFont(const QString& windowsName, int height) {
  QFont font(substituteFamily(windowsName));
  // Both signs set the pixel size from the magnitude, so -12 and 12 both give 12 pixels; 0 keeps
  // Qt's default size.
  if (height < 0)
    font.setPixelSize(-height);
  else if (height > 0)
    font.setPixelSize(height);
  return font;
}

void setupApplicationFonts(QApplication& app) {
  installFontSubstitutions();
  app.setFont(makeFont(QStringLiteral("宋体"), -12));
}

}  // namespace qxui
