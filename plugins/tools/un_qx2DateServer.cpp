/*
 * Serves the shared date axis over COM: a unique list of integer dates with a tag per date, a
 * sorted index for look-up, a visible range and a cursor inside that range. Every change to the
 * dates, page size, range or cursor goes through Reset or the setters, which keep RangeStart one
 * page before RangeEnd where the list allows and then tell each attached client from a copy of the
 * client list. Client-list changes take ClientsLock, while calls into clients happen outside it.
 * Most methods run inside safeCall, so thrown errors such as a repeated date or a position out of
 * range come back as an HRESULT.
 */
#include "plugins/tools/un_qx2DateServer.h"

#include "platform/ui/rounding.h"
#include "qx2base/routines/un_qxPublic.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

template <class T>
HRESULT answer(T* Result, T Value) {
  // A null out-pointer answers E_POINTER and writes nothing.
  if (!Result) return E_POINTER;
  *Result = Value;
  return S_OK;
}

// Dates and their positions ascending by date; a repeated date throws.
std::vector<std::pair<int32_t, int32_t>> indexOf(const std::vector<int32_t>& Dates) {
  std::vector<std::pair<int32_t, int32_t>> index(Dates.size());
  for (std::size_t i = 0; i < Dates.size(); ++i) index[i] = {Dates[i], static_cast<int32_t>(i)};
  // Sorting the pairs orders by date, so duplicates end up next to each other; for {30, 10, 20}
  // the index is (10,1), (20,2), (30,0).
  std::sort(index.begin(), index.end());
  const auto repeated =
      std::adjacent_find(index.begin(), index.end(), [](const auto& a, const auto& b) { return a.first == b.first; });
  if (repeated != index.end())
    throw qxcom::OleError(E_INVALIDARG, u"交易日期重复：" + qxcom::utf8ToUtf16(std::to_string(repeated->first)));
  return index;
}

}  // namespace

Tqx2DateServer::Tqx2DateServer(std::span<const int32_t> NewDates) {
  Reset(std::vector<int32_t>(NewDates.begin(), NewDates.end()), {});
}

void Tqx2DateServer::FixStart() {
  // With 10 dates, page size 4 and RangeEnd 9, the start is 6. With 2 dates it would be -2, so the
  // range becomes 0 to 1; with no dates it becomes 0 to -1, the empty range.
  RangeStart = RangeEnd - PageSize + 1;
  if (RangeStart < 0) {
    RangeStart = 0;
    RangeEnd = std::min(PageSize - 1, Count() - 1);
  }
}

void Tqx2DateServer::Reset(std::vector<int32_t> NewDates, std::span<const int32_t> Tags) {
  // The index is built before any member changes, so a repeated date throws with the server
  // untouched.
  auto newIndex = indexOf(NewDates);
  std::vector<int32_t> newTags(NewDates.size(), 0);
  std::copy_n(Tags.begin(), std::min(Tags.size(), newTags.size()), newTags.begin());
  Dates = std::move(NewDates);
  DateTags = std::move(newTags);
  DateIndex = std::move(newIndex);
  RangeEnd = Count() - 1;
  FixStart();
  Notify(&Iqx2DateClient::DoDatesReset);
}

// The clients are told from a copy of the list, so a client may attach or
// detach clients while it is told; the first failure stops the telling.
void Tqx2DateServer::Notify(TNotice Notice) {
  std::vector<qxcom::ComPtr<Iqx2DateClient>> clients;
  {
    const std::lock_guard lock(ClientsLock);
    // The copy is taken under the lock and the calls are made outside it, so a client calling back
    // into the server cannot deadlock on ClientsLock.
    clients = Clients;
  }
  for (const auto& client : clients) qxcom::check((client.get()->*Notice)());
}

std::size_t Tqx2DateServer::Position(int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw qxcom::OleError(E_INVALIDARG, u"日期位置超出范围：" + qxcom::utf8ToUtf16(std::to_string(Index)));
  return static_cast<std::size_t>(Index);
}

HRESULT Tqx2DateServer::AddDateClient(Iqx2DateClient* Client) {
  if (!Client) return E_POINTER;
  {
    const std::lock_guard lock(ClientsLock);
    Clients.emplace_back(Client);
  }
  // The lock is already released here, so the client may call back into the server from
  // Set_DateServer.
  return Client->Set_DateServer(this);
}

