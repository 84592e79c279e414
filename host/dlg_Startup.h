// The start-up window: a banner, the status line while plug-ins load, and the
// quote pre-load with its progress bar and skip link.
#pragma once

#include "host/un_PluginsManager.h"

#include <QWidget>

#include <string>

class QLabel;
class QProgressBar;

namespace qxhost {

// How long each step of the quote pre-load took, in seconds.
struct TPreloadTimes {
  double Upgrade = 0;     // the store's upgrade
  double Caches = 0;      // limiting the caches, the trade dates and the stock list
  double Quotes = 0;      // the pass over the quotes
  double Indicators = 0;  // the pass over the indicator cache
  int Stocks = 0;         // stocks in the list
};

// The log line of a pre-load.
std::string PreloadTimesText(const TPreloadTimes& times);

class TdlgStartup : public QWidget, public IStartupStatus {
 public:
  TdlgStartup();

  // IStartupStatus
  std::u16string StatusBase() const override;
  void SetStatus(const std::u16string& text) override;
  void Repaint() override;

  // Upgrades the store, limits both caches to one item and reads the last
  // trade date of every stock once (and indicator pack 1 of it when the
  // indicator cache is there); the user may skip the rest at any stock. False
  // when no quote module answers: the warning was shown and the program is to
  // end.
  bool PreloadQuoteData(Iqx2AppContext* context);

  void RequestSkip() { skipRequested_ = true; }
  bool SkipRequested() const { return skipRequested_; }
  const TPreloadTimes& PreloadTimes() const { return preloadTimes_; }
  QProgressBar* ProgressBar() const { return pb1_; }
  QLabel* SkipLink() const { return lbl2_; }
  QLabel* StatusLabel() const { return lbl1_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QLabel* img1_;
  QLabel* lbl1_;
  QLabel* lbl2_;
  QProgressBar* pb1_;
  bool skipRequested_ = false;
  TPreloadTimes preloadTimes_;
};

}  // namespace qxhost
