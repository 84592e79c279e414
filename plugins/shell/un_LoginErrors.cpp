/*
 * Turns a failed quote-module call into what the login and the account lock act on, and into a log
 * line. QuoteFailureOf reads the module's error code and message from the thread's COM error
 * information. LoginErrorAction and LockErrorText look that code up in their own tables and fall
 * back to a text naming the HRESULT. CheckQuoteCall raises EQuoteFailure carrying the same
 * TQuoteFailure, so a caller can catch it and pass it straight to these lookups.
 */
#include "plugins/shell/un_LoginErrors.h"

#include "plugins/shell/un_qxshellText.h"

#include <array>

namespace {

struct TLoginRow {
  uint32_t Code;
  TLoginResult Result;
  const char16_t* Text;
};

// Codes are unique and the lookup takes the first match. Every row with a null Text has a result
// other than lrFailed, whose meaning the dialog acts on; every row with a text is lrFailed.
constexpr std::array<TLoginRow, 15> LoginRows = {{
    {0x0D000000, lrFailed, u"登录时出现未知错误"},
    {0x0D000001, lrFailed, u"内部初始化错误"},
    {0x0D000002, lrDataChanged, nullptr},
    {0x0D000004, lrDataChanged, nullptr},
    {0x0D000005, lrResetData, nullptr},
    {0x0E000000, lrFailed, u"登录时出现未知错误"},
    {0x0F000000, lrFailed, u"未知网络错误"},
    {0x0F000001, lrFailed, u"网络连接被拒绝"},
    {0x0F000002, lrFailed, u"网络连接超时"},
    {0x0F000003, lrFailed, u"服务器地址无法解析"},
    {0x0F000004, lrFailed, u"网络连接超时"},
    {0x10000000, lrFailed, u"未知网络错误"},
    {0x10000001, lrClientTooOld, nullptr},
    {0x10000002, lrFailed, u"错误的用户名或者密码"},
    {0x10000003, lrLocked, nullptr},
}};

struct TLockRow {
  uint32_t Code;
  const char16_t* Text;
};

// Unlike LoginRows, this table gives a text for every code, including those the login treats as
// restart, upgrade or lock. Row order does not matter because the codes are unique.
constexpr std::array<TLockRow, 15> LockRows = {{
    {0x0D000000, u"登录时出现未知错误"},
    {0x0E000000, u"登录时出现未知错误"},
    {0x0D000001, u"内部初始化错误"},
    {0x0D000002, u"同步错误，请重新登录后再尝试"},
    {0x0D000004, u"同步错误，请重新登录后再尝试"},
    {0x0D000005, u"同步错误，请重新登录后再尝试"},
    {0x10000001, u"同步错误，请重新登录后再尝试"},
    {0x0F000000, u"未知网络错误"},
    {0x10000000, u"未知网络错误"},
    {0x0F000001, u"网络连接被拒绝"},
    {0x0F000002, u"网络连接超时"},
    {0x0F000004, u"网络连接超时"},
    {0x0F000003, u"服务器地址无法解析"},
    {0x10000002, u"错误的用户名或者密码"},
    {0x10000003, u"锁定错误，可能帐号已经锁定"},
}};

// Used only when the module code is in no table, so it names the HRESULT instead: E_FAIL gives
// "0x80004005".
QString UnknownErrorText(const TQuoteFailure& Failure) {
  return QStringLiteral("未知错误，错误ID=") + HexCode(static_cast<uint32_t>(Failure.Result));
}

}  // namespace

TQuoteFailure QuoteFailureOf(HRESULT Result) {
  TQuoteFailure failure{Result, 0, {}};
  qxcom::ComPtr<IErrorInfo> info;
  // With no error object, GetErrorInfo returns S_FALSE and the failure keeps code 0, which matches
  // no table row. GetErrorInfo also clears the thread's error object, so a second call for the
  // same failure finds nothing.
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return failure;
  info->GetHelpContext(&failure.Code);
  qxcom::WideString description;
  info->GetDescription(description.put());
  failure.Message = TextOf(description);
  return failure;
}

void CheckQuoteCall(HRESULT Result) {
  if (FAILED(Result)) throw EQuoteFailure(QuoteFailureOf(Result));
}

QString HexCode(uint32_t Value) {
  // The width of 4 is only a minimum: 0x2A gives "0x002A", while 0x0D000002 keeps all its digits.
  return QStringLiteral("0x") + QStringLiteral("%1").arg(Value, 4, 16, QLatin1Char('0')).toUpper();
}

TLoginErrorAction LoginErrorAction(const TQuoteFailure& Failure) {
  for (const TLoginRow& row : LoginRows)
    if (row.Code == Failure.Code) return {row.Result, row.Text ? QString::fromUtf16(row.Text) : QString()};
  return {lrFailed, UnknownErrorText(Failure)};
}

QString LockErrorText(const TQuoteFailure& Failure) {
  for (const TLockRow& row : LockRows)
    if (row.Code == Failure.Code) return QString::fromUtf16(row.Text);
  return UnknownErrorText(Failure);
}

// Unlike the fallback texts, the log line names the module code rather than the HRESULT.
QString LoginErrorLogLine(const QString& UserName, const TQuoteFailure& Failure) {
  return QStringLiteral("登录错误，Name=") + UserName + QStringLiteral(", 错误ID=") + HexCode(Failure.Code) +
         QStringLiteral(", 错误信息：") + Failure.Message;
}
