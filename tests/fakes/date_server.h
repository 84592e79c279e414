// A trade-date server for tests, with the rules of the services plug-in's:
// a list of dates, a visible range of PageSize dates that ends at RangeEnd, a
// cursor inside the page, and notices to the attached date clients.
#pragma once

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qx2base/objects/un_DispatchedObject.h"

#include <unordered_map>
#include <vector>

class FakeDateServer final : public TDispatchedObject<FakeDateServer, Iqx2DateServer> {
 public:
  static constexpr qxcom::InterfaceEntry<FakeDateServer> interfaceTable[] = {
      qxcom::interfaceEntry<FakeDateServer, Iqx2DateServer>(IID_Iqx2DateServer)};

  // Replaces the dates as LoadDates does, with their tags (0 where Tags is shorter).
  void Load(const std::vector<int32_t>& Dates, const std::vector<int32_t>& Tags = {});

  HRESULT AddDateClient(Iqx2DateClient* Client) override;
  HRESULT RemoveDateClient(Iqx2DateClient* Client) override;
  HRESULT RemoveAllClients() override;
  HRESULT Get_DateCount(int32_t* Result) override;
  // E_INVALIDARG outside 0 .. DateCount - 1.
  HRESULT Get_Dates(int32_t Index, int32_t* Result) override;
  HRESULT Get_RangeCount(int32_t* Result) override;
  HRESULT Get_RangeStart(int32_t* Result) override;
  HRESULT Get_RangeEnd(int32_t* Result) override;
  HRESULT Get_CurrentIndex(int32_t* Result) override;
  HRESULT Get_PageSize(int32_t* Result) override;
  HRESULT Set_PageSize(int32_t Value) override;
  HRESULT MoveRange(int32_t Offset) override;
  HRESULT Get_Cursor(int32_t* Result) override;
  HRESULT Set_Cursor(int32_t Value) override;
  HRESULT Get_CurrentDate(int32_t* Result) override;
  HRESULT Get_CurrentPos(int32_t* Result) override;
  HRESULT Get_RangeEndDate(int32_t* Result) override;
  HRESULT Get_RangeStartDate(int32_t* Result) override;
  HRESULT MoveRangeToDate(int32_t Date) override;
  HRESULT Get_IsEmpty(VARIANT_BOOL* Result) override;
  HRESULT LoadDatesEx(VARIANT Dates, int32_t MaxCount) override;
  HRESULT IndexOfDate(int32_t Date, int32_t* Result) override;
  // The dates and tags of Source from StartIndex to EndIndex (within its dates), as one load.
  HRESULT CopyDates(Iqx2DateServer* Source, int32_t StartIndex, int32_t EndIndex) override;
  HRESULT Get_DateArray(VARIANT* Result) override;
  HRESULT LoadDates(VARIANT Dates) override;
  HRESULT Get_DateTags(int32_t Index, int32_t* Result) override;
  HRESULT Set_DateTags(int32_t Index, int32_t Value) override;

 private:
  using Notice = HRESULT (Iqx2DateClient::*)();
  void notify(Notice notice);
  void deriveStart();
  int32_t current() const { return std::min(RangeStart + Cursor, RangeEnd); }
  void checkIndex(int32_t Index) const;

  std::vector<int32_t> Dates;
  std::vector<int32_t> Tags;
  std::unordered_map<int32_t, int32_t> IndexByDate;
  std::vector<qxcom::ComPtr<Iqx2DateClient>> Clients;
  int32_t PageSize = 1;
  int32_t RangeStart = 0;
  int32_t RangeEnd = -1;
  int32_t Cursor = 0;
};

// yyyymmdd dates of Count consecutive weekdays from First (a yyyymmdd date).
std::vector<int32_t> Weekdays(int32_t First, int32_t Count);