HRESULT Tqx2DateServer::RemoveDateClient(Iqx2DateClient* Client) {
  qxcom::ComPtr<Iqx2DateClient> removed;
  {
    const std::lock_guard lock(ClientsLock);
    const auto found =
        std::find_if(Clients.begin(), Clients.end(), [&](const auto& held) { return held.get() == Client; });
    // An unknown client is not an error.
    if (found == Clients.end()) return S_OK;
    removed = std::move(*found);
    Clients.erase(found);
  }
  // removed keeps the client alive while it is told, although it is already out of the list.
  return removed->Set_DateServer(nullptr);
}

HRESULT Tqx2DateServer::RemoveAllClients() {
  return safeCall([&] {
    const qxcom::ComPtr<Iqx2DateServer> self(this);  // a client may hold the last other reference
    for (;;) {
      qxcom::ComPtr<Iqx2DateClient> removed;
      {
        const std::lock_guard lock(ClientsLock);
        if (Clients.empty()) return;
        // Clients are taken from the back one at a time and told outside the lock; a failed
        // Set_DateServer stops the loop, and the rest stay attached.
        removed = std::move(Clients.back());
        Clients.pop_back();
      }
      qxcom::check(removed->Set_DateServer(nullptr));
    }
  });
}

HRESULT Tqx2DateServer::Get_DateCount(int32_t* Result) { return answer(Result, Count()); }

HRESULT Tqx2DateServer::Get_Dates(int32_t Index, int32_t* Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = Dates[Position(Index)]; });
}

HRESULT Tqx2DateServer::Get_RangeCount(int32_t* Result) { return answer(Result, RangeEnd - RangeStart + 1); }
HRESULT Tqx2DateServer::Get_RangeStart(int32_t* Result) { return answer(Result, RangeStart); }
HRESULT Tqx2DateServer::Get_RangeEnd(int32_t* Result) { return answer(Result, RangeEnd); }
HRESULT Tqx2DateServer::Get_CurrentIndex(int32_t* Result) { return answer(Result, CurrentIndex()); }
HRESULT Tqx2DateServer::Get_PageSize(int32_t* Result) { return answer(Result, PageSize); }

HRESULT Tqx2DateServer::Set_PageSize(int32_t Value) {
  return safeCall([&] {
    Value = std::max(Value, 1);
    if (Value == PageSize) return;
    // The cursor keeps its share of the page: cursor 3 of page size 4 becomes 3 / 4 * 8 = 6 when
    // the page grows to 8.
    const auto scaled = qxui::Round(static_cast<double>(Cursor) / PageSize * Value);
    Cursor = static_cast<int32_t>(std::clamp<int64_t>(scaled, 0, Value - 1));
    PageSize = Value;
    // RangeEnd stays, and FixStart moves the start to fit the new page.
    FixStart();
    Notify(&Iqx2DateClient::DoRangeCountChanged);
  });
}

HRESULT Tqx2DateServer::MoveRange(int32_t Offset) {
  return safeCall([&] {
    // An empty list has nothing to move.
    if (RangeEnd < RangeStart) return;
    int32_t newStart, newEnd;
    if (Offset == INT_MAX) {
      newEnd = Count() - 1;
      newStart = std::max(Count() - PageSize, 0);
    } else {
      // The start stays inside the list: with 10 dates and a range from 6 to 9, offsets are
      // limited to -6 .. 3.
      Offset = std::clamp(Offset, -RangeStart, Count() - RangeStart - 1);
      if (Offset == 0) return;
      newStart = RangeStart + Offset;
      newEnd = RangeEnd + Offset;
      // A short range at the end grows back to a full page when moved back.
      if (Offset < 0 && RangeEnd - RangeStart + 1 < PageSize) newEnd = newStart + PageSize - 1;
      newEnd = std::min(newEnd, Count() - 1);
    }
    if (newStart == RangeStart && newEnd == RangeEnd) return;
    RangeStart = newStart;
    RangeEnd = newEnd;
    Notify(&Iqx2DateClient::DoRangeMoved);
  });
}

HRESULT Tqx2DateServer::Get_Cursor(int32_t* Result) { return answer(Result, Cursor); }

HRESULT Tqx2DateServer::Set_Cursor(int32_t Value) {
  return safeCall([&] {
    // The cursor is held within one page; CurrentIndex clamps it again to RangeEnd when the range
    // is shorter than a page.
    Value = std::clamp(Value, 0, PageSize - 1);
    if (Value == Cursor) return;
    Cursor = Value;
    Notify(&Iqx2DateClient::DoCurrentDateChanged);
  });
}

