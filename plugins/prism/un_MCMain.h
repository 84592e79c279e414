// What makes qxprism a plug-in of the host: the menu entry and command words
// that open the magic cube, and the plug-in's one service, the drawing-manager
// factory. The registration record is filled by the plug-in's entry file.
#pragma once

#include "platform/com/qxcom.h"

#include <string_view>

// A new drawing-manager factory for IqxUIManagerFactory; false for any other identifier.
bool qxprismQueryInterface(const GUID& IID, qxcom::ComPtr<IUnknown>& Intf);
// The menu item "产业魔方" and the command processor (with the words "cymf",
// "magiccube", "industrymagiccube" and the number 11).
void qxprismMainFormCreated();
// The whole text is a decimal number equal to 11.
bool IsMagicCubeNumber(std::u16string_view Text);
// A new magic cube page.
void OpenMagicCube();
