#include "plugins/lesson/un_WebHost.h"

#include "qx2base/frames/un_QueryToolControlHelper.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace qxlesson {

TqxWebPage::TqxWebPage(QWebEngineProfile* Profile, QObject* Parent) : QWebEnginePage(Profile, Parent) {
  // windowCloseRequested stays unconnected: window.close() closes nothing.
}

void TqxWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel Level, const QString& Message, int Line,
                                          const QString& Source) {
  if (Log && Level == ErrorMessageLevel) Log(QStringLiteral("page script: %1 (%2:%3)").arg(Message, Source).arg(Line));
}

namespace {

// "显示进程已结束（被终止，退出码 9）"
QString EndedText(QWebEnginePage::RenderProcessTerminationStatus Status, int ExitCode) {
  const char* how = Status == QWebEnginePage::NormalTerminationStatus    ? "正常结束"
                    : Status == QWebEnginePage::KilledTerminationStatus  ? "被终止"
                    : Status == QWebEnginePage::CrashedTerminationStatus ? "意外终止"
                                                                         : "非正常结束";
  return QStringLiteral("显示进程已结束（%1，退出码 %2）").arg(QString::fromUtf8(how)).arg(ExitCode);
}

}  // namespace

TLessonPage::TLessonPage(QWebEngineProfile* Profile, QObject* Parent, TOpener Opener)
    : TqxWebPage(Profile, Parent), Opener(std::move(Opener)) {
  // Shown again from the event loop, not from inside the engine's report.
  // A render process that ends during a load fails that load too: the two
  // are one cause, and so is the failure of a load the new one replaces.
  // A load of the lesson that does not finish within the patience (from
  // the moment it is asked for) is shown again as well.
  connect(this, &QWebEnginePage::renderProcessTerminated, this,
          [this](RenderProcessTerminationStatus Status, int ExitCode) {
            if (Again != TAgain::Queued) QueueShowAgain(EndedText(Status, ExitCode));
          });
  connect(this, &QWebEnginePage::loadingChanged, this, &TLessonPage::WatchLoad);
  connect(this, &QWebEnginePage::loadProgress, this, [this](int Percent) { LoadPercent = Percent; });
  LoadWatch.setSingleShot(true);
  LoadWatch.setInterval(kLoadPatience);
  connect(&LoadWatch, &QTimer::timeout, this, [this] {
    if (Again != TAgain::Queued)
      QueueShowAgain(
          QStringLiteral("%1 秒内未载入完（进度 %2%）").arg(double(LoadWatch.interval()) / 1000).arg(LoadPercent));
  });
}

void TLessonPage::WatchLoad(const QWebEngineLoadingInfo& Info) {
  if (Info.url() != Shown) return;
  switch (Info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
      if (Again == TAgain::Loading) Again = TAgain::None;
      return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
      LoadWatch.stop();
      if (Again == TAgain::Loading) Again = TAgain::None;
      return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
      if (Again == TAgain::None) QueueShowAgain(QStringLiteral("载入失败（%1）").arg(Info.errorString()));
      return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:  // replaced by the load after it, which is watched
      return;
  }
}

void TLessonPage::Load(const QUrl& Page) {
  // The request reaches acceptNavigationRequest later, from the browser
  // process: it is known by its address.
  OwnNavigation = Page;
  LoadPercent = 0;
  load(Page);
  LoadWatch.start();
}

void TLessonPage::QueueShowAgain(const QString& Why) {
  Again = TAgain::Queued;
  LoadWatch.stop();
  QTimer::singleShot(0, this, [this, Why] { ShowAgain(Why); });
}

void TLessonPage::ShowLesson(const QUrl& Page) {
  Shown = Page;
  ShownAgain = 0;
  Again = TAgain::None;
  Load(Page);
}

void TLessonPage::ShowAgain(const QString& Why) {
  Again = TAgain::None;
  if (Shown.isEmpty()) return;
  if (ShownAgain >= kShowAgainLimit) {
    WriteLog(
        QStringLiteral("课程页面%1，已重新显示 %2 次，不再重试：%3").arg(Why).arg(ShownAgain).arg(Shown.toString()));
    if (Reporter_) Reporter_(Why);
    Shown.clear();
    return;
  }
  ++ShownAgain;
  WriteLog(QStringLiteral("课程页面%1，重新显示：%2").arg(Why, Shown.toString()));
  Again = TAgain::Loading;
  Load(Shown);
}

bool TLessonPage::MayOpenExternally(const QUrl& Url) {
  const QString scheme = Url.scheme().toLower();
  return Url.isValid() && (scheme == u"http" || scheme == u"https");
}

bool TLessonPage::acceptNavigationRequest(const QUrl& Url, NavigationType, bool IsMainFrame) {
  if (!IsMainFrame) return true;
  if (!OwnNavigation.isEmpty() && Url == OwnNavigation) {
    OwnNavigation.clear();
    return true;
  }
  if (MayOpenExternally(Url)) {
    if (Opener) Opener(Url);
  } else {
    javaScriptConsoleMessage(ErrorMessageLevel, QStringLiteral("link refused: %1").arg(Url.toString()), 0, {});
  }
  return false;
}

