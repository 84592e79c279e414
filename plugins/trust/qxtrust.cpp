// qx50bin/qxtrust.qx5: the fund views' registration with the host.
#include "plugins/trust/un_FundMain.h"
#include "qxPublic/un_qx2PluginMain.h"

namespace {

const Tqx2PluginRegistration Registration({
    .OnMainFormCreated = qxtrustMainFormCreated,
    .PluginID = QXPLUGIN_qxtrust.Id,
    .PluginCaption = QXPLUGIN_qxtrust.Caption,
    .UseResourceDialog = true,
});

}  // namespace
