// qx50bin/qxprism.qx5: the magic cube's registration with the host.
#include "plugins/prism/un_MCMain.h"
#include "qxPublic/un_qx2PluginMain.h"

namespace {

const Tqx2PluginRegistration Registration({
    .OnQueryInterface = qxprismQueryInterface,
    .OnMainFormCreated = qxprismMainFormCreated,
    .PluginID = QXPLUGIN_qxprism.Id,
    .PluginCaption = QXPLUGIN_qxprism.Caption,
    .UseResourceDialog = true,
});

}  // namespace