namespace {

// True when the local file lies in the folder of the local page or below it.
bool IsInFolderOf(const QUrl& File, const QUrl& Page) {
  if (!Page.isLocalFile()) return false;
  const QString folder = QFileInfo(Page.toLocalFile()).absolutePath();
  return QDir::cleanPath(File.toLocalFile()).startsWith(folder + u'/');
}

// Refuses every local file outside the folder of the page that asks for it.
class TLocalFileGuard final : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& Info) override {
    if (Info.requestUrl().isLocalFile() && !IsInFolderOf(Info.requestUrl(), Info.firstPartyUrl())) Info.block(true);
  }
};

}  // namespace

QWebEngineProfile* NewLessonProfile(QObject* Parent) {
  auto* profile = new QWebEngineProfile(Parent);  // no storage name: off the record
  profile->setHttpCacheType(QWebEngineProfile::NoCache);
  // LocalContentCanAccessFileUrls stays on: switched off, the engine refuses
  // a local page even the pictures of its own folder. The guard keeps the
  // page to that folder instead.
  profile->setUrlRequestInterceptor(new TLocalFileGuard(profile));
  auto* settings = profile->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  return profile;
}

bool IsLessonViewBlockedKey(int Key, Qt::KeyboardModifiers Modifiers) {
  return Key == Qt::Key_F5 || (Key == Qt::Key_N && (Modifiers & Qt::ControlModifier));
}

THtmlView::THtmlView(QWidget* Parent) : QWebEngineView(Parent) {
  SetHandsKeysBack(this);
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    if (PopupMenu) PopupMenu->popup(mapToGlobal(At));
  });
  // The key events reach the focus proxy, which exists once a page is shown.
  connect(this, &QWebEngineView::loadStarted, this, [this] {
    if (QWidget* proxy = focusProxy()) proxy->installEventFilter(this);
  });
  installEventFilter(this);
}

bool THtmlView::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (IsLessonViewBlockedKey(key->key(), key->modifiers())) {
      Event->accept();
      return true;
    }
  }
  return QWebEngineView::eventFilter(Watched, Event);
}

TcmWebBrowser::TcmWebBrowser(QWidget* Parent) : QWebEngineView(Parent) {
  SetHandsKeysBack(this);
  setPage(new TqxWebPage(QWebEngineProfile::defaultProfile(), this));
}

void TcmWebBrowser::SetAllowContextMenu(bool Allow) {
  setContextMenuPolicy(Allow ? Qt::DefaultContextMenu : Qt::NoContextMenu);
}

QString OriginOf(const QUrl& Url) {
  return Url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

namespace {

// window.external for the listed origins only. There is no outside
// authentication component on this system, so its one property is null.
QWebEngineScript ExternalScript(const QStringList& Origins) {
  QWebEngineScript script;
  script.setName(QStringLiteral("qx-external"));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  const QString origins =
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(Origins)).toJson(QJsonDocument::Compact));
  script.setSourceCode(
      QStringLiteral("(function(origins){if(origins.indexOf(location.origin)<0)return;"
                     "try{Object.defineProperty(window,'external',{value:Object.freeze({VKNAuthenC:null}),"
                     "configurable:false});}catch(e){}})(%1);")
          .arg(origins));
  return script;
}

}  // namespace

TMyWebBrowser::TMyWebBrowser(QWidget* Parent, const QStringList& ExternalOrigins)
    : QWebEngineView(Parent), OwnPage(new TqxWebPage(QWebEngineProfile::defaultProfile(), this)) {
  SetHandsKeysBack(this);
  OwnPage->scripts().insert(ExternalScript(ExternalOrigins));
  setPage(OwnPage);
  OwnPage->action(QWebEnginePage::Back)->setText(QStringLiteral("后退"));
  OwnPage->action(QWebEnginePage::Forward)->setText(QStringLiteral("前进"));
  OwnPage->action(QWebEnginePage::Reload)->setText(QStringLiteral("刷新"));
}

void TMyWebBrowser::SetNewWindows(std::function<bool()> Allowed, TNewWindow Open) {
  NewWindowsAllowed = std::move(Allowed);
  NewWindow = std::move(Open);
}

QWebEngineView* TMyWebBrowser::createWindow(QWebEnginePage::WebWindowType) {
  return MayOpenWindow() ? NewWindow() : nullptr;
}

void TMyWebBrowser::contextMenuEvent(QContextMenuEvent* Event) {
  QMenu* menu = createStandardContextMenu();  // deletes itself when closed
  for (const auto action :
       {QWebEnginePage::SavePage, QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::DownloadImageToDisk,
        QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::OpenLinkInNewTab})
    menu->removeAction(OwnPage->action(action));
  if (!MayOpenWindow())
    for (const auto action : {QWebEnginePage::OpenLinkInNewWindow, QWebEnginePage::ViewSource})
      menu->removeAction(OwnPage->action(action));
  menu->popup(Event->globalPos());
}

}  // namespace qxlesson
