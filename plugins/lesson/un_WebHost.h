// The embedded browsers of the classroom plug-in and their host rules:
// - THtmlView shows lesson pages with the frame's own menu (copy, page setup,
//   print); F5 and Ctrl+N do nothing;
// - TcmWebBrowser (the web dialog) has its menu switchable;
// - TMyWebBrowser (community and microblog) keeps the browser's own menu,
//   less the entries it cannot carry out, hands pop-ups to its owner and
//   offers window.external to the community site's own pages.
// No page can close the window that hosts it, and script errors are only
// logged, never shown. The keys a page leaves alone reach the view's parent
// a moment later, in order; the keyboard query tool takes the keys typed
// meanwhile behind them (SetHandsKeysBack).
#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <functional>

class QMenu;
class QWebEngineProfile;

namespace qxlesson {

// Where host lines go (the plug-in's host log); nowhere when unset.
using TLogSink = std::function<void(const QString& Line)>;

// A page that logs its console messages and is never closed by its script.
class TqxWebPage : public QWebEnginePage {
 public:
  TqxWebPage(QWebEngineProfile* Profile, QObject* Parent);
  void SetLog(TLogSink Sink) { Log = std::move(Sink); }

 protected:
  void WriteLog(const QString& Line) const {
    if (Log) Log(Line);
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int Line,
                                const QString& Source) override;

 private:
  TLogSink Log;
};

// A lesson page: only the navigations the frame asks for load here; a
// clicked link goes to the opener when it is an http or https address and
// is refused otherwise. A lesson whose render process ends, or whose load
// fails or does not finish within the patience, is shown again (logged), a
// few times at most; then the reporter is told why it stays blank.
class TLessonPage final : public TqxWebPage {
 public:
  using TOpener = std::function<void(const QUrl& Url)>;
  using TReporter = std::function<void(const QString& Why)>;
  static constexpr int kShowAgainLimit = 3;
  static constexpr std::chrono::milliseconds kLoadPatience{60000};
  TLessonPage(QWebEngineProfile* Profile, QObject* Parent, TOpener Opener);
  // Shows a page of the lesson folder.
  void ShowLesson(const QUrl& Page);
  void SetReporter(TReporter Reporter) { Reporter_ = std::move(Reporter); }
  void SetLoadPatience(std::chrono::milliseconds Patience) { LoadWatch.setInterval(Patience); }
  static bool MayOpenExternally(const QUrl& Url);

 protected:
  bool acceptNavigationRequest(const QUrl& Url, NavigationType Type, bool IsMainFrame) override;

 private:
  // Loads Page as the frame's own navigation, watched.
  void Load(const QUrl& Page);
  void WatchLoad(const QWebEngineLoadingInfo& Info);
  void QueueShowAgain(const QString& Why);
  void ShowAgain(const QString& Why);

  TOpener Opener;
  TReporter Reporter_;
  QUrl OwnNavigation;  // the page the frame asked for, until it loads
  QUrl Shown;          // the page the frame asked for last
  int ShownAgain = 0;  // times Shown was loaded again
  // None, a show-again waiting for the event loop, or its load not started yet.
  enum class TAgain { None, Queued, Loading } Again = TAgain::None;
  QTimer LoadWatch;  // runs from the load of Shown asked for until it succeeds
  int LoadPercent = 0;
};

// An off-the-record profile without cache, for lesson pages: a local page
// loads and reads only the files of its own folder (its pictures) and
// reaches no remote address.
QWebEngineProfile* NewLessonProfile(QObject* Parent);

// The lesson browser with the given popup menu (none: no menu at all).
class THtmlView final : public QWebEngineView {
 public:
  explicit THtmlView(QWidget* Parent);
  void SetPopupMenu(QMenu* Menu) { PopupMenu = Menu; }
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QMenu* PopupMenu = nullptr;
};

// True for the keys a lesson view swallows: F5 and Ctrl+N.
bool IsLessonViewBlockedKey(int Key, Qt::KeyboardModifiers Modifiers);

// The browser of the web dialog; its context menu can be switched off.
class TcmWebBrowser final : public QWebEngineView {
 public:
  explicit TcmWebBrowser(QWidget* Parent);
  void SetAllowContextMenu(bool Allow);
};

// The browser of the community frames. Its menu is the engine's own, with
// the tool bar's texts for going back, forward and refreshing, and without
// saving (these frames keep no downloads) or opening links in tabs (they
// have none); the entries that open a window show only while pages may open
// one.
class TMyWebBrowser final : public QWebEngineView {
 public:
  // The view a page's new window loads in, or null to refuse it.
  using TNewWindow = std::function<QWebEngineView*()>;
  TMyWebBrowser(QWidget* Parent, const QStringList& ExternalOrigins);
  // Pages get new windows from Open while Allowed answers true; none before.
  void SetNewWindows(std::function<bool()> Allowed, TNewWindow Open);
  TqxWebPage* Page() const { return OwnPage; }

 protected:
  QWebEngineView* createWindow(QWebEnginePage::WebWindowType Type) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;

 private:
  bool MayOpenWindow() const { return NewWindow && NewWindowsAllowed && NewWindowsAllowed(); }

  TqxWebPage* OwnPage;
  std::function<bool()> NewWindowsAllowed;
  TNewWindow NewWindow;
};

// The origin ("scheme://host[:port]") of an address, as pages see it.
QString OriginOf(const QUrl& Url);

}  // namespace qxlesson
