// What the main window asks of the plug-in object of qxshell besides its
// services: the host log, the standard output and the host's context.
#pragma once

#include "platform/com/qxcom.h"
#include "qx2base/interfaces/qxhost50_TLB.h"

#include <QString>

void ShellLog(const QString& Text);
// One line to the standard output, which the host logs.
void ShellStdOut(const QString& Line);

class Tqx2CmdLineProcessorManager;
// The command-line processor manager of the process; null before its first
// request.
Tqx2CmdLineProcessorManager* ShellCmdLineManager();

// The host's application context, as the plug-in object keeps it.
qxcom::ComPtr<Iqx2AppContext> ShellAppContext();

// Ends the application at once: the event loops end without asking any
// window to close (the exit confirmation included); the host then shuts
// down as usual.
void TerminateApplication();
