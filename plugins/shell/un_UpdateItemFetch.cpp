/*
 * Downloads one data kind for the update list. DownloadItem gets the user's session, probing an
 * existing one with a chunk client or else logging in. FetchKind picks the kind's steps by the
 * item's key, and DownloadChunks fetches the due chunks one by one. The item is the shared state:
 * status text, percentages and speed are written to it, its state is read to stop on a cancel, and
 * it receives the client's progress events. Downloaded chunks are written into the store after
 * every BatchSize chunks, at the end, and before an error is raised again.
 */
#include "plugins/shell/un_UpdateItemFetch.h"

#include "platform/ui/rounding.h"
#include "plugins/shell/un_qxshellText.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <stdexcept>

namespace {

const QString kSaving = QStringLiteral("正在保存已经下载的数据...");

// The item is refreshed right after each text change, so the text shows before the long call that
// follows.
void Say(TqxUpdateItem& Item, const QString& Text) {
  Item.SetStatusText(Text);
  Item.Refresh();
}

// Speed from the client's bytes and milliseconds so far.
void UpdateSpeed(IChunkClient& Client, TqxUpdateItem& Item) {
  // Bytes per millisecond times 1000 gives bytes per second: 5000 bytes in 2000 ms is 2500. Zero
  // elapsed time gives 0 instead of a division by zero.
  double bytes = 0, milliseconds = 0;
  qxcom::check(Client.Get_Progress(&bytes, &milliseconds));
  Item.SetSpeed(milliseconds > 0 ? bytes / milliseconds * 1000 : 0);
}

// Every chunk-client interface derives from IChunkClient alone, so the
// answer for Iid is also an IChunkClient at the same address.
template <class T>
qxcom::ComPtr<T> KindClientAs(ICommonSession& Session, const std::string& Key, const GUID& Iid) {
  // The detached reference is taken over as it is, so no reference is added or released here.
  return qxcom::ComPtr<T>::attach(static_cast<T*>(ChunkClientOf(Session, Key, Iid).detach()));
}

// Writes the downloaded chunks into the store. The item runs meanwhile so
// that the write is not taken as cancelled; a cancel asked before or during
// the write is kept.
void SaveDownloaded(IChunkClient& Client, TqxUpdateItem& Item) {
  const TUpdateState before = Item.State();
  Item.ReplaceState(before, usRunning);
  // Restoring in a destructor brings back the earlier state even when RemoveTempFiles throws.
  struct TRestore {
    TqxUpdateItem& Item;
    TUpdateState Before;
    ~TRestore() { Item.ReplaceState(usRunning, Before); }
  } restore{Item, before};
  qxcom::check(Client.RemoveTempFiles());
}

void SaveBatch(IChunkClient& Client, TqxUpdateItem& Item) {
  Item.SetSubPercent(100);
  Say(Item, kSaving);
  SaveDownloaded(Client, Item);
}

// The base data of the quotes (stock and fund lists, rights, capital,
// finance) that the fund kinds fetch first.
void DownloadBaseData(ICommonSession& Session, TqxUpdateItem& Item) {
  const auto quotes = KindClientAs<IStockQuoteChunkClient>(Session, "stockquote", IID_IStockQuoteChunkClient);
  Say(Item, QStringLiteral("更新基金信息"));
  qxcom::check(quotes->DownloadQuotes(0));
}

int32_t FetchChunks(IChunkClient& Client, TqxUpdateItem& Item, const QString& Text) {
  qxcom::check(Client.Set_ProgressEvent(&Item));
  Say(Item, Text);
  UpdateSpeed(Client, Item);
  return DownloadChunks(Client, Item);
}

int32_t FetchHomework(ICommonSession& Session, TqxUpdateItem& Item) {
  const auto client = KindClientAs<IHomeworkChunkClient>(Session, Item.Key, IID_IHomeworkChunkClient);
  qxcom::check(client->Set_ProgressEvent(&Item));
  Say(Item, QStringLiteral("更新课程列表"));
  qxcom::check(client->DownloadHomework());
  qxcom::check(client->DownloadHomeworkIndex());
  return FetchChunks(*client, Item, QStringLiteral("开始下载每日课程..."));
}

int32_t FetchQuotes(const TDownloadServices& Services, ICommonSession& Session, TqxUpdateItem& Item) {
  const auto client = KindClientAs<IStockQuoteChunkClient>(Session, Item.Key, IID_IStockQuoteChunkClient);
  qxcom::check(client->Set_ProgressEvent(&Item));
  Say(Item, QStringLiteral("更新股票信息"));
  qxcom::check(client->DownloadQuotes(0));
  const int32_t fetched = FetchChunks(*client, Item, QStringLiteral("下载行情数据"));
  // The trade dates and stock table are refreshed only when the tools service was found, and only
  // after the quote chunks are in.
  if (Services.Tools) {
    qxcom::check(Services.Tools->RefreshTradeDates(VARIANT_TRUE));
    qxcom::check(Services.Tools->RefreshStockTable(VARIANT_TRUE));
  }
  return fetched;
}

// The fund clients are chunk clients of their own interface.
int32_t FetchFunds(ICommonSession& Session, TqxUpdateItem& Item, const GUID& Iid, const QString& Text) {
  // The base data comes first through the stockquote client; then the kind's own client, of
  // Item.Key, is queried for the fund interface.
  DownloadBaseData(Session, Item);
  const auto client = ChunkClientOf(Session, Item.Key, Iid);
  return FetchChunks(*client, Item, Text);
}

int32_t FetchKind(const TDownloadServices& Services, ICommonSession& Session, TqxUpdateItem& Item) {
  if (Item.Key == "homework") return FetchHomework(Session, Item);
  if (Item.Key == "stockquote") return FetchQuotes(Services, Session, Item);
  if (Item.Key == "fundquarterstock")
    return FetchFunds(Session, Item, IID_Iqx2FundStockClient, QStringLiteral("下载基金持股"));
  if (Item.Key == "fundnetvalue")
    return FetchFunds(Session, Item, IID_Iqx2FundNetValueClient, QStringLiteral("下载基金净值"));
  // Any other key uses its plain chunk client, with the item's caption after a fixed prefix as its
  // text.
  const auto client = ChunkClientOf(Session, Item.Key);
  return FetchChunks(*client, Item, QStringLiteral("更新") + Item.Caption);
}

bool MakesChunkClient(ICommonSession& Session, const char* Key) {
  qxcom::ComPtr<IChunkClient> client;
  // The probe succeeds only with both a success code and a non-null client; the probe client is
  // released on return.
  return SUCCEEDED(Session.CreateChunkClient(qxcom::WideString::fromUtf8(Key).get(), client.put())) && client;
}

}  // namespace

