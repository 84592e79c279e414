// The banner at the top of the login dialog and the about box.
#pragma once

#include <QLabel>

class TfrmQXHeader final : public QLabel {
 public:
  static constexpr int BannerWidth = 320, BannerHeight = 63;
  explicit TfrmQXHeader(QWidget* Parent);
};
