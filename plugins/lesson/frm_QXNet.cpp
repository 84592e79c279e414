/*
 * Hosts the community site in a frame with a small browser tool bar, and logs the user in
 * automatically when its login page loads. GoHome opens either the login page or the main page.
 * Once a load finishes, OnLoadFinished checks the address against MayAutoLogin and then runs the
 * fill-in script from AutoLoginScript in a script world kept apart from the page's own scripts.
 * Pop-up windows, when allowed, open in the shared view dialog. The microblog subclass instead
 * starts on the microblog page and sends a tip request whose answer is shown in that same dialog.
 */
#include "plugins/lesson/frm_QXNet.h"

#include "plugins/lesson/dlg_ViewURL.h"
#include "plugins/lesson/un_TipRequest.h"

#include <QAction>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWebEngineScript>

namespace qxlesson {

namespace {

constexpr int32_t CommunityFrameID = 2;
constexpr qxui::TColor ProgressColor = 0x00C08000;

// A host name other than "localhost" gives a null QHostAddress, so only the literal name or a
// loopback IP address counts.
bool IsLoopback(const QUrl& Url) {
  const QHostAddress host(Url.host());
  return Url.host() == u"localhost" || (!host.isNull() && host.isLoopback());
}

// Community pages that may see window.external.
QStringList ExternalOrigins(const TWebSettings& Settings) {
  const QUrl site = Settings.CommunitySite;
  // Any other site, such as plain http to a remote host, gives an empty list.
  if (site.scheme() == u"https" || (site.scheme() == u"http" && IsLoopback(site))) return {OriginOf(site)};
  return {};
}

}  // namespace

bool MayAutoLogin(const QUrl& Loaded, const QUrl& LoginPage) {
  const bool secure = Loaded.scheme() == u"https" || (Loaded.scheme() == u"http" && IsLoopback(Loaded));
  return secure && Loaded.scheme().compare(LoginPage.scheme(), Qt::CaseInsensitive) == 0 &&
         Loaded.host().compare(LoginPage.host(), Qt::CaseInsensitive) == 0 &&
         Loaded.port(Loaded.scheme() == u"https" ? 443 : 80) ==
             LoginPage.port(LoginPage.scheme() == u"https" ? 443 : 80) &&
         Loaded.path().compare(LoginPage.path(), Qt::CaseInsensitive) == 0;
}

QString AutoLoginScript(const QString& UserID, const QString& Password) {
  // For example, the user "a'b" and the password "p" become ["a'b","p"], which is passed to the
  // function as v.
  const QString values = QString::fromUtf8(QJsonDocument(QJsonArray{UserID, Password}).toJson(QJsonDocument::Compact));
  return QStringLiteral(
             "(function(v){"
             "function named(n){return document.getElementsByName(n)[0]||document.getElementById(n);}"
             "var uid=named('tbxUid');if(!uid)return 0;uid.value=v[0];"
             "var pwd=named('tbxPwd');if(!pwd)return 1;pwd.value=v[1];"
             "var go=named('btnLogin');if(!go)return 2;go.click();return 3;})(%1)")
      .arg(values);
}

TfrmQXNet::TfrmQXNet(TWebSettings Settings, TWebFrameSite Site)
    : Settings(std::move(Settings)),
      Site(std::move(Site)),
      Browser_(new TMyWebBrowser(this, ExternalOrigins(this->Settings))),
      AutoLogin(new QAction(QStringLiteral("自动登录社区"), this)),
      AllowPopups(new QAction(QStringLiteral("允许弹出窗口"), this)),
      ShowErrors(new QAction(QStringLiteral("显示网页错误"), this)),
      ShowAddress(new QAction(QStringLiteral("显示地址栏"), this)) {
  FrameCaption = QStringLiteral("青霄社区");
  FrameImageIndex = CommunityImageIndex;
  // Auto-login, pop-ups and the address bar start checked; showing page errors starts unchecked.
  for (QAction* option : {AutoLogin, AllowPopups, ShowErrors, ShowAddress}) option->setCheckable(true);
  AutoLogin->setChecked(true);
  AllowPopups->setChecked(true);
  ShowAddress->setChecked(true);
  Browser_->Page()->SetLog(this->Site.Log);
  Browser_->SetNewWindows([this] { return AllowPopups->isChecked(); }, [this] { return OnNewWindow(); });
  FrameLayout()->addWidget(Browser_);
  connect(Browser_, &QWebEngineView::loadFinished, this, [this](bool Ok) { OnLoadFinished(Ok); });
  connect(Browser_, &QWebEngineView::titleChanged, this, [this](const QString& Title) {
    PageTitle = Title;
    DoUpdateSelf();
  });
}

int32_t TfrmQXNet::Get_FrameID() { return CommunityFrameID; }
QString TfrmQXNet::Get_Caption() { return FrameCaption; }
QString TfrmQXNet::Get_Title() { return QStringLiteral("青霄——") + PageTitle; }
int32_t TfrmQXNet::Get_ImageIndex() { return FrameImageIndex; }

void TfrmQXNet::BuildToolBar() {
  // The flag is set before the tool bar is created, so a failed creation is not retried on later
  // shows.
  ToolBarBuilt = true;
  if (!CreateFrameToolBar()) return;
  SetToolBarCaption(QStringLiteral("青霄社区"));
  qxui::ToolBar* bar = ToolBar();
  bar->addButton(QStringLiteral("后退"), QStringLiteral("后退"), 9, [this] { Browser_->back(); });
  bar->addButton(QStringLiteral("前进"), QStringLiteral("前进"), 12, [this] { Browser_->forward(); });
  bar->addButton(QStringLiteral("停止"), QStringLiteral("停止"), 22, [this] { Browser_->stop(); });
  bar->addButton(QStringLiteral("刷新"), QStringLiteral("刷新"), 23, [this] { Browser_->reload(); });
  bar->beginGroup();
  bar->addButton(QStringLiteral("返回社区首页"), QStringLiteral("返回社区首页"), 1, [this] { GoHome(); });
  bar->beginGroup();
  Progress = bar->addProgress({}, 80, ProgressColor, 100);
  Progress->setToolTip(QStringLiteral("进度"));
  connect(Browser_, &QWebEngineView::loadProgress, Progress, &QProgressBar::setValue);
  auto* options = new QMenu(this);
  options->addActions({AutoLogin, AllowPopups, ShowErrors, ShowAddress});
  bar->beginGroup();
  bar->addDropDownButton(QStringLiteral("选项"), QStringLiteral("选项"), -1, options, {}, qxui::ItemShows::Caption);
  Address = new QLineEdit(bar);
  Address->setReadOnly(true);
  Address->setMinimumWidth(320);
  Address->setText(Browser_->url().toString());
  connect(Browser_, &QWebEngineView::urlChanged, Address,
          [this](const QUrl& Url) { Address->setText(Url.toString()); });
  QAction* addressItem = bar->addWidget(Address);
  // Hiding the address option hides the tool bar item that holds the box, not the box itself.
  connect(ShowAddress, &QAction::toggled, addressItem, &QAction::setVisible);
}

void TfrmQXNet::DoAfterShow() {
  TfrmQXBase::DoAfterShow();
  if (!ToolBarBuilt) BuildToolBar();
  // The home page is loaded only on the first show; later shows keep whatever page is open.
  if (!Shown) {
    Shown = true;
    GoHome();
  }
  Browser_->setFocus();
}

void TfrmQXNet::GoHome() { Browser_->load(AutoLogin->isChecked() ? Settings.LoginPage() : Settings.MainPage()); }

void TfrmQXNet::OpenURL(const QUrl& Url) {
  LastURL = Url.isEmpty() ? Settings.MainPage() : Url;
  // The load is skipped when the current address text contains the wanted one, e.g.
  // .../main.aspx?x=1 already contains .../main.aspx.
  if (!Browser_->url().toString().contains(LastURL.toString())) Browser_->load(LastURL);
}

void TfrmQXNet::OnLoadFinished(bool Ok) {
  const QUrl loaded = Browser_->url();
  // The script runs only after a successful load, with the option on, and when the loaded address
  // text equals the login page's text ignoring case.
  if (!Ok || !AutoLogin->isChecked() || loaded.toString().compare(Settings.LoginPage().toString(), Qt::CaseInsensitive))
    return;
  if (!MayAutoLogin(loaded, Settings.LoginPage())) {
    if (Site.Log) Site.Log(QStringLiteral("自动登录只用于安全的登录地址：%1").arg(loaded.toString()));
    return;
  }
  if (Site.Log) Site.Log(QStringLiteral("开始自动登录"));
  // The start is logged even when the user or password provider is missing, in which case nothing
  // is filled in.
  if (!Site.UserID || !Site.Password) return;
  // Run apart from the page's own scripts, so they cannot see or wrap it.
  Browser_->page()->runJavaScript(AutoLoginScript(Site.UserID(), Site.Password()), QWebEngineScript::ApplicationWorld);
}

QWebEngineView* TfrmQXNet::OnNewWindow() {
  // The dialog is created if needed and shown, and its browser receives the new window's page.
  TdlgViewURL* dialog = GetViewURLDialog(true);
  dialog->show();
  return dialog->Browser();
}

TTFrameWeibo::TTFrameWeibo(TWebSettings Settings, TWebFrameSite Site)
    : TfrmQXNet(std::move(Settings), std::move(Site)), Network(new QNetworkAccessManager(this)) {
  resize(750, 350);
}

QString TTFrameWeibo::Get_Caption() { return QStringLiteral("青霄微博"); }

void TTFrameWeibo::GoHome() {
  Browser()->load(Settings.MicroblogPage);
  // The tip request needs a user provider, a tip service address and a non-empty user ID; without
  // them only the microblog page is loaded.
  if (!Site.UserID || Settings.TipService.isEmpty()) return;
  const QString user = Site.UserID();
  if (user.isEmpty()) return;
  // The log sink is copied into the callback, so logging does not go through the frame after the
  // request returns.
  const TLogSink log = Site.Log;
  SendTipRequest(
      *Network, TipRequestUrl(Settings.TipService, user, Settings.TipSalt),
      [](const QUrl& Tip) { ViewURL(GetViewURLDialog(true), Tip); },
      [log](const QString& Line) {
        if (log) log(Line);
      });
}

}  // namespace qxlesson
