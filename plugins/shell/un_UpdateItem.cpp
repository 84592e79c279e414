/*
 * Holds one download kind's item: the progress sink that chunk clients call through
 * IProgressEvent, and the state, percentages, text and speed that the manager's row reads through
 * View. State and percentages are atomics, while text and speed sit under Lock. SetState and
 * ChangeState also take the lock, so a new state arrives together with its text. OnProgress calls
 * Refresh, which hands the item to the follower the download set. The free functions turn speeds,
 * positions and quote-module failures into row texts and pick the chunk ids to fetch.
 */
#include "plugins/shell/un_UpdateItem.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

TqxUpdateItem::TqxUpdateItem(const TUpdateKind& Kind)
    : Caption(QString::fromUtf16(Kind.Caption)),
      Key(Kind.Key),
      DateIDs(Kind.DateIDs),
      AddChanged(Kind.AddChanged),
      BatchSize(Kind.BatchSize) {}

HRESULT TqxUpdateItem::QueryInterface(REFIID Iid, void** Out) {
  if (!Out) return E_POINTER;
  // No AddRef on the returned pointer, since the object is not reference counted.
  if (Iid == IID_IUnknown || Iid == IID_IProgressEvent) {
    *Out = static_cast<IProgressEvent*>(this);
    return S_OK;
  }
  *Out = nullptr;
  return E_NOINTERFACE;
}

HRESULT TqxUpdateItem::OnProgress(int32_t Position, int32_t Total, BSTR, BSTR) {
  const int value = SubPercentOf(Position, Total);
  // exchange returns the old value, so the follower is told only when the percent changes, not on
  // every callback.
  if (SubPercent_.exchange(static_cast<uint16_t>(value)) != value) Refresh();
  return S_OK;
}

HRESULT TqxUpdateItem::Get_Canceled(int32_t* Result) {
  if (!Result) return E_POINTER;
  *Result = State() == usCanceling ? 1 : 0;
  return S_OK;
}

void TqxUpdateItem::SetState(TUpdateState Value, const QString& Text) {
  const std::lock_guard guard(Lock);
  State_ = Value;
  StartView(Text);
}

bool TqxUpdateItem::ChangeState(TUpdateState From, TUpdateState To, const QString& Text) {
  const std::lock_guard guard(Lock);
  uint8_t expected = From;
  // To is written only while State_ still equals From; when it does not, nothing changes and the
  // text is kept.
  if (!State_.compare_exchange_strong(expected, To)) return false;
  StartView(Text);
  return true;
}

void TqxUpdateItem::StartView(const QString& Text) {
  Percent_ = 0;
  SubPercent_ = 0;
  StatusText_ = Text;
}

bool TqxUpdateItem::ReplaceState(TUpdateState Expected, TUpdateState Value) {
  // No lock and no StartView: only the state moves, and text and progress stay.
  uint8_t expected = Expected;
  return State_.compare_exchange_strong(expected, Value);
}

QString TqxUpdateItem::StatusText() const {
  const std::lock_guard guard(Lock);
  return StatusText_;
}

void TqxUpdateItem::SetStatusText(const QString& Text) {
  const std::lock_guard guard(Lock);
  StatusText_ = Text;
}

void TqxUpdateItem::SetSpeed(double BytesPerSecond) {
  const std::lock_guard guard(Lock);
  Speed_ = BytesPerSecond;
}

void TqxUpdateItem::ClearView() {
  Percent_ = 0;
  SubPercent_ = 0;
  const std::lock_guard guard(Lock);
  StatusText_.clear();
  Speed_ = 0;
}

void TqxUpdateItem::Refresh() {
  if (Follower) Follower->ItemChanged(*this);
}

TUpdateItemView TqxUpdateItem::View() const {
  TUpdateItemView view;
  view.State = State();
  view.Percent = Percent_;
  view.SubPercent = SubPercent_;
  const std::lock_guard guard(Lock);
  view.StatusText = StatusText_;
  view.Speed = Speed_;
  return view;
}

int SubPercentOf(int32_t Position, int32_t Total) {
  if (Total <= 0) return 0;
  // Position is 0-based and counted one step ahead: with Total 4, position 0 gives 25 and position
  // 3 gives 100. Position 4 gives 125 and is clamped to 100; a negative result is clamped to 0.
  const int64_t percent = (static_cast<int64_t>(Position) * 100 + 100) / Total;
  return static_cast<int>(std::clamp<int64_t>(percent, 0, 100));
}

