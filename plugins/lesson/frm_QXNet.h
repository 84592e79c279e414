// The community web frame: the maker's community site in a page of the main
// window with a small browser tool bar, logging the current user in on the
// site's login page; and the microblog frame built on it.
#pragma once

#include "plugins/lesson/un_WebHost.h"
#include "qx2base/frames/frm_QXBase.h"

#include <QByteArray>
#include <QUrl>

#include <functional>

class QAction;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;

namespace qxlesson {

// The web addresses and the tip salt, from the program's settings.
struct TWebSettings {
  QUrl CommunitySite;  // scheme, host and port of the community site
  QUrl MicroblogPage;
  QUrl TipService;  // scheme, host and port of the tip service
  QByteArray TipSalt;

  QUrl LoginPage() const { return CommunitySite.resolved(QUrl(QStringLiteral("/c2c/login.aspx"))); }
  QUrl MainPage() const { return CommunitySite.resolved(QUrl(QStringLiteral("/c2c/main.aspx"))); }
};

// What the frames need of the plug-in: the current user and the host log.
struct TWebFrameSite {
  std::function<QString()> UserID;
  std::function<QString()> Password;
  TLogSink Log;
};

// True when the password may be filled into the page at Loaded: the same
// scheme, host, port and path as the login page (ASCII letters in any
// case), over https or to the loopback address.
bool MayAutoLogin(const QUrl& Loaded, const QUrl& LoginPage);

// The script that fills the login form and presses its button, with the
// values as JSON strings so that no character of them changes the script.
// It answers how far it came: 0 no id field, 1 no password field, 2 no
// button, 3 submitted.
QString AutoLoginScript(const QString& UserID, const QString& Password);

class TfrmQXNet : public TfrmQXBase {
 public:
  TfrmQXNet(TWebSettings Settings, TWebFrameSite Site);

  int32_t Get_FrameID() override;
  QString Get_Caption() override;
  QString Get_Title() override;
  int32_t Get_ImageIndex() override;
  void DoAfterShow() override;

  virtual void GoHome();
  void OpenURL(const QUrl& Url);

  TMyWebBrowser* Browser() const { return Browser_; }
  QAction* AutoLoginOption() const { return AutoLogin; }
  QAction* PopupOption() const { return AllowPopups; }
  // Null without a tool bar.
  QLineEdit* AddressBox() const { return Address; }

  // The image of the community menu entry.
  static constexpr int32_t CommunityImageIndex = 26;

 protected:
  const TWebSettings Settings;
  const TWebFrameSite Site;

 private:
  void BuildToolBar();
  void OnLoadFinished(bool Ok);
  QWebEngineView* OnNewWindow();

  TMyWebBrowser* Browser_;
  QAction* AutoLogin;
  QAction* AllowPopups;
  QAction* ShowErrors;
  QAction* ShowAddress;
  QLineEdit* Address = nullptr;  // on the tool bar
  QProgressBar* Progress = nullptr;
  QUrl LastURL;
  QString PageTitle;
  bool ToolBarBuilt = false;
  bool Shown = false;
};

// The microblog frame: its home is the microblog page, and going home also
// asks the tip service for a tip page for the user.
class TTFrameWeibo final : public TfrmQXNet {
 public:
  TTFrameWeibo(TWebSettings Settings, TWebFrameSite Site);
  QString Get_Caption() override;
  void GoHome() override;

 private:
  QNetworkAccessManager* Network;
};

}  // namespace qxlesson
