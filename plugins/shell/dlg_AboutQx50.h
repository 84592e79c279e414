// The about box: the banner, the version text and the maker's web address
// (the application value "CompanyURL"), which opens in the browser on a click.
#pragma once

#include <QDialog>

class QLabel;

class TdlgAbout final : public QDialog {
 public:
  explicit TdlgAbout(QWidget* Parent);

  QLabel* VersionLabel() const { return lblQingxiaoVersion; }
  QLabel* CompanyLabel() const { return lblCompanyURL; }
  QLabel* HostLabel() const { return lblHostURL; }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QLabel* lblQingxiaoVersion;
  QLabel* lblCompanyURL;
  QLabel* lblHostURL;
  QLabel* lblHostname;
};

// Opens a web address with the desktop: only http and https addresses.
bool OpenWebAddress(const QString& Text);
