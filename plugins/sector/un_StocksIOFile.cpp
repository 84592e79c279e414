/*
 * Reads and writes board files and turns text into stock ids. A scanner splits text, or GBK bytes,
 * into runs of units from '0' to 'z' and offers each run to a collector. The collector looks the
 * code up in the stock table, keeps each found row once in first-seen order, and converts rows to
 * ids at the end. Export writes one line per known stock through a format's LineOf. Import calls
 * the format's ReadFile and wraps the ids in an array object. The filter helpers build dialog
 * filters from the manager's handlers and map a chosen filter entry back to a handler.
 */
#include "plugins/sector/un_StocksIOFile.h"

#include "platform/ui/dialogs.h"
#include "plugins/sector/un_StocksImpl.h"
#include "qxPublic/un_qx2PluginMain.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Files reach the scanner in blocks of this size; a run or a GBK character split across two blocks
// is still read whole, because the scanner keeps its state between FeedGbk calls.
constexpr qint64 kBlockSize = 65536;
// No stock code is longer; a longer run is never looked up.
constexpr size_t kLongestCode = 64;

// The range also holds the ASCII signs between the digits and the letters, such as ':', '@' and
// '_', so "A_1" is a single run.
bool IsRunUnit(char16_t Unit) { return Unit >= u'0' && Unit <= u'z'; }

std::u16string TextOf(const qxcom::WideString& Text) { return Text.toUtf16(); }

std::u16string UpperAscii(std::u16string Text) {
  for (auto& unit : Text)
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  return Text;
}

// The rows of the codes that follow a prefix on each line that has one.
TIntArray CodesAfterPrefixes(IStkIDs& StockTable, const std::vector<std::u16string>& Lines,
                             std::initializer_list<std::u16string_view> Prefixes) {
  TStockCodeCollector collector(StockTable);
  for (const auto& line : Lines) {
    for (const auto prefix : Prefixes) {
      if (line.starts_with(prefix)) {
        // At most six units after the prefix are offered, and a shorter rest is offered as it is;
        // starts_with has already ensured the line is at least as long as the prefix.
        collector.Offer(std::u16string_view(line).substr(prefix.size(), 6));
        // The first matching prefix wins, so each line offers at most one code.
        break;
      }
    }
  }
  return collector.StockIDs();
}

}  // namespace

void ShowBoardInformation(QWidget* Parent, const QString& Text) {
  qxui::messageBox(Parent, Text, qxui::applicationTitle(), qxui::MB_OK | qxui::MB_ICONINFORMATION);
}

qxcom::ComPtr<IStkIDs> PluginStockTable() {
  return PluginMain ? PluginMain->QueryService<IStkIDs>(IID_IStkIDs) : qxcom::ComPtr<IStkIDs>();
}

// ---- code scanner ----

void TStockCodeCollector::Offer(std::u16string_view Code) {
  qxcom::WideString code{Code};
  int32_t row = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  qxcom::check(StockTable.IndexOfCode(code.get(), &row, &found));
  // Unknown codes are dropped, and Seen makes a code found again keep its first position.
  if (found && Seen.insert(row).second) Rows.push_back(row);
}

TIntArray TStockCodeCollector::StockIDs() const {
  TIntArray ids;
  ids.reserve(Rows.size());
  for (const auto row : Rows) {
    int32_t id = 0;
    qxcom::check(StockTable.Get_StockID(row, &id));
    ids.push_back(id);
  }
  return ids;
}

void TCodeRunScanner::Take(char16_t Unit) {
  if (!IsRunUnit(Unit)) {
    EndRun();
    return;
  }
  // A run that reaches the limit stops growing and is flagged, so EndRun drops it whole instead of
  // offering a cut-off prefix.
  if (Run.size() < kLongestCode)
    Run.push_back(Unit);
  else
    Overlong = true;
}

void TCodeRunScanner::EndRun() {
  // Single units are never offered; e.g. "600000 x" offers only "600000".
  if (Run.size() >= 2 && !Overlong) Collector.Offer(Run);
  Run.clear();
  Overlong = false;
}

