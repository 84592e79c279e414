// qxchart: the chart plug-in (行情分析): the K-line window, the market
// browser and the market-index analysis. This unit is its registration
// with the host; un_StockMarket holds what the hooks do.
#include "plugins/chart/un_StockMarket.h"
#include "qx2base/frames/dlg_resGlobal.h"
#include "qxPublic/un_qx2PluginMain.h"

namespace {

const Tqx2PluginRegistration Registration({
    .OnInitialize = [](Iqx2AppContext*) { GetResourceDialog(); },
    .OnQueryInterface = qxchartQueryInterface,
    .OnDestroy = [](TqxPluginMain*) { ReleaseResourceDialog(); },
    .OnMainFormCreated = qxchartMainFormCreated,
    .PluginID = QXPLUGIN_qxchart.Id,
    .PluginCaption = QXPLUGIN_qxchart.Caption,
});

}  // namespace