qxcom::ComPtr<IChunkClient> ChunkClientOf(ICommonSession& Session, const std::string& Key, const GUID& Iid) {
  qxcom::ComPtr<IChunkClient> client;
  const HRESULT made = Session.CreateChunkClient(qxcom::WideString::fromUtf8(Key).get(), client.put());
  // A failed call and a success without a client raise the same error.
  if (FAILED(made) || !client) throw std::runtime_error("无法执行更新程序");
  // The answer is a chunk client already; a typed client answers its own
  // interface alone, not its parent's.
  if (Iid == IID_IChunkClient) return client;
  IUnknown* typed = nullptr;
  // The HRESULT is not read; a null typed pointer is what counts as failure. The reference from
  // QueryInterface passes to the result, while client releases its own reference at return.
  client->QueryInterface(Iid, reinterpret_cast<void**>(&typed));
  if (!typed) throw std::runtime_error("无法执行更新程序");
  return qxcom::ComPtr<IChunkClient>::attach(static_cast<IChunkClient*>(typed));
}

std::vector<int32_t> TakeIdList(VARIANT& List) {
  // Only a variant with the VT_ARRAY bit yields ids; any other variant gives an empty list.
  std::vector<int32_t> ids = (List.vt & VT_ARRAY) ? qxcom::intArray(List.parray) : std::vector<int32_t>{};
  // The variant is cleared in either case, so the caller's array is freed here.
  VariantClear(&List);
  return ids;
}

TDownloadServices DownloadServicesOf(IIndexCalcSite& Site) {
  // Either service may come back null; CurrentUserSession checks User and FetchQuotes checks Tools
  // before use.
  return {Site.QueryService(IID_Iqx2CurrentUser).as<Iqx2CurrentUser>(IID_Iqx2CurrentUser),
          Site.QueryService(IID_Iqx2tools).as<Iqx2tools>(IID_Iqx2tools)};
}

