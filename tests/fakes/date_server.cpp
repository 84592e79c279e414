/*
 * An in-memory date server for tests. Load, LoadDates and CopyDates replace the dates, the tags
 * and the date-to-index map, show the last page and send DoDatesReset. The range is stored as
 * RangeEnd plus PageSize, and every change to either is followed by deriveStart, so RangeStart
 * never goes stale. Cursor is an offset inside the page, and current() caps RangeStart + Cursor at
 * RangeEnd. Page-size, range and cursor changes take effect and notify the attached clients only
 * when the value really changes. Out-of-range reads throw inside safeCall and come back as
 * E_INVALIDARG.
 */
#include "tests/fakes/date_server.h"

#include "qx2base/routines/un_qxPublic.h"

#include <algorithm>
#include <climits>

// The loop runs over a copy of Clients, so erasing from Clients inside a notice leaves the
// iteration intact; a client added during a notice is skipped this round.
void FakeDateServer::notify(Notice notice) {
  const auto clients = Clients;  // a client may detach itself
  for (const auto& client : clients) qxcom::check((client.get()->*notice)());
}

// The page ends at RangeEnd but never starts before index 0. With RangeEnd 99 and PageSize 20 the
// start is 80. With no dates RangeEnd is -1 and the start is 0, so IsEmpty is true and RangeCount
// is 0.
void FakeDateServer::deriveStart() { RangeStart = std::max(RangeEnd - PageSize + 1, 0); }

void FakeDateServer::checkIndex(int32_t Index) const {
  // The callers run this inside safeCall, which turns the thrown error into their E_INVALIDARG
  // result, as the test of Get_Dates(100) shows.
  if (Index < 0 || size_t(Index) >= Dates.size()) throw qxcom::OleError(E_INVALIDARG);
}

void FakeDateServer::Load(const std::vector<int32_t>& NewDates, const std::vector<int32_t>& NewTags) {
  Dates = NewDates;
  Tags = NewTags;
  // Tags are padded with 0 or cut to the number of dates, so the two vectors stay index-aligned.
  Tags.resize(Dates.size(), 0);
  IndexByDate.clear();
  // emplace keeps the first index of a repeated date, so IndexOfDate and MoveRangeToDate find its
  // first occurrence.
  for (size_t i = 0; i < Dates.size(); ++i) IndexByDate.emplace(Dates[i], int32_t(i));
  // A load always shows the last page; Cursor is left as it was.
  RangeEnd = int32_t(Dates.size()) - 1;
  deriveStart();
  notify(&Iqx2DateClient::DoDatesReset);
}

HRESULT FakeDateServer::AddDateClient(Iqx2DateClient* Client) {
  Clients.emplace_back(Client);
  // The client is appended with no duplicate check and stays listed even if Set_DateServer fails;
  // that call's result is what the caller gets.
  return Client->Set_DateServer(this);
}

HRESULT FakeDateServer::RemoveDateClient(Iqx2DateClient* Client) {
  const auto found = std::find_if(Clients.begin(), Clients.end(), [&](const auto& c) { return c.get() == Client; });
  // An unknown client gets S_OK and no Set_DateServer(nullptr) call.
  if (found == Clients.end()) return S_OK;
  // The local reference taken before the erase keeps the client alive while it is told to drop the
  // server.
  const qxcom::ComPtr<Iqx2DateClient> client = *found;
  Clients.erase(found);
  return client->Set_DateServer(nullptr);
}

HRESULT FakeDateServer::RemoveAllClients() {
  while (!Clients.empty()) {
    // Clients are detached last-first, and each Set_DateServer result is ignored.
    const qxcom::ComPtr<Iqx2DateClient> client = Clients.back();
    Clients.pop_back();
    client->Set_DateServer(nullptr);
  }
  return S_OK;
}

HRESULT FakeDateServer::Get_DateCount(int32_t* Result) {
  *Result = int32_t(Dates.size());
  return S_OK;
}

HRESULT FakeDateServer::Get_Dates(int32_t Index, int32_t* Result) {
  return safeCall([&] {
    checkIndex(Index);
    *Result = Dates[size_t(Index)];
  });
}

HRESULT FakeDateServer::Get_RangeCount(int32_t* Result) {
  *Result = RangeEnd - RangeStart + 1;
  return S_OK;
}

HRESULT FakeDateServer::Get_RangeStart(int32_t* Result) {
  *Result = RangeStart;
  return S_OK;
}

HRESULT FakeDateServer::Get_RangeEnd(int32_t* Result) {
  *Result = RangeEnd;
  return S_OK;
}

HRESULT FakeDateServer::Get_CurrentIndex(int32_t* Result) {
  *Result = current();
  return S_OK;
}

HRESULT FakeDateServer::Get_PageSize(int32_t* Result) {
  *Result = PageSize;
  return S_OK;
}

HRESULT FakeDateServer::Set_PageSize(int32_t Value) {
  return safeCall([&] {
    Value = std::max(Value, 1);
    if (Value == PageSize) return;
    // The cursor keeps its relative place in the page. With cursor 19, a page of 20 raised to 200
    // gives 19 * 200 / 20 = 190, capped at Value - 1. The product is taken in 64 bits.
    Cursor = std::min(int32_t(int64_t(Cursor) * Value / PageSize), Value - 1);
    PageSize = Value;
    // RangeEnd is kept and only the start moves.
    deriveStart();
    notify(&Iqx2DateClient::DoRangeCountChanged);
  });
}

