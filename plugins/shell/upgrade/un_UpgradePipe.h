// The private pipe between the client and the upgrade program. The client
// starts the program with one end of a socket pair as its standard input and
// output and sends one command per line (UTF-8, LF); the program answers each
// with "OK", "OK <value>" or "FAIL <reason>". Nobody else can reach it: the
// program opens no endpoint of its own.
#pragma once

namespace qxupgrade {

inline constexpr char CmdTargetPath[] = "TARGET";       // <folder>
inline constexpr char CmdGetTargetPath[] = "TARGET?";   // -> OK <folder with its trailing "/">
inline constexpr char CmdSourcePath[] = "SOURCE";       // <folder>
inline constexpr char CmdBackupPath[] = "BACKUP";       // <folder>, empty: no backup
inline constexpr char CmdPublicKey[] = "KEY";           // <base64 of the update key>
inline constexpr char CmdWaitProcess[] = "WAITPID";     // <process id>, 0: no wait
inline constexpr char CmdAddFile[] = "ADDFILE";         // <name> -> OK | FAIL <reason>
inline constexpr char CmdAddFileToDelete[] = "DELETE";  // <path>
inline constexpr char CmdCancel[] = "CANCEL";
inline constexpr char CmdDoUpgrade[] = "DOUPGRADE";  // <command line>; OK once the client is watched

inline constexpr char AnswerOk[] = "OK";
inline constexpr char AnswerFail[] = "FAIL";

// The program's log in its own folder.
inline constexpr char LogFileName[] = "qxUpgrd.log";
// The program's file beside the client.
inline constexpr char ProgramName[] = "qxUpgrade";

}  // namespace qxupgrade
