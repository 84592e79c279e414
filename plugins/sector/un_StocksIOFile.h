// Board files: lists of stocks as text in three formats (plain text, lines
// with a market prefix "SHHQ"/"SZHQ", and EBK lines with "1"/"0"), each a
// handler behind Iqx2StocksIOFile; the manager that keeps the registered
// handlers in order; the code scanner that turns any text into stock ids;
// and the file-dialog filters built from the handlers.
//
// Files are GBK text without a byte-order mark, every line ended by CR LF.
// A file is written to a temporary name and renamed into place, so a failed
// export leaves the old file as it was. Stocks are found through the
// services plug-in's stock table (IStkIDs); a file holds codes and names.
#pragma once

#include "plugins/sector/qxhost2StocksIO_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"
#include "qx2base/routines/un_qxPublic.h"

#include <QString>

class QWidget;

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The stock table of the services plug-in, asked through the host (not
// kept); null when it does not answer.
qxcom::ComPtr<IStkIDs> PluginStockTable();

// The board windows' information box (OK button, the application's name
// as its title).
void ShowBoardInformation(QWidget* Parent, const QString& Text);

// Collects the rows of the codes offered, each row once, in the order of
// first appearance.
class TStockCodeCollector {
 public:
  explicit TStockCodeCollector(IStkIDs& StockTable) : StockTable(StockTable) {}
  void Offer(std::u16string_view Code);
  bool Empty() const { return Rows.empty(); }
  // The collected rows' stock ids, in order.
  TIntArray StockIDs() const;

 private:
  IStkIDs& StockTable;
  std::vector<int32_t> Rows;
  std::unordered_set<int32_t> Seen;
};

// Finds the runs of characters "0" to "z" in text and offers every run of 2
// or more to a collector. Text comes as GBK bytes in blocks of any size (a
// run and a two- or four-byte character may go on in the next block; the
// bytes of a character never count as run bytes) or as UTF-16.
class TCodeRunScanner {
 public:
  explicit TCodeRunScanner(TStockCodeCollector& Collector) : Collector(Collector) {}
  void FeedGbk(std::span<const char> Bytes);
  void FeedText(std::u16string_view Text);
  // Offers the run that is still open.
  void Finish() { EndRun(); }

 private:
  void Take(char16_t Unit);
  void EndRun();

  TStockCodeCollector& Collector;
  std::u16string Run;
  bool Overlong = false;   // the run is longer than any code
  int TrailBytes = 0;      // bytes still to skip of the character begun
  bool AfterLead = false;  // the byte before was a lead byte
};

// The stock ids of the codes in text (pasted text), each once, in order.
// With a list, the list is cleared and receives them. 0 without a table.
int32_t ParseStockCodes(IStkIDs* StockTable, std::u16string_view Text, TIntArray* List);

// The abstract handler: one operation table for Iqx2StocksIO and
// Iqx2StocksIOFile. Export writes one line per stock the table knows (in
// the order given, repeats kept) and LineOf decides the line; Import reads
// through ReadFile. Both do nothing without a stock table or a file name.
class TStocksIOFile : public TDispatchedObject<TStocksIOFile, Iqx2StocksIOFile> {
 public:
  static constexpr qxcom::InterfaceEntry<TStocksIOFile> interfaceTable[] = {
      qxcom::interfaceEntry<TStocksIOFile, Iqx2StocksIOFile>(IID_Iqx2StocksIOFile),
      qxcom::interfaceEntry<TStocksIOFile, Iqx2StocksIOFile>(IID_Iqx2StocksIO)};

  HRESULT Export(Iqx2StockIDArray* Stocks, int32_t* Count) override;
  HRESULT Import(Iqx2StockIDArray** Result) override;
  HRESULT Get_Extension(BSTR* Result) override;
  HRESULT Get_Description(BSTR* Result) override;
  HRESULT Get_FileName(BSTR* Result) override;
  HRESULT Set_FileName(BSTR Value) override;

  QString FileName;

 protected:
  struct TStockLine {
    std::u16string Code;
    std::u16string Name;
    int32_t Market;
  };

  virtual std::u16string GetExtension() const = 0;
  virtual std::u16string GetDescription() const = 0;
  // The line written for a stock; none for a stock the format leaves out.
  virtual std::optional<std::u16string> LineOf(const TStockLine& Stock) const = 0;
  // The ids found in the file; an empty list when none was found.
  virtual TIntArray ReadFile(IStkIDs& StockTable) const = 0;
  virtual qxcom::ComPtr<IStkIDs> GetStockTable() const { return PluginStockTable(); }

  // The plain-text reader: the scanner over the file's bytes, 65536 at a
  // time. A file that cannot be opened is told to the user; nothing found.
  TIntArray ScanFile(IStkIDs& StockTable) const;
  // The file's lines as text (GBK decoded; a line ends at CR, LF or CR LF).
  // Throws OleError with the open's message when the file cannot be read.
  std::vector<std::u16string> ReadLines() const;

 private:
  // Writes the lines with CR LF each; the error message on failure.
  std::optional<QString> WriteLines(const std::vector<std::u16string>& Lines) const;
};

// Plain text: "code<TAB>name", any market; reading scans every code.
class TStocksIOFileText : public TStocksIOFile {
 protected:
  std::u16string GetExtension() const override { return u"txt"; }
  std::u16string GetDescription() const override { return u"文本文件"; }
  std::optional<std::u16string> LineOf(const TStockLine& Stock) const override;
  TIntArray ReadFile(IStkIDs& StockTable) const override { return ScanFile(StockTable); }
};

// "SHHQ"/"SZHQ" + code + TAB + name, Shanghai and Shenzhen only.
class TStocksIOFileJSY final : public TStocksIOFile {
 protected:
  std::u16string GetExtension() const override { return u"txt"; }
  std::u16string GetDescription() const override { return u"及时雨板块文件"; }
  std::optional<std::u16string> LineOf(const TStockLine& Stock) const override;
  TIntArray ReadFile(IStkIDs& StockTable) const override;
};

// "1"/"0" + code + TAB + name, Shanghai and Shenzhen only.
class TStocksIOFileTDX final : public TStocksIOFile {
 protected:
  std::u16string GetExtension() const override { return u"EBK"; }
  std::u16string GetDescription() const override { return u"通达信板块文件"; }
  std::optional<std::u16string> LineOf(const TStockLine& Stock) const override;
  TIntArray ReadFile(IStkIDs& StockTable) const override;
};

// The registered handlers in registration order.
class TStocksIOFileManager final : public TDispatchedObject<TStocksIOFileManager, Iqx2StocksIOManager> {
 public:
  static constexpr qxcom::InterfaceEntry<TStocksIOFileManager> interfaceTable[] = {
      qxcom::interfaceEntry<TStocksIOFileManager, Iqx2StocksIOManager>(IID_Iqx2StocksIOManager)};

  HRESULT Get_Count(int32_t* Result) override;
  HRESULT Get_Items(int32_t Index, Iqx2StocksIOFile** Result) override;
  HRESULT Add(Iqx2StocksIOFile* Handler, intptr_t* Cookie) override;
  HRESULT Remove(intptr_t Cookie) override;

 private:
  std::vector<qxcom::ComPtr<Iqx2StocksIOFile>> Handlers;
};

using TStocksIOHandlers = std::vector<qxcom::ComPtr<Iqx2StocksIOFile>>;

// The handlers of a manager in order; empty for null.
TStocksIOHandlers HandlersOf(Iqx2StocksIOManager* Manager);
QString ExtensionOf(Iqx2StocksIOFile& Handler);
QString DescriptionOf(Iqx2StocksIOFile& Handler);

// File-dialog filters in the views' form ("描述(*.ext)|*.ext|..."): the
// export filter has one entry per handler; the import filter starts with
// "所有支持类型(...)" over every extension once.
QString ExportFilter(const TStocksIOHandlers& Handlers);
QString ImportFilter(const TStocksIOHandlers& Handlers);
// "." and the first handler's extension; empty without handlers.
QString DefaultExtension(const TStocksIOHandlers& Handlers);
// The handler for a file chosen in the import dialog: with the all-types
// entry (FilterIndex 1) the first whose extension matches the file's (the
// default extension for a name without one), else the first handler; with
// entry k > 1 the handler k - 2. Null when there is none.
qxcom::ComPtr<Iqx2StocksIOFile> ImportHandlerFor(const TStocksIOHandlers& Handlers, const QString& FileName,
                                                 int FilterIndex);
