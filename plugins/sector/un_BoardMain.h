// What makes qxsector a plug-in of the host: its services (the board
// picker, the new-board object and the one board-file manager), the three
// commands under "盘后分析" in the main menu, the board-file formats it
// registers, and the windows the commands open.
#pragma once

#include "plugins/sector/dlg_BoardBrowser.h"

#include "qx2base/interfaces/qxhost50_TLB.h"

// The plug-in's service factory: a new picker or new-board object per
// request; the board-file manager is made once and published.
bool AnswerBoardServices(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf);
// Adds the menu commands (when there is a main window) and registers the
// board-file formats Text, JSY and TDX in that order.
void AddBoardMenus();
// The board manager on the page; made and loaded when needed. Null when
// loading failed.
TdlgBoardBrowser* ShowBoardManager(TdlgBoardBrowser::TPage Page);
// The board operation window, shown.
void ShowBoardOperation();
// Frees the windows of the plug-in.
void FreeBoardWindows();
