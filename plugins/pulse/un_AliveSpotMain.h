// What makes qxpulse a plug-in of the host: the main-menu entry "活点地图" and
// the command words that open the alive-spot map, and the readiness it
// reports to the main window. The registration record is filled by the
// plug-in's entry file.
#pragma once

#include "qx2base/objects/un_qx2URLProcessor.h"

#include <string>

// A new alive-spot map page; every call opens another one.
void OpenAliveSpot();
// The menu item (order key 1), the ready level 210 and the command processor
// with the words "活点地图", "AliveSpot" and "hddt".
void AliveSpotMainFormReady();
// The processor's answer to any other text: the number 2 opens the map.
void AliveSpotCommand(Tqx2URLProcessor* Sender, const std::u16string& Text, bool& Handled);
