#pragma once

// The trade dates of the store as a window last read them and as the
// services plug-in has them now (it reads them again after each download of
// quotes): a window that keeps what it read compares the two to learn that
// a download changed the store, as no notice tells it.

#include "qx2base/interfaces/qxhost50_TLB.h"
#include "qxPublic/un_qx2PluginMain.h"

// The count of trade dates and their ends; all 0 for none.
struct TStoreDates {
  int32_t Count = 0, First = 0, Last = 0;
  bool operator==(const TStoreDates&) const = default;
  // The store has dates and they are not those Read: a download since. That
  // download asks for the calculation of the indicators of what it brought,
  // so a window that reads the store again after it offers none itself.
  bool Replaces(const TStoreDates& Read) const { return Count > 0 && *this != Read; }

  // The dates of Server.
  static TStoreDates Of(Iqx2DateServer& Server) {
    TStoreDates dates;
    if (FAILED(Server.Get_DateCount(&dates.Count)) || dates.Count <= 0) return {};
    Server.Get_Dates(0, &dates.First);
    Server.Get_Dates(dates.Count - 1, &dates.Last);
    return dates;
  }
  // The store's dates as the services plug-in has them now (none without
  // it). On the main thread.
  static TStoreDates Now() {
    const auto tools = PluginService<Iqx2tools>(IID_Iqx2tools);
    qxcom::ComPtr<Iqx2DateServer> server;
    if (!tools || FAILED(tools->CreateDateServer(server.put())) || !server) return {};
    return Of(*server);
  }
};