HRESULT Tqx2DateServer::Get_CurrentDate(int32_t* Result) { return Get_Dates(CurrentIndex(), Result); }
// The cursor's position inside the range, which is smaller than Cursor when the range is short.
HRESULT Tqx2DateServer::Get_CurrentPos(int32_t* Result) { return answer(Result, CurrentIndex() - RangeStart); }
HRESULT Tqx2DateServer::Get_RangeEndDate(int32_t* Result) { return Get_Dates(RangeEnd, Result); }
HRESULT Tqx2DateServer::Get_RangeStartDate(int32_t* Result) { return Get_Dates(RangeStart, Result); }

HRESULT Tqx2DateServer::MoveRangeToDate(int32_t Date) {
  return safeCall([&] {
    if (Dates.empty()) return;
    // The last position whose date is not after Date, or 0; walked from the
    // end, where the views' dates usually are.
    const auto notAfter = std::find_if(Dates.rbegin(), Dates.rend() - 1, [&](int32_t d) { return d <= Date; });
    // For dates 10, 20, 30, 40 and Date 25, the reverse search stops at 20, two steps from rbegin;
    // rend() - 1 is three steps away, giving position 1.
    int32_t end = static_cast<int32_t>(Dates.rend() - 1 - notAfter);
    // The end is pushed out to at least the end of the first full page and kept inside the list.
    end = std::min(std::max(end, PageSize - 1), Count() - 1);
    if (end == RangeEnd) return;
    RangeEnd = end;
    FixStart();
    Notify(&Iqx2DateClient::DoRangeMoved);
  });
}

HRESULT Tqx2DateServer::Get_IsEmpty(VARIANT_BOOL* Result) {
  return answer(Result, RangeEnd < RangeStart ? VARIANT_TRUE : VARIANT_FALSE);
}

HRESULT Tqx2DateServer::LoadDatesEx(VARIANT NewDates, int32_t MaxCount) {
  return safeCall([&] {
    Tqx2DateArray dates;
    VarArrayToDates(NewDates, dates);
    // Extra dates beyond MaxCount are dropped from the end; 0 or less keeps them all.
    if (MaxCount > 0 && static_cast<std::size_t>(MaxCount) < dates.size()) dates.resize(MaxCount);
    Reset(std::move(dates), {});
  });
}

HRESULT Tqx2DateServer::LoadDates(VARIANT NewDates) { return LoadDatesEx(NewDates, 0); }

HRESULT Tqx2DateServer::IndexOfDate(int32_t Date, int32_t* Result) {
  // Pairing the date with INT_MIN puts the search ahead of every entry with that date, and dates
  // are unique, so a match is exact.
  const auto found = std::lower_bound(DateIndex.begin(), DateIndex.end(), std::pair{Date, INT_MIN});
  return answer(Result, found != DateIndex.end() && found->first == Date ? found->second : -1);
}

HRESULT Tqx2DateServer::CopyDates(Iqx2DateServer* Source, int32_t StartIndex, int32_t EndIndex) {
  if (!Source) return E_POINTER;
  return safeCall([&] {
    int32_t count = 0;
    qxcom::check(Source->Get_DateCount(&count));
    // Indices are clamped to the source: with 5 dates, start -2 and end 10 copy positions 0 to 4;
    // an empty source leaves EndIndex at -1 and copies nothing.
    EndIndex = std::min(EndIndex, count - 1);
    StartIndex = std::max(std::min(StartIndex, count - 1), 0);
    std::vector<int32_t> dates, tags;
    for (int32_t i = StartIndex; i <= EndIndex; ++i) {
      int32_t date = 0, tag = 0;
      qxcom::check(Source->Get_Dates(i, &date));
      qxcom::check(Source->Get_DateTags(i, &tag));
      dates.push_back(date);
      tags.push_back(tag);
    }
    // The tags copied from the source go with the dates into Reset, which throws on a repeated
    // date before changing anything.
    Reset(std::move(dates), tags);
  });
}

HRESULT Tqx2DateServer::Get_DateArray(VARIANT* Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] {
    // The type is set only after the array exists, so a throw from makeIntArray leaves vt as the
    // caller had it.
    Result->parray = qxcom::makeIntArray(Dates);
    Result->vt = VT_ARRAY | VT_I4;
  });
}

HRESULT Tqx2DateServer::Get_DateTags(int32_t Index, int32_t* Result) {
  if (!Result) return E_POINTER;
  return safeCall([&] { *Result = DateTags[Position(Index)]; });
}

HRESULT Tqx2DateServer::Set_DateTags(int32_t Index, int32_t Value) {
  return safeCall([&] { DateTags[Position(Index)] = Value; });
}
