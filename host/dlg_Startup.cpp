/*
 * Shows the start-up window and runs the quote pre-load behind it. The constructor lays out a
 * banner, a status line, and a progress bar and skip link that start hidden. PreloadQuoteData
 * fetches the upgrader, quote enumerator and index cache from the application context, runs the
 * upgrade, and limits both caches to one item. It then reads the dates and stock list and walks
 * every stock once with ReadQuote and, with an index cache, once more with Get_PackInfo. Events
 * are pumped between stocks so Escape, a double-click or the link can call RequestSkip. Stage
 * times land in preloadTimes_, which PreloadTimesText formats.
 */
#include "host/dlg_Startup.h"

#include "host/un_MessageBox.h"
#include "platform/com/qxcom.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include <cstdio>

namespace qxhost {

namespace {

const QString kStatusBase = QStringLiteral("青霄50正在启动，请稍候……");
constexpr int32_t kNoTradeDate = 99999999;

// Our banner, 334 x 64.
QPixmap makeBanner() {
  QPixmap banner(334, 64);
  QPainter painter(&banner);
  QLinearGradient sky(0, 0, 334, 64);
  sky.setColorAt(0, QColor(0x0B, 0x3D, 0x91));
  sky.setColorAt(1, QColor(0x4F, 0x9D, 0xDE));
  painter.fillRect(banner.rect(), sky);
  QFont font = painter.font();
  font.setPixelSize(30);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(banner.rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("青霄50"));
  return banner;
}

// The skip link: blue while the mouse is over it.
class TSkipLink : public QLabel {
 public:
  TSkipLink(const QString& text, QWidget* parent, TdlgStartup& owner) : QLabel(text, parent), owner_(owner) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void enterEvent(QEnterEvent*) override { setStyleSheet(QStringLiteral("color: blue;")); }
  void leaveEvent(QEvent*) override { setStyleSheet({}); }
  // A press with any button asks the dialog to skip the rest of the pre-load.
  void mousePressEvent(QMouseEvent*) override { owner_.RequestSkip(); }

 private:
  TdlgStartup& owner_;
};

// Asks the context for a service; the found flag is not read, and callers treat an empty result as
// the service being absent.
template <class T>
qxcom::ComPtr<T> lookUp(Iqx2AppContext* context, const GUID& iid) {
  qxcom::ComPtr<IUnknown> answer;
  VARIANT_BOOL found = VARIANT_FALSE;
  qxcom::check(context->QueryService(iid, answer.put(), &found));
  return answer.as<T>(iid);
}

// Seconds since the last call (or since the timer started), restarting it.
double lap(QElapsedTimer& timer) {
  const qint64 elapsed = timer.nsecsElapsed();
  timer.restart();
  return static_cast<double>(elapsed) / 1e9;
}

}  // namespace

// The text, with its UTF-8 Chinese labels, must fit 256 bytes; snprintf cuts anything longer.
std::string PreloadTimesText(const TPreloadTimes& times) {
  char text[256];
  std::snprintf(text, sizeof text, "启动预读，耗时：升级 %.3f 秒，缓存 %.3f 秒，行情 %.3f 秒，指标 %.3f 秒，股票数：%d",
                times.Upgrade, times.Caches, times.Quotes, times.Indicators, times.Stocks);
  return text;
}

// A fixed 339 × 121 white frameless window centred on the primary screen; the bar and skip link
// stay hidden until a pre-load has stocks to walk.
TdlgStartup::TdlgStartup() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("青霄50"));
  setFixedSize(339, 121);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  img1_ = new QLabel(this);
  img1_->setGeometry(1, 1, 333, 65);
  img1_->setPixmap(makeBanner());
  lbl1_ = new QLabel(kStatusBase, this);
  lbl1_->setGeometry(8, 80, 320, 14);
  lbl2_ = new TSkipLink(QStringLiteral("直接进入>>"), this, *this);
  lbl2_->setGeometry(260, 98, 64, 14);
  pb1_ = new QProgressBar(this);
  pb1_->setGeometry(8, 98, 233, 12);
  pb1_->setTextVisible(false);
  pb1_->setToolTip(QStringLiteral("正在准备启动，您可以点击“直接进入”跳过这个过程"));
  pb1_->hide();
  lbl2_->hide();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