// GBK (and GB18030) characters: a lead byte 0x81..0xFE and one trail byte,
// or lead, digit, lead, digit for the four-byte form. Their bytes end a run
// and are never run bytes themselves.
void TCodeRunScanner::FeedGbk(std::span<const char> Bytes) {
  for (const char byte : Bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (AfterLead) {
      AfterLead = false;
      // The byte after a lead decides the form: a digit means the four-byte form, with two more
      // bytes to skip; any other byte was the only trail byte. Either way it is never read as
      // text, even when it is ASCII.
      if (value >= 0x30 && value <= 0x39) TrailBytes = 2;  // four-byte form
      continue;
    }
    if (TrailBytes > 0) {
      --TrailBytes;
      continue;
    }
    if (value >= 0x81 && value <= 0xFE) {
      EndRun();
      AfterLead = true;
      continue;
    }
    // Bytes 0x80 and 0xFF are neither ASCII nor lead bytes; they become a space, which ends the
    // run.
    Take(value < 0x80 ? static_cast<char16_t>(value) : u' ');
  }
}

void TCodeRunScanner::FeedText(std::u16string_view Text) {
  for (const auto unit : Text) Take(unit);
}

int32_t ParseStockCodes(IStkIDs* StockTable, std::u16string_view Text, TIntArray* List) {
  // Without a table nothing is parsed, List is left untouched and 0 is returned.
  if (!StockTable) return 0;
  TStockCodeCollector collector(*StockTable);
  TCodeRunScanner scanner(collector);
  scanner.FeedText(Text);
  scanner.Finish();
  TIntArray ids = collector.StockIDs();
  const auto count = static_cast<int32_t>(ids.size());
  if (List) *List = std::move(ids);
  return count;
}

// ---- handlers ----

HRESULT TStocksIOFile::Export(Iqx2StockIDArray* Stocks, int32_t* Count) {
  return safeCall([&] {
    *Count = 0;
    const auto table = GetStockTable();
    if (!table || FileName.isEmpty()) return;
    std::vector<std::u16string> lines;
    for (const auto id : StockIDsOf(Stocks)) {
      int32_t row = -1;
      VARIANT_BOOL found = VARIANT_FALSE;
      qxcom::check(table->IndexOfID(id, &row, &found));
      // Ids the table does not know are skipped, and LineOf can drop a stock as well, so Count can
      // be lower than the array's size.
      if (!found) continue;
      TStockLine stock{};
      qxcom::WideString code, name;
      qxcom::check(table->Get_StockCode(row, code.put()));
      qxcom::check(table->Get_StockName(row, name.put()));
      qxcom::check(table->Get_Market(row, &stock.Market));
      stock.Code = TextOf(code);
      stock.Name = TextOf(name);
      if (auto line = LineOf(stock)) lines.push_back(std::move(*line));
    }
    if (const auto error = WriteLines(lines)) {
      ShowBoardInformation(nullptr, QStringLiteral("保存文件“%1”失败，错误信息；%2").arg(FileName, *error));
      return;
    }
    *Count = static_cast<int32_t>(lines.size());
  });
}

std::optional<QString> TStocksIOFile::WriteLines(const std::vector<std::u16string>& Lines) const {
  std::string bytes;
  // Each line is encoded as GBK and ends in CR LF; all the bytes are built before the file is
  // opened.
  for (const auto& line : Lines) bytes += qxcom::utf16ToGbk(line) + "\r\n";
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
  // leaves an existing file unchanged.
  QSaveFile file(FileName);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
      !file.commit())
    return file.errorString();
  return std::nullopt;
}

HRESULT TStocksIOFile::Import(Iqx2StockIDArray** Result) {
  return safeCall([&] {
    *Result = nullptr;
    const auto table = GetStockTable();
    // Result stays null when there is no table, no file name or no id, which is the interface's
    // answer for nothing found.
    if (!table || FileName.isEmpty()) return;
    TIntArray ids = ReadFile(*table);
    if (ids.empty()) return;
    qxcom::ComPtr<Iqx2StockIDArray> answer(new Tqx2StocksImpl(std::move(ids)));
    *Result = answer.detach();
  });
}

