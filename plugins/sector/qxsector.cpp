// qxsector: the board plug-in. It has no identifier of its own (it answers
// the host as Iqx2Plugin2 only) and uses the shared resource form.
#include "plugins/sector/un_BoardMain.h"
#include "qxPublic/un_qx2PluginMain.h"

namespace {

const Tqx2PluginRegistration Registration({
    .OnQueryInterface = AnswerBoardServices,
    .OnDestroy = [](TqxPluginMain*) { FreeBoardWindows(); },
    .OnMainFormCreated = AddBoardMenus,
    .UseResourceDialog = true,
});

}  // namespace