TUserSession CurrentUserSession(const TDownloadServices& Services, const char* ProbeKey) {
  TUserSession result;
  Iqx2CurrentUser* user = Services.User.get();
  if (!user) {
    result.ErrorText = QStringLiteral("无法读取用户信息");
    return result;
  }
  try {
    qxcom::check(user->Get_Session(result.Session.put()));
    // An existing session that cannot make the probe client is dropped and also cleared from the
    // user, so the login below starts a new one.
    if (result.Session && !MakesChunkClient(*result.Session, ProbeKey)) {
      result.Session.reset();
      qxcom::check(user->Set_Session(nullptr));
    }
    if (result.Session) return result;
    // A failed login maps to its own text and upgrade request, and returns before the generic
    // message is set.
    if (const HRESULT login = user->Login(); FAILED(login)) {
      const TDownloadLoginError error = DownloadLoginError(QuoteFailureOf(login));
      result.ErrorText = error.Text;
      result.Upgrade = error.Upgrade;
      return result;
    }
    qxcom::check(user->Get_Session(result.Session.put()));
  } catch (const std::exception&) {
    result.Session.reset();
  }
  if (!result.Session) result.ErrorText = QStringLiteral("无法连接服务器");
  return result;
}

bool BringsDayQuotes(const TqxUpdateItem& Item) { return Item.Key == "stockquote"; }

TItemRun DownloadItem(const TDownloadServices& Services, TqxUpdateItem& Item) {
  TItemRun run;
  const TUserSession user = CurrentUserSession(Services, "stockquote");
  run.Upgrade = user.Upgrade;
  if (!user.Session) {
    Item.SetStatusText(user.ErrorText);
    return run;
  }
  run.Ran = true;
  const int32_t fetched = FetchKind(Services, *user.Session, Item);
  // Only the stockquote kind with at least one fetched chunk asks for the indicator calculation; a
  // run with no due chunks does not.
  run.QuotesFetched = BringsDayQuotes(Item) && fetched > 0;
  return run;
}

int32_t DownloadChunks(IChunkClient& Client, TqxUpdateItem& Item) {
  VARIANT changed{};
  qxcom::check(Client.Get_DueChunks(&changed));
  // The due list is emptied by TakeIdList and then filtered by ChunkIDsToFetch for this item.
  const std::vector<int32_t> ids = ChunkIDsToFetch(TakeIdList(changed), Item);
  const auto count = static_cast<int32_t>(ids.size());
  int32_t fetched = 0;
  int32_t saved = 0;
  try {
    // The state is checked before each chunk, so a cancel ends the loop between chunks.
    for (int32_t index = 0; index < count && Item.State() == usRunning; ++index) {
      Item.SetStatusText(QStringLiteral("正在更新：") + QString::number(ids[index]));
      // The percent counts finished chunks: with 4 chunks, index 1 shows 25.
      Item.SetPercent(qxui::MulDiv(index, 100, count));
      Item.SetSubPercent(0);
      UpdateSpeed(Client, Item);
      Item.Refresh();
      qxcom::check(Client.AddRequest(ids[index], 1));
      qxcom::check(Client.Download(0));
      // fetched counts the chunks whose download has returned.
      fetched = index + 1;
      // With a BatchSize of 10, a save runs after chunks 10, 20 and so on; saved records how many
      // chunks are already written.
      if (fetched - saved >= Item.BatchSize) {
        SaveBatch(Client, Item);
        saved = fetched;
      }
    }
    // Only unwritten chunks trigger a final save; with no due chunks nothing is saved and 0 is
    // returned.
    if (fetched > saved) {
      // A cancelled item keeps its status text, yet its fetched chunks are still written.
      if (Item.State() == usRunning) {
        Item.SetPercent(100);
        Item.SetSubPercent(100);
        Say(Item, kSaving);
      }
      SaveDownloaded(Client, Item);
    }
  } catch (...) {
    // What was fetched is written before the error is raised again.
    Say(Item, QStringLiteral("下载过程出错，开始保存已经下载的数据..."));
    SaveDownloaded(Client, Item);
    throw;
  }
  return fetched;
}
