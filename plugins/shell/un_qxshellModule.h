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

class Tfmqxshell;
// Hands the main window what its quit ends (the data download, the index
// calculations).
void ConnectShellWork(Tfmqxshell& Window);

// Ends the application without asking: through the main window's quit when
// there is one (the work in progress ends first), else the event loops end
// at once; the host then shuts down as usual.
void TerminateApplication();
