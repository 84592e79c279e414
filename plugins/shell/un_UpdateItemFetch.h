// The download of one data kind: the current user's session (probed, or
// logged in again), the kind's chunk client, the chunks to fetch and their
// download, written into the local store in batches.
#pragma once

#include "plugins/shell/un_IndexCalculation.h"
#include "plugins/shell/un_UpdateItem.h"

// The host's objects a download works with, looked up on the main thread
// (the download may run on a worker); either may be missing.
struct TDownloadServices {
  qxcom::ComPtr<Iqx2CurrentUser> User;
  qxcom::ComPtr<Iqx2tools> Tools;
};
TDownloadServices DownloadServicesOf(IIndexCalcSite& Site);

// The session of the current user, or why there is none.
struct TUserSession {
  qxcom::ComPtr<ICommonSession> Session;
  QString ErrorText;
  TUpgradeRequest Upgrade = urNone;
};

// A session the user holds is probed with a chunk client of ProbeKey and
// dropped when it cannot make one; without one the user logs in.
TUserSession CurrentUserSession(const TDownloadServices& Services, const char* ProbeKey);

// The session's chunk client of Key, queried for Iid unless that is
// IChunkClient (held as its chunk-client part); raises "无法执行更新程序"
// when the session makes none.
qxcom::ComPtr<IChunkClient> ChunkClientOf(ICommonSession& Session, const std::string& Key,
                                          const GUID& Iid = IID_IChunkClient);

// What a download of a kind came to.
struct TItemRun {
  bool Ran = false;  // a session was there and the kind's fetch ran
  TUpgradeRequest Upgrade = urNone;
  bool QuotesFetched = false;  // day quotes came: the indicators are to be calculated
};

// Whether the kind brings day quotes, after which the indicators are to be
// calculated.
bool BringsDayQuotes(const TqxUpdateItem& Item);

// Fetches the kind through the user's session. Without a session the item's
// text says why. A failure of the fetch is raised after what was downloaded
// is saved.
TItemRun DownloadItem(const TDownloadServices& Services, TqxUpdateItem& Item);

// Fetches the kind's chunks one by one while the item runs and writes them
// into the store after every batch and at the end; answers how many were
// fetched.
int32_t DownloadChunks(IChunkClient& Client, TqxUpdateItem& Item);

// The integer list a chunk client answered (emptied).
std::vector<int32_t> TakeIdList(VARIANT& List);
