// The stay-on-top web dialog: one free-standing window of the process that
// shows tip pages and the pop-ups of community pages. Closing it frees it.
#pragma once

#include <QUrl>
#include <QWidget>

namespace qxlesson {

class TcmWebBrowser;

class TdlgViewURL final : public QWidget {
 public:
  TcmWebBrowser* Browser() const { return Browser_; }

 private:
  friend TdlgViewURL* GetViewURLDialog(bool Create, QWidget* Owner);
  explicit TdlgViewURL(QWidget* Owner);

  TcmWebBrowser* Browser_;
};

// The dialog; made (centred, not yet shown) when there is none and Create.
TdlgViewURL* GetViewURLDialog(bool Create, QWidget* Owner = nullptr);
// Shows the dialog on the address.
void ViewURL(TdlgViewURL* Dialog, const QUrl& Url);

}  // namespace qxlesson
