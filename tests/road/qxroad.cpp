// qxroad: a plug-in that only the end-to-end test installs. Loaded by the real
// client beside the real plug-ins, it walks the road a new user takes (log in,
// download, calculate, open every window) with synthetic mouse and key input,
// saves a screenshot of each window and writes what it saw to road.log in
// QX_ROAD_OUT. The demo user's password is read from the stand-in's users file
// named by QX_ROAD_USERS.
#include "qxPublic/un_qx2PluginMain.h"
#include "tests/road/RoadRunner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

namespace {

using namespace qxroad;

constexpr char16_t DemoUser[] = u"demo";

TRoadRunner* Road = nullptr;

QString Env(const char* Name) { return QString::fromLocal8Bit(qgetenv(Name)); }

QString DemoPassword() {
  QFile users(Env("QX_ROAD_USERS"));
  if (!users.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  const QString prefix = QString::fromUtf16(DemoUser) + u'=';
  while (!users.atEnd()) {
    const QString line = QString::fromUtf8(users.readLine()).trimmed();
    if (line.startsWith(prefix)) return line.mid(prefix.size());
  }
  return {};
}

// ---------------------------------------------------------------------------
// Finding what the user sees
// ---------------------------------------------------------------------------

QMainWindow* MainWindow() {
  return qobject_cast<QMainWindow*>(VisibleTopLevel([](QWidget* widget) {
    return qobject_cast<QMainWindow*>(widget) && widget->windowTitle().startsWith(QStringLiteral("青霄50 "));
  }));
}

QString PageTitle() {
  QMainWindow* main = MainWindow();
  if (!main) return {};
  const QString caption = main->windowTitle();
  const qsizetype start = caption.indexOf(QStringLiteral(" -- ["));
  return start < 0 ? QString() : caption.mid(start + 5).chopped(1);
}

template <class T>
T* Named(QWidget* Parent, const char* Name) {
  return Parent ? Parent->findChild<T*>(QString::fromLatin1(Name)) : nullptr;
}

QAbstractButton* ButtonTexted(QWidget* Parent, const QString& Text) {
  if (!Parent) return nullptr;
  for (QAbstractButton* button : Parent->findChildren<QAbstractButton*>())
    if (button->isVisible() && button->text().remove(u'&').startsWith(Text)) return button;
  return nullptr;
}

// An entry of the menus, searched through every submenu.
QAction* MenuAction(const QList<QAction*>& Actions, const QString& Text) {
  for (QAction* action : Actions) {
    if (action->text().remove(u'&') == Text) return action;
    if (action->menu())
      if (QAction* found = MenuAction(action->menu()->actions(), Text)) return found;
  }
  return nullptr;
}

void Click(QAbstractButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

void RunCommandWord(const char16_t* Word) {
  const auto manager = PluginMain->QueryService<Iqx2CmdLineProcessorManager>(IID_Iqx2CmdLineProcessorManager);
  Road->Check(static_cast<bool>(manager), QStringLiteral("the command-line manager exists"));
  qxcom::check(manager->ProcessCmdLine(qxcom::WideString(Word).get()));
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

TRoadStep Pause(int Ms) {
  auto clock = std::make_shared<QElapsedTimer>();
  return {.Name = QStringLiteral("pause %1 ms").arg(Ms), .Ready = [clock, Ms] {
            if (!clock->isValid()) clock->start();
            return clock->elapsed() >= Ms;
          }};
}

// A page opened by its command word: the main window's caption names it, and
// its screenshot shows more than a blank area.
void AddPageByWord(const char16_t* Word, const QString& Title, const QString& Shot) {
  Road->Add(
      {.Name = QStringLiteral("command word ") + QString::fromUtf16(Word), .Act = [Word] { RunCommandWord(Word); }});
  Road->Add({.Name = QStringLiteral("page ") + Title, .Ready = [Title] { return PageTitle().contains(Title); }});
  Road->Add(Pause(1500));
  Road->Add({.Name = QStringLiteral("screenshot ") + Shot, .Act = [Shot] {
               const QImage image = Road->Screenshot(MainWindow(), Shot);
               Road->Check(DistinctColours(image) > 40, Shot + QStringLiteral(" shows more than a blank page"));
             }});
}

void AddLogin() {
  Road->Add({.Name = QStringLiteral("login dialog"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("登录青霄50")) != nullptr; },
             .Act =
                 [] {
                   Road->Note(
                       QStringLiteral("login dialog shown %1 ms after the program started").arg(MsSinceProcessStart()));
                   QWidget* dialog = TopLevelTitled(QStringLiteral("登录青霄50"));
                   auto* name = Named<QComboBox>(dialog, "edtName");
                   auto* password = Named<QLineEdit>(dialog, "edtPassword");
                   auto* login = Named<QAbstractButton>(dialog, "btnLogin");
                   Road->Check(name && password && login, QStringLiteral("the login dialog has its fields"));
                   name->lineEdit()->clear();
                   QTest::keyClicks(name->lineEdit(), QString::fromUtf16(DemoUser));
                   password->clear();
                   QTest::keyClicks(password, DemoPassword());
                   Road->Screenshot(dialog, QStringLiteral("login"));
                   Click(login);
                 }});
  Road->Add({.Name = QStringLiteral("main window"),
             .Ready = [] { return MainWindow() && MainWindow()->windowTitle().contains(QStringLiteral("[demo]")); },
             .Act =
                 [] {
                   Road->Note(
                       QStringLiteral("main window shown %1 ms after the program started").arg(MsSinceProcessStart()));
                   // Maximized, as a window manager would show it.
                   MainWindow()->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
                 }});
  Road->Add(Pause(1500));
  Road->Add({.Name = QStringLiteral("screenshot main window"),
             .Act = [] { Road->Screenshot(MainWindow(), QStringLiteral("main_window")); }});
}

void AddMarketBrowser() { AddPageByWord(u"hqll", QStringLiteral("行情浏览"), QStringLiteral("market_browser")); }

void AddBoards() {
  Road->Add({.Name = QStringLiteral("menu 板块编辑"), .Act = [] {
               QAction* action = MenuAction(MainWindow()->menuBar()->actions(), QStringLiteral("板块编辑"));
               Road->Check(action != nullptr, QStringLiteral("the menu has 板块编辑"));
               action->trigger();
             }});
  Road->Add({.Name = QStringLiteral("board manager"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("板块")) != nullptr; }});
  Road->Add(Pause(1000));
  Road->Add({.Name = QStringLiteral("screenshot board manager"), .Act = [] {
               QWidget* dialog = TopLevelTitled(QStringLiteral("板块"));
               Road->Screenshot(dialog, QStringLiteral("board_manager"));
               dialog->close();
             }});
}

void AddQuit() {
  Road->Add({.Name = QStringLiteral("close the main window"), .Act = [] { MainWindow()->close(); }});
  Road->Add({.Name = QStringLiteral("confirm closing"),
             .Ready = [] { return TopLevelTitled(QStringLiteral("退出确认")) != nullptr; },
             .Act =
                 [] {
                   Road->Complete();
                   Click(ButtonTexted(TopLevelTitled(QStringLiteral("退出确认")), QStringLiteral("确认")));
                 }});
}

void StartRoad(Iqx2AppContext*) {
  const QString out = Env("QX_ROAD_OUT");
  if (out.isEmpty()) return;
  Road = new TRoadRunner(out);
  AddLogin();
  AddMarketBrowser();
  AddPageByWord(u"dpfx", QStringLiteral("大盘分析"), QStringLiteral("market_analysis"));
  AddPageByWord(u"cymf", QStringLiteral("产业魔方"), QStringLiteral("magic_cube"));
  AddBoards();
  AddPageByWord(u"hddt", QStringLiteral("活点地图"), QStringLiteral("alive_spot_map"));
  AddPageByWord(u"wljs", QStringLiteral("作业本"), QStringLiteral("classroom"));
  AddQuit();
  Road->Start();
}

const Tqx2PluginRegistration Registration({
    .OnInitialize = StartRoad,
    .OnDestroy =
        [](TqxPluginMain*) {
          delete Road;
          Road = nullptr;
        },
});

}  // namespace
