/*
 * Builds the test window over the calc site's services and runs its actions. The constructor lists
 * the site's stocks in the stock box in the order of Iqx2StkIDs. ChosenStock relies on that order
 * to map a picked row back to a stock ID. ReadValues and WalkQuotes time one service call or a
 * loop of them and write the result line. They run inside Reported, so a std::exception becomes a
 * warning box. ShowCalculator opens the calculation dialog modally without starting it.
 */
#include "plugins/shell/dlg_Test.h"

#include "platform/ui/dialogs.h"
#include "plugins/shell/dlg_IndexCalculator.h"

#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

namespace {

// Asks the site for a service by interface ID and wraps the answer. Each caller tests the result
// for empty before using it.
template <class Interface>
qxcom::ComPtr<Interface> Optional(IIndexCalcSite& Site, const GUID& Iid) {
  const auto answer = Site.QueryService(Iid);
  return qxcom::ComPtr<Interface>(static_cast<Interface*>(answer.get()));
}

QString TextOf(const qxcom::WideString& Text) { return QString::fromStdU16String(Text.toUtf16()); }

// No exception may leave a button's handler: it is shown instead.
template <class F>
void Reported(TdlgTest& Window, F&& Body) {
  // Only std::exception is caught, and its UTF-8 what() text becomes the warning.
  try {
    Body();
  } catch (const std::exception& e) {
    Window.ShowMessage(QString::fromUtf8(e.what()), qxui::MB_OK | qxui::MB_ICONWARNING);
  }
}

}  // namespace