HRESULT FakeDateServer::MoveRange(int32_t Offset) {
  return safeCall([&] {
    const int32_t last = int32_t(Dates.size()) - 1;
    // INT_MAX jumps to the last date. Otherwise the new end is taken in 64 bits and clamped
    // between the end of the first full page and the last index. From 99 with a page of 20, an
    // offset of -1000 stops at 19. With no dates both bounds are -1, so nothing moves.
    const int32_t end =
        Offset == INT_MAX
            ? last
            : int32_t(std::clamp<int64_t>(int64_t(RangeEnd) + Offset, std::min(PageSize - 1, last), last));
    if (end == RangeEnd) return;
    RangeEnd = end;
    deriveStart();
    notify(&Iqx2DateClient::DoRangeMoved);
  });
}

HRESULT FakeDateServer::Get_Cursor(int32_t* Result) {
  *Result = Cursor;
  return S_OK;
}

HRESULT FakeDateServer::Set_Cursor(int32_t Value) {
  return safeCall([&] {
    // The cursor is bounded by the page even when the page is longer than the dates; current()
    // caps it at RangeEnd.
    Value = std::clamp(Value, 0, PageSize - 1);
    if (Value == Cursor) return;
    Cursor = Value;
    notify(&Iqx2DateClient::DoCurrentDateChanged);
  });
}

// With no dates current() is -1, so this returns E_INVALIDARG, as do the two range-date getters.
HRESULT FakeDateServer::Get_CurrentDate(int32_t* Result) { return Get_Dates(current(), Result); }

HRESULT FakeDateServer::Get_CurrentPos(int32_t* Result) {
  *Result = current() - RangeStart;
  return S_OK;
}

HRESULT FakeDateServer::Get_RangeEndDate(int32_t* Result) { return Get_Dates(RangeEnd, Result); }
HRESULT FakeDateServer::Get_RangeStartDate(int32_t* Result) { return Get_Dates(RangeStart, Result); }

HRESULT FakeDateServer::MoveRangeToDate(int32_t Date) {
  const auto found = IndexByDate.find(Date);
  // The offset makes the date's index the new RangeEnd, subject to MoveRange's clamp: index 5 with
  // a page of 20 ends up at 19. An unknown date gives S_OK and no move.
  return found == IndexByDate.end() ? S_OK : MoveRange(found->second - RangeEnd);
}

HRESULT FakeDateServer::Get_IsEmpty(VARIANT_BOOL* Result) {
  *Result = RangeEnd < RangeStart ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT FakeDateServer::LoadDatesEx(VARIANT /*Dates*/, int32_t /*MaxCount*/) { return E_NOTIMPL; }

HRESULT FakeDateServer::IndexOfDate(int32_t Date, int32_t* Result) {
  const auto found = IndexByDate.find(Date);
  *Result = found == IndexByDate.end() ? -1 : found->second;
  return S_OK;
}

HRESULT FakeDateServer::CopyDates(Iqx2DateServer* Source, int32_t StartIndex, int32_t EndIndex) {
  return safeCall([&] {
    int32_t count = 0;
    qxcom::check(Source->Get_DateCount(&count));
    std::vector<int32_t> dates, tags;
    // Both ends are clipped to the source's indexes. Ten dates with 2..20 read indexes 2..9. An
    // empty source, or a StartIndex past EndIndex, reads nothing and loads an empty list.
    for (int32_t i = std::max(std::min(StartIndex, count - 1), 0); i <= std::min(EndIndex, count - 1); ++i) {
      int32_t date = 0, tag = 0;
      qxcom::check(Source->Get_Dates(i, &date));
      qxcom::check(Source->Get_DateTags(i, &tag));
      dates.push_back(date);
      tags.push_back(tag);
    }
    // Load runs only after every read, so clients get a single DoDatesReset.
    Load(dates, tags);
  });
}

HRESULT FakeDateServer::Get_DateArray(VARIANT* /*Result*/) { return E_NOTIMPL; }

HRESULT FakeDateServer::LoadDates(VARIANT Dates) {
  return safeCall([&] {
    Tqx2DateArray dates;
    VarArrayToDates(Dates, dates);
    // Dates taken from the variant all get tag 0.
    Load(dates);
  });
}

HRESULT FakeDateServer::Get_DateTags(int32_t Index, int32_t* Result) {
  return safeCall([&] {
    checkIndex(Index);
    *Result = Tags[size_t(Index)];
  });
}

HRESULT FakeDateServer::Set_DateTags(int32_t Index, int32_t Value) {
  return safeCall([&] {
    checkIndex(Index);
    Tags[size_t(Index)] = Value;
  });
}

std::vector<int32_t> Weekdays(int32_t First, int32_t Count) {
  std::vector<int32_t> dates;
  // A Count of zero or less returns an empty list. A weekend First is not kept, so a Saturday
  // start begins on the Monday.
  for (TDateTime day = IntToDate(First); int32_t(dates.size()) < Count; day += 1) {
    const int weekday = int((int64_t(day) + 6) % 7);  // day 0 (1899-12-30) was a Saturday; 0 = Sunday
    if (weekday != 0 && weekday != 6) dates.push_back(DateToInt(day));
  }
  return dates;
}