QString SpeedText(double BytesPerSecond) {
  // Thresholds are strict: exactly 1048576 gives "1024.000 KBps", 2048 gives "2.000 KBps", and 0
  // or less gives an empty text.
  if (BytesPerSecond > 1048576) return QString::asprintf("%.3f MBps", BytesPerSecond / 1048576);
  if (BytesPerSecond > 1024) return QString::asprintf("%.3f KBps", BytesPerSecond / 1024);
  if (BytesPerSecond > 0) return QString::asprintf("%.0f Bps", BytesPerSecond);
  return {};
}

QString OneLine(QString Text) { return Text.replace(u'\r', u' ').replace(u'\n', u' '); }

namespace {

struct TLoginErrorRow {
  uint32_t Code;
  const char16_t* Text;
  TUpgradeRequest Upgrade;
};

// Several codes share a text. Lookups scan in this order and take the first matching code.
constexpr std::array<TLoginErrorRow, 16> LoginErrorRows = {{
    {0x0D000000, u"登录时出现未知错误", urNone},
    {0x0E000000, u"登录时出现未知错误", urNone},
    {0x0D000001, u"内部初始化错误", urNone},
    {0x0D000002, u"数据版本升级，需要重新启动", urRestart},
    {0x0D000004, u"数据版本升级，需要重新启动", urRestart},
    {0x0D000005, u"数据版本升级，需要重新启动", urResetData},
    {0x0F000000, u"未知网络错误", urNone},
    {0x10000000, u"未知网络错误", urNone},
    {0x0F000001, u"网络连接被拒绝", urNone},
    {0x0F000002, u"网络连接超时", urNone},
    {0x0F000004, u"网络连接超时", urNone},
    {0x0F000005, u"网络连接中断", urNone},
    {0x0F000003, u"服务器地址无法解析", urNone},
    {0x10000001, u"版本错误，本地客户端版本和服务器不匹配", urClientVersion},
    {0x10000002, u"错误的用户名或者密码", urNone},
    {0x10000003, u"帐号已经被锁定，请先登录再下载数据", urNone},
}};

}  // namespace

TDownloadLoginError DownloadLoginError(const TQuoteFailure& Failure) {
  for (const TLoginErrorRow& row : LoginErrorRows)
    if (row.Code == Failure.Code) return {QString::fromUtf16(row.Text), row.Upgrade};
  // An unlisted code falls back to a text carrying Result in hex, with no upgrade asked.
  return {QStringLiteral("未知错误，错误ID=") + HexCode(static_cast<uint32_t>(Failure.Result)), urNone};
}

namespace {

// The head "source(line):" and a line feed that the quote module puts
// before the message of its reports.
QString WithoutReportHead(const QString& Description) {
  // Compiled once. Only a first line ending in "(digits):" followed by a line feed is removed:
  // "unit.cpp(42):\nbad file" leaves "bad file".
  static const QRegularExpression head(QStringLiteral("^[^\\n]*\\(\\d+\\):\\n"));
  return QString(Description).remove(head);
}

}  // namespace

QString DownloadFailureText(const std::exception& Error) {
  const auto* failure = dynamic_cast<const qxcom::OleError*>(&Error);
  // An exception that is not an OleError shows its what() text, read as UTF-8, on one line.
  if (!failure) return OneLine(QString::fromUtf8(Error.what()));
  const QString message = WithoutReportHead(QString::fromStdU16String(failure->description())).trimmed();
  // The help context picks the path. 0 skips to the message, 0x0E000000 takes the module's
  // message, and any other code is looked up in LoginErrorRows.
  switch (const uint32_t code = failure->helpContext()) {
    case 0:
      break;
    case 0x0E000000:  // the module's own message, when it is not in the host log alone
      return message.isEmpty() ? QStringLiteral("下载数据时出现未知错误") : OneLine(message);
    default:
      for (const TLoginErrorRow& row : LoginErrorRows)
        if (row.Code == code) return QString::fromUtf16(row.Text);
      break;
  }
  // An empty message falls back to DownloadLoginError, built from the failure's code and help
  // context.
  return message.isEmpty() ? DownloadLoginError({failure->code(), failure->helpContext(), {}}).Text
                           : OneLine(message);
}

std::vector<int32_t> ChunkIDsToFetch(const std::vector<int32_t>& Changed, const TqxUpdateItem& Item) {
  std::vector<int32_t> ids;
  // With Changed {5,3}, ChosenIDs {3,7} and AddChanged true, the result is {3,5,7}. With
  // AddChanged false it is {3,7}. With nothing chosen, it is Changed sorted without duplicates.
  if (Item.ChosenIDs.empty() || Item.AddChanged) ids = Changed;
  ids.insert(ids.end(), Item.ChosenIDs.begin(), Item.ChosenIDs.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}
