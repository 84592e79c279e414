// The K-line window as a page of the main window: its services taken from the
// host and the plug-ins (stock table, date servers, quote enumerator and
// caches of the quote module, settings, hints, the task manager), and the
// call that opens a window the way the chart's frame factory does.
#pragma once

#include "plugins/chart/frm_KLine.h"

#include <vector>

// The services as the host and the plug-ins offer them; a missing service
// leaves its entry empty and the window reports it when it needs it.
TKlineWindowServices HostKlineServices();

// A new window on the stock, ending its visible range at Date (2147483647:
// the newest), browsing BrowseList, added to the main window and shown. Null
// (and the window freed again) when there is no main window to take it.
qxcom::ComPtr<IqxFrame> OpenKlineFrame(int32_t Date, int32_t StockID, std::vector<int32_t> BrowseList);
