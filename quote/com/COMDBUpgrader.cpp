/*
 * Dump and load pass UTF-8 file names to the chunk upgrader inside guardedCall, so failures come
 * back as result codes. Upgrade reads one stored record from the default quote cache. When it
 * needs the repair, Upgrade writes the record back first and then resets the indicator cache for
 * that stock.
 */
#include "quote/com/COMDBUpgrader.h"

#include <string>

#include "quote/com/COMStoreAddresses.h"
#include "quote/pub/Diagnostics.h"
#include "quote/vantix/io/DefaultIndexCache.h"
#include "quote/vantix/io/DefaultQuoteCache.h"

namespace VKN::COM {

namespace {

constexpr const char* kSourceName = "CCOMDBUpgrader";
constexpr char16_t kRepairStep[] = u"修正600018行情状态";

using Vantix::IO::DayQuote;

std::string fileNameOf(BSTR text) {
  // A null BSTR becomes an empty name, and the length comes from SysStringLen, not from a
  // terminator.
  return text ? qxcom::utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// The stored record of the stock on the date, when there is one.
bool readStored(Vantix::IO::IQuoteCache& quotes, std::int32_t stockId, std::int32_t date, DayQuote& out) {
  Vantix::IO::ByteVector bytes;
  // Exactly one record must come back and hold at least DayQuote::kSize bytes before it is
  // decoded; otherwise Upgrade does nothing.
  if (quotes.get_QuoteReader()->readByTradeDates(static_cast<std::uint32_t>(stockId), &date, 1, bytes) != 1 ||
      bytes.size() < DayQuote::kSize)
    return false;
  out = DayQuote::load(bytes.data());
  return true;
}

void tell(Iqx2DBUpgradeCallBack* callback, const char16_t* text) {
  // A null callback is allowed; the step then goes only to the diagnostic output.
  if (!callback) return;
  qxcom::WideString step(text);
  callback->OnUpgradeStep(step.get());
}

}  // namespace

HRESULT CCOMDBUpgrader::DumpDatabase(BSTR Source, BSTR Dump, int32_t /*Unused*/) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] { upgrader_.dumpToFile(fileNameOf(Source), fileNameOf(Dump)); });
}

HRESULT CCOMDBUpgrader::LoadDatabase(BSTR Dump, BSTR Target, int32_t /*Unused*/) {
  return guardedCall(QX_COM_HERE(kSourceName), [&] { upgrader_.loadFromFile(fileNameOf(Dump), fileNameOf(Target)); });
}

void CCOMDBUpgrader::Upgrade(Iqx2DBUpgradeCallBack* Callback) {
  guardedValue(QX_COM_HERE(kSourceName), [&] {
    QuoteStore quotes = Vantix::IO::DefaultQuoteCache::create("", "");
    DayQuote record;
    // A missing record, or one already carrying the marker, ends the call, so running Upgrade at
    // each start writes only once.
    if (!readStored(*quotes, kRepairStock, kRepairDate, record) || record.state == Vantix::IO::kDayUpgradeMarker)
      return;
    tell(Callback, kRepairStep);
    VKN::Util::diag("☆☆☆☆☆☆☆修正600018行情状态");
    record.state = Vantix::IO::kDayUpgradeMarker;
    quotes->get_QuoteWriter()->writeQuotes(&record, 1);
    // Only state was changed in the copy, so prevDate is the value that was stored.
    const std::int32_t previousDate = record.prevDate;
    Vantix::Util::InterfaceHandle<Vantix::IO::IIndexCache> indexes =
        Vantix::IO::DefaultIndexCache::create("", "", "", "");
    indexes->reset_Stock(static_cast<std::uint32_t>(kRepairStock), static_cast<std::uint32_t>(previousDate));
    indexes->flush();
    VKN::Util::diag(" 调整指标计算日期：%d\n", previousDate);
    VKN::Util::diagFlush();
  });
}

IUnknown* makeDBUpgrader(const CInternalQX50Plugin3& /*plugin*/) {
  return qxcom::ComPtr<Iqx2DBUpgrader>(new CCOMDBUpgrader()).detach();
}

}  // namespace VKN::COM