std::u16string TdlgStartup::StatusBase() const { return kStatusBase.toStdU16String(); }

// repaint() draws at once, so the new status shows even while the caller blocks the event loop.
void TdlgStartup::SetStatus(const std::u16string& text) {
  lbl1_->setText(QString::fromStdU16String(text));
  Repaint();
}

void TdlgStartup::Repaint() { repaint(); }

void TdlgStartup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape)
    RequestSkip();
  else
    QWidget::keyPressEvent(event);
}

void TdlgStartup::mouseDoubleClickEvent(QMouseEvent*) { RequestSkip(); }

// Returns false only when the quote component is missing, after closing the window and warning; a
// skip, an empty stock list or a missing index cache still return true.
bool TdlgStartup::PreloadQuoteData(Iqx2AppContext* context) {
  preloadTimes_ = {};
  QElapsedTimer timer;
  timer.start();
  if (auto upgrader = lookUp<Iqx2DBUpgrader>(context, IID_Iqx2DBUpgrader)) upgrader->Upgrade(nullptr);
  preloadTimes_.Upgrade = lap(timer);
  auto quotes = lookUp<IQuoteEnum2>(context, IID_IQuoteEnum2);
  if (!quotes) {
    close();
    ShowWarning(QStringLiteral("找不到行情组件，请检查软件安装是否正确。"));
    return false;
  }
  quotes->Set_CacheCount(1);
  auto indexCache = lookUp<Iqx2IndexCache>(context, IID_Iqx2IndexCache);
  if (indexCache) indexCache->Set_ItemLimit(1);
  const int32_t dateCount = quotes->Get_TradeDateCount();
  const int32_t lastDate = dateCount >= 1 ? quotes->Get_TradeDateAt(dateCount - 1) : kNoTradeDate;
  VARIANT list;
  VariantInit(&list);
  qxcom::check(quotes->Get_StockIDList(&list));
  const std::vector<int32_t> stocks = (list.vt & VT_ARRAY) ? qxcom::intArray(list.parray) : std::vector<int32_t>{};
  VariantClear(&list);
  skipRequested_ = false;  // a skip asked for before this point does not count
  const int n = static_cast<int>(stocks.size());
  preloadTimes_.Stocks = n;
  preloadTimes_.Caches = lap(timer);
  if (n < 1) return true;
  // One step per stock per pass: with 3 stocks and an index cache the range is 0–6.
  pb1_->setRange(0, indexCache ? 2 * n : n);
  pb1_->setValue(0);
  pb1_->show();
  lbl2_->show();
  repaint();
  // One pass over the stocks, the bar going on from `position`; false when
  // the user skipped the rest.
  const auto pass = [&](int position, const auto& read) {
    for (int i = 0; i < n; ++i) {
      pb1_->setValue(position + i);
      // Events are handled before each stock so a click, double-click or Escape can reach
      // RequestSkip; the check comes before the read, so a skip stops short of the next stock.
      QCoreApplication::processEvents();
      if (skipRequested_) return false;
      read(stocks[static_cast<std::size_t>(i)]);
    }
    return true;
  };
  // The bar runs 1 to n here and n to 2n − 1 in the second pass; with n = 3: 1, 2, 3, then 3, 4,
  // 5.
  const bool quotesRead = pass(1, [&](int32_t stock) { quotes->ReadQuote(stock, lastDate, 0, 1); });
  preloadTimes_.Quotes = lap(timer);
  // On a skip or with no index cache, Indicators keeps the zero from the reset at the top.
  if (!quotesRead || !indexCache) return true;
  // The second pass starts where the first ended.
  pass(n, [&](int32_t stock) {
    int32_t length = 0;
    indexCache->Get_PackInfo(stock, lastDate, 1, 1, &length);
  });
  preloadTimes_.Indicators = lap(timer);
  return true;
}

}  // namespace qxhost
