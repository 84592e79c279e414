// The trade-date server: the shared time axis of the chart-like views. It holds
// a list of trade dates, a visible range of PageSize dates over it and a cursor
// inside that range, and tells every attached date client about each change,
// so that panes drawn along one axis scroll together.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

class Tqx2DateServer final : public TDispatchedObject<Tqx2DateServer, Iqx2DateServer> {
 public:
  static constexpr qxcom::InterfaceEntry<Tqx2DateServer> interfaceTable[] = {
      qxcom::interfaceEntry<Tqx2DateServer, Iqx2DateServer>(IID_Iqx2DateServer)};

  // Page size 1, cursor 0; the range shows the last date. Repeated dates throw.
  explicit Tqx2DateServer(std::span<const int32_t> Dates = {});

  HRESULT AddDateClient(Iqx2DateClient* Client) override;
  HRESULT RemoveDateClient(Iqx2DateClient* Client) override;
  HRESULT RemoveAllClients() override;
  HRESULT Get_DateCount(int32_t* Result) override;
  // Positions outside 0 .. DateCount - 1 answer E_INVALIDARG, and so do the
  // date getters of the range on an empty server.
  HRESULT Get_Dates(int32_t Index, int32_t* Result) override;
  HRESULT Get_RangeCount(int32_t* Result) override;
  HRESULT Get_RangeStart(int32_t* Result) override;
  HRESULT Get_RangeEnd(int32_t* Result) override;
  HRESULT Get_CurrentIndex(int32_t* Result) override;
  HRESULT Get_PageSize(int32_t* Result) override;
  HRESULT Set_PageSize(int32_t Value) override;
  // 2147483647 moves the range to the last page.
  HRESULT MoveRange(int32_t Offset) override;
  HRESULT Get_Cursor(int32_t* Result) override;
  HRESULT Set_Cursor(int32_t Value) override;
  HRESULT Get_CurrentDate(int32_t* Result) override;
  HRESULT Get_CurrentPos(int32_t* Result) override;
  HRESULT Get_RangeEndDate(int32_t* Result) override;
  HRESULT Get_RangeStartDate(int32_t* Result) override;
  // The range ends at the last date not after Date (at least one page in).
  HRESULT MoveRangeToDate(int32_t Date) override;
  HRESULT Get_IsEmpty(VARIANT_BOOL* Result) override;
  // A variant array of 32-bit integers, at most MaxCount of them when MaxCount
  // is above 0; anything else loads no dates. A repeated date fails and
  // leaves the server as it was.
  HRESULT LoadDatesEx(VARIANT Dates, int32_t MaxCount) override;
  // -1 for a date that is not in the list.
  HRESULT IndexOfDate(int32_t Date, int32_t* Result) override;
  HRESULT CopyDates(Iqx2DateServer* Source, int32_t StartIndex, int32_t EndIndex) override;
  HRESULT Get_DateArray(VARIANT* Result) override;
  HRESULT LoadDates(VARIANT Dates) override;
  HRESULT Get_DateTags(int32_t Index, int32_t* Result) override;
  // Tells nobody.
  HRESULT Set_DateTags(int32_t Index, int32_t Value) override;

 private:
  using TNotice = HRESULT (Iqx2DateClient::*)();

  // Replaces the dates and their tags (0 where Tags is shorter) and shows the
  // last page; the cursor stays.
  void Reset(std::vector<int32_t> NewDates, std::span<const int32_t> Tags);
  // Places RangeStart one page before RangeEnd.
  void FixStart();
  void Notify(TNotice Notice);
  int32_t Count() const { return static_cast<int32_t>(Dates.size()); }
  int32_t CurrentIndex() const { return std::min(RangeStart + Cursor, RangeEnd); }
  // Throws E_INVALIDARG for a position outside the list.
  std::size_t Position(int32_t Index) const;

  std::vector<int32_t> Dates;
  std::vector<int32_t> DateTags;
  // (date, position) ascending by date: the look-up of IndexOfDate.
  std::vector<std::pair<int32_t, int32_t>> DateIndex;
  std::mutex ClientsLock;
  std::vector<qxcom::ComPtr<Iqx2DateClient>> Clients;
  int32_t PageSize = 1;
  int32_t Cursor = 0;
  int32_t RangeStart = 0;
  int32_t RangeEnd = -1;
};