TIntArray TStocksIOFile::ScanFile(IStkIDs& StockTable) const {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    // An open error is shown here and gives no ids, whereas ReadLines throws an OleError instead.
    ShowBoardInformation(nullptr, QStringLiteral("读取文件“%1”失败，错误信息；%2").arg(FileName, file.errorString()));
    return {};
  }
  TStockCodeCollector collector(StockTable);
  TCodeRunScanner scanner(collector);
  QByteArray block;
  while (!(block = file.read(kBlockSize)).isEmpty())
    scanner.FeedGbk(std::span<const char>(block.constData(), static_cast<size_t>(block.size())));
  scanner.Finish();
  return collector.StockIDs();
}

std::vector<std::u16string> TStocksIOFile::ReadLines() const {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw qxcom::OleError(
        E_FAIL, QStringLiteral("读取文件“%1”失败，错误信息；%2").arg(FileName, file.errorString()).toStdU16String());
  const QByteArray bytes = file.readAll();
  const std::u16string text = qxcom::gbkToUtf16(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  std::vector<std::u16string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(u"\r\n", start);
    lines.push_back(text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
    if (end == std::u16string::npos) break;
    // A break is CR LF, a lone CR or a lone LF; e.g. "a\r\n\r\nb\n" gives "a", "" and "b". Empty
    // lines between breaks are kept, but a final break adds no empty last line.
    start = end + (text.compare(end, 2, u"\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

HRESULT TStocksIOFile::Get_Extension(BSTR* Result) {
  return safeCall([&] { *Result = qxcom::WideString(GetExtension()).detach(); });
}

HRESULT TStocksIOFile::Get_Description(BSTR* Result) {
  return safeCall([&] { *Result = qxcom::WideString(GetDescription()).detach(); });
}

HRESULT TStocksIOFile::Get_FileName(BSTR* Result) {
  return safeCall([&] { *Result = qxcom::WideString(FileName.toStdU16String()).detach(); });
}

HRESULT TStocksIOFile::Set_FileName(BSTR Value) {
  // A null BSTR gives an empty name, and the length comes from SysStringLen rather than from the
  // first zero unit.
  return safeCall(
      [&] { FileName = QString::fromStdU16String(std::u16string(Value ? Value : u"", SysStringLen(Value))); });
}

std::optional<std::u16string> TStocksIOFileText::LineOf(const TStockLine& Stock) const {
  return Stock.Code + u"\t" + Stock.Name;
}

std::optional<std::u16string> TStocksIOFileJSY::LineOf(const TStockLine& Stock) const {
  // Only markets 0 and 1 get a line; e.g. code 600000 in market 0 becomes "SHHQ600000", a tab and
  // the name.
  if (Stock.Market != 0 && Stock.Market != 1) return std::nullopt;
  return (Stock.Market == 0 ? u"SHHQ" : u"SZHQ") + Stock.Code + u"\t" + Stock.Name;
}

TIntArray TStocksIOFileJSY::ReadFile(IStkIDs& StockTable) const {
  auto lines = ReadLines();
  // Lines are upper-cased first, so lower-case prefixes match as well, and the codes are looked up
  // in upper case.
  for (auto& line : lines) line = UpperAscii(std::move(line));
  return CodesAfterPrefixes(StockTable, lines, {u"SHHQ", u"SZHQ"});
}

std::optional<std::u16string> TStocksIOFileTDX::LineOf(const TStockLine& Stock) const {
  if (Stock.Market != 0 && Stock.Market != 1) return std::nullopt;
  // Market 0 is written with "1" and market 1 with "0"; ReadFile accepts either prefix.
  return (Stock.Market == 0 ? u"1" : u"0") + Stock.Code + u"\t" + Stock.Name;
}

TIntArray TStocksIOFileTDX::ReadFile(IStkIDs& StockTable) const {
  return CodesAfterPrefixes(StockTable, ReadLines(), {u"1", u"0"});
}

// ---- manager ----

HRESULT TStocksIOFileManager::Get_Count(int32_t* Result) {
  return safeCall([&] { *Result = static_cast<int32_t>(Handlers.size()); });
}

HRESULT TStocksIOFileManager::Get_Items(int32_t Index, Iqx2StocksIOFile** Result) {
  return safeCall([&] {
    *Result = Index >= 0 && static_cast<size_t>(Index) < Handlers.size()
                  ? qxcom::ComPtr<Iqx2StocksIOFile>(Handlers[static_cast<size_t>(Index)]).detach()
                  : nullptr;
  });
}

HRESULT TStocksIOFileManager::Add(Iqx2StocksIOFile* Handler, intptr_t* /*Cookie*/) {
  // The same handler added twice gets two entries, and Remove takes out only the first one.
  return safeCall([&] { Handlers.emplace_back(Handler); });
}

HRESULT TStocksIOFileManager::Remove(intptr_t Cookie) {
  return safeCall([&] {
    const auto found = std::find_if(Handlers.begin(), Handlers.end(), [&](const auto& handler) {
      return reinterpret_cast<intptr_t>(handler.get()) == Cookie;
    });
    if (found != Handlers.end()) Handlers.erase(found);
  });
}

// ---- file-dialog filters ----

TStocksIOHandlers HandlersOf(Iqx2StocksIOManager* Manager) {
  TStocksIOHandlers handlers;
  if (!Manager) return handlers;
  int32_t count = 0;
  qxcom::check(Manager->Get_Count(&count));
  for (int32_t i = 0; i < count; ++i) {
    qxcom::ComPtr<Iqx2StocksIOFile> handler;
    qxcom::check(Manager->Get_Items(i, handler.put()));
    // Null items are skipped, so a position in the result can differ from the manager's index.
    if (handler) handlers.push_back(handler);
  }
  return handlers;
}

QString ExtensionOf(Iqx2StocksIOFile& Handler) {
  qxcom::WideString text;
  qxcom::check(Handler.Get_Extension(text.put()));
  return QString::fromStdU16String(text.toUtf16());
}

QString DescriptionOf(Iqx2StocksIOFile& Handler) {
  qxcom::WideString text;
  qxcom::check(Handler.Get_Description(text.put()));
  return QString::fromStdU16String(text.toUtf16());
}

QString ExportFilter(const TStocksIOHandlers& Handlers) {
  QStringList entries;
  for (const auto& handler : Handlers)
    entries << QStringLiteral("%1(*.%2)|*.%2").arg(DescriptionOf(*handler), ExtensionOf(*handler));
  return entries.join(u'|');
}

QString ImportFilter(const TStocksIOHandlers& Handlers) {
  QString patterns;
  for (const auto& handler : Handlers) {
    const QString pattern = QStringLiteral("*.") + ExtensionOf(*handler);
    // Repeated extensions are listed once; e.g. handlers txt, jsy and txt give "*.txt;*.jsy".
    if (patterns.contains(pattern)) continue;
    if (!patterns.isEmpty()) patterns += u';';
    patterns += pattern;
  }
  // The combined entry comes first, so filter entry 1 means any supported type and entry n + 1
  // means handler n; ImportHandlerFor depends on this layout.
  return QStringLiteral("所有支持类型(%1)|%1|").arg(patterns) + ExportFilter(Handlers);
}

QString DefaultExtension(const TStocksIOHandlers& Handlers) {
  return Handlers.empty() ? QString() : QStringLiteral(".") + ExtensionOf(*Handlers.front());
}

qxcom::ComPtr<Iqx2StocksIOFile> ImportHandlerFor(const TStocksIOHandlers& Handlers, const QString& FileName,
                                                 int FilterIndex) {
  if (Handlers.empty()) return {};
  if (FilterIndex > 1) {
    // e.g. FilterIndex 3 picks Handlers[1]; an index past the last handler gives null.
    const auto position = static_cast<size_t>(FilterIndex - 2);
    return position < Handlers.size() ? Handlers[position] : qxcom::ComPtr<Iqx2StocksIOFile>();
  }
  const QString suffix = QFileInfo(FileName).suffix();
  // For entry 1 or below, the handler is chosen by the file's suffix, ignoring case. A name
  // without a suffix uses the first handler's extension, and an unmatched suffix also falls back
  // to the first handler.
  const QString extension = suffix.isEmpty() ? DefaultExtension(Handlers) : QStringLiteral(".") + suffix;
  for (const auto& handler : Handlers)
    if (extension.compare(QStringLiteral(".") + ExtensionOf(*handler), Qt::CaseInsensitive) == 0) return handler;
  return Handlers.front();
}
