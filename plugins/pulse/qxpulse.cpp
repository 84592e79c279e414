// qx50bin/qxpulse.qx5: the alive-spot map's registration with the host. The
// plug-in offers no service of its own and answers only as a plain plug-in
// (no identifier).
#include "plugins/pulse/un_AliveSpotMain.h"
#include "qxPublic/un_qx2PluginMain.h"

namespace {

const Tqx2PluginRegistration Registration({
    .OnMainFormCreated = AliveSpotMainFormReady,
    .UseResourceDialog = true,
});

}  // namespace