TdlgTest::TdlgTest(IIndexCalcSite& Site, QWidget* Parent)
    : QDialog(Parent),
      StockBox(new QComboBox(this)),
      PackBox(new QComboBox(this)),
      ResultLine(new QLabel(this)),
      Progress(new QProgressBar(this)),
      ReadButton(new QPushButton(u"读取指标"_qs, this)),
      WalkButton(new QPushButton(u"遍历行情数据"_qs, this)),
      CalculateButton(new QPushButton(u"指标计算"_qs, this)),
      SecondCalculateButton(new QPushButton(u"指标计算"_qs, this)),
      Site(Site) {
  setWindowTitle(u"测试窗口"_qs);
  ShowMessage = [this](const QString& Text, unsigned Flags) {
    qxui::messageBox(qxui::boxOwner(this), Text, windowTitle(), Flags);
  };
  StockBox->setEditable(true);
  PackBox->setEditable(true);
  Stocks = Optional<Iqx2StkIDs>(Site, IID_Iqx2StkIDs);
  int32_t count = 0;
  // Without the stock service the box stays empty, and ChosenStock answers false.
  if (Stocks) qxcom::check(Stocks->Get_Count(&count));
  QStringList entries;
  for (int32_t i = 0; i < count; ++i) {
    qxcom::WideString code, name;
    qxcom::check(Stocks->Get_StockCode(i, code.put()));
    qxcom::check(Stocks->Get_StockName(i, name.put()));
    // Entries are added in the service's own order, so row i of the box is stock index i.
    entries << TextOf(code) + u' ' + TextOf(name);
  }
  StockBox->addItems(entries);
  PackBox->addItems({kCommonPackName.Utf8, kMagicPackName.Utf8, kSectorCommonPackName.Utf8, kIndexCommonPackName.Utf8});

  auto* boxes = new QGridLayout;
  boxes->addWidget(StockBox, 0, 0);
  boxes->addWidget(ReadButton, 0, 1);
  boxes->addWidget(PackBox, 1, 0);
  boxes->addWidget(WalkButton, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CalculateButton);
  buttons->addWidget(SecondCalculateButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(boxes);
  layout->addWidget(ResultLine);
  layout->addWidget(Progress);
  layout->addLayout(buttons);
  setMinimumWidth(380);

  connect(ReadButton, &QPushButton::clicked, this, [this] { Reported(*this, [this] { ReadValues(); }); });
  connect(WalkButton, &QPushButton::clicked, this, [this] { Reported(*this, [this] { WalkQuotes(); }); });
  // Unlike the other two buttons, this one is not wrapped in Reported.
  connect(CalculateButton, &QPushButton::clicked, this, [this] { ShowCalculator(); });
}

bool TdlgTest::ChosenStock(int32_t& StockID) {
  if (!Stocks) return false;
  const int index = StockBox->currentIndex();
  // An untouched pick: the edit text still equals the chosen row's text, so the row index is the
  // stock index.
  if (index >= 0 && StockBox->currentText() == StockBox->itemText(index)) {
    qxcom::check(Stocks->Get_StockID(index, &StockID));
    return true;
  }
  int32_t found = -1;
  VARIANT_BOOL known = VARIANT_FALSE;
  // Otherwise the whole typed text is looked up as a stock code, for example when only a code is
  // typed. An unknown code gives false.
  const qxcom::WideString code(StockBox->currentText().toStdU16String());
  qxcom::check(Stocks->IndexOfCode(code.get(), &found, &known));
  if (!known) return false;
  qxcom::check(Stocks->Get_StockID(found, &StockID));
  return true;
}

void TdlgTest::ReadValues() {
  int32_t stockID = 0;
  if (!ChosenStock(stockID)) {
    ShowMessage(u"找不到股票："_qs + StockBox->currentText(), qxui::MB_OK | qxui::MB_ICONWARNING);
    return;
  }
  if (PackBox->currentText().isEmpty()) {
    ShowMessage(u"输入指标名称"_qs, qxui::MB_OK | qxui::MB_ICONWARNING);
    return;
  }
  const auto cache = Optional<Iqx2IndexCache>(Site, IID_Iqx2IndexCache);
  // Without the cache service the button does nothing.
  if (!cache) return;
  const qxcom::WideString pack(PackBox->currentText().toStdU16String());
  int32_t count = 0;
  const int32_t* dates = nullptr;
  const void* const* values = nullptr;
  // Only the GetValueArray call is timed. The line shows the record count and seconds, for example
  // "120 条，0.003000 秒".
  const auto start = std::chrono::steady_clock::now();
  qxcom::check(cache->GetValueArray(stockID, pack.get(), &count, &dates, &values));
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  ResultLine->setText(QString::asprintf("%d 条，%f 秒", count, seconds.count()));
}

void TdlgTest::WalkQuotes() {
  QElapsedTimer clock;
  clock.start();
  const auto quotes = Optional<IQuoteEnum2>(Site, IID_IQuoteEnum2);
  if (!quotes) QXCompError(IID_IQuoteEnum2);
  VARIANT list{};
  qxcom::check(quotes->Get_StockIDList(&list));
  // The IDs count only when the variant holds an array. Otherwise the walk has no stocks and the
  // bar's range is 0 to 0.
  const std::vector<int32_t> ids = (list.vt & VT_ARRAY) ? qxcom::intArray(list.parray) : std::vector<int32_t>{};
  // The variant is cleared once its IDs have been copied into the vector.
  VariantClear(&list);
  Progress->setRange(0, static_cast<int>(ids.size()));
  Progress->setValue(0);
  for (const int32_t id : ids) {
    // Each stock is refreshed and prepared in turn, and the bar steps once per stock.
    quotes->Refresh();
    qxcom::check(quotes->PrepareByID(id));
    Progress->setValue(Progress->value() + 1);
  }
  // Milliseconds become seconds: 2500 ms shows "2.5 秒".
  ResultLine->setText(QString::number(clock.elapsed() / 1000.0) + QStringLiteral(" 秒"));
}

void TdlgTest::ShowCalculator() {
  TdlgIndexCalculator calculator(Site, qxui::boxOwner(this));
  // With AutoStart off, the user starts the run. PrepareCalculator sees the dialog before it shows
  // and may change this.
  calculator.AutoStart = false;
  if (PrepareCalculator) PrepareCalculator(calculator);
  qxui::execBox(calculator);
}
