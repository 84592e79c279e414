// Every Berkeley DB flag combination the quote module passes, by name.
//
// Flags are written only with the library's own symbolic names; the numbers
// behind them differ between library versions.
#pragma once

#include <db_cxx.h>

#include <cstdint>

namespace VKN::VKNChunk::DbFlags {

// Opening the environment: a transactional, free-threaded environment with
// locking, logging and a shared cache, created when missing.
inline constexpr std::uint32_t kEnvOpenDefault =
    DB_CREATE | DB_THREAD | DB_USE_ENVIRON | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN;
// Recovery at open: normal first, catastrophic (in place of normal) second.
inline constexpr std::uint32_t kEnvRecover = DB_RECOVER;
inline constexpr std::uint32_t kEnvRecoverFatal = DB_RECOVER_FATAL;

// Environment behaviour: plain database opens and operations without a
// transaction are transactional, and a commit writes its log records to the
// operating system without waiting for the disk (a crash of the program
// loses nothing committed; a crash of the machine may lose the last commits).
inline constexpr std::uint32_t kEnvBehaviour = DB_AUTO_COMMIT | DB_TXN_WRITE_NOSYNC;

// Verbose output of the environment, one category per call.
inline constexpr std::uint32_t kEnvVerboseRecovery = DB_VERB_RECOVERY;
inline constexpr std::uint32_t kEnvVerboseDeadlock = DB_VERB_DEADLOCK;

// Victim policy of the deadlock detector, both automatic (on every lock
// conflict) and on the database thread's periodic tick.
inline constexpr std::uint32_t kDeadlockPolicy = DB_LOCK_DEFAULT;

// The periodic statistics file: everything, of every subsystem.
inline constexpr std::uint32_t kEnvStatPrint = DB_STAT_ALL | DB_STAT_SUBSYSTEM;

// Log archiving: remove the log files that are no longer needed.
inline constexpr std::uint32_t kLogArchiveRemove = DB_ARCH_REMOVE;

// Opening a shared database or a table of a database map.
inline constexpr std::uint32_t kSharedDbOpen = DB_CREATE | DB_THREAD | DB_AUTO_COMMIT;
// Added to the open flags after a damaged database was removed.
inline constexpr std::uint32_t kDbCreate = DB_CREATE;
// Databases of an unlogged file (the temporary index file): changes write no
// log records; transactions keep their atomicity and isolation, but what had
// not reached the file when its process ended is lost (SharedDB.h).
inline constexpr std::uint32_t kDbNotLogged = DB_TXN_NOT_DURABLE;
// Closing a database whose pages the caller has written out already (one
// sync of the whole cache before every handle closes at shut-down).
inline constexpr std::uint32_t kCloseNoSync = DB_NOSYNC;
// Removing a whole database file through the environment, in a transaction
// of its own.
inline constexpr std::uint32_t kRemoveAutoCommit = DB_AUTO_COMMIT;

// The database file check's verifier reads the file's pages into its cache
// and never maps the file (DbFileCheck.cpp).
inline constexpr std::uint32_t kEnvNoMmap = DB_NOMMAP;

// Commits (and transaction begins) that need not wait for the disk.
inline constexpr std::uint32_t kTxnNoSync = DB_TXN_WRITE_NOSYNC;

// Cursors that read outside a transaction: committed data only, locks
// released as the cursor moves on.
inline constexpr std::uint32_t kCursorReadCommitted = DB_READ_COMMITTED;
// Cursor writes that replace the value of an existing key.
inline constexpr std::uint32_t kCursorPutReplace = DB_KEYFIRST;
// Cursor reads of exactly one key.
inline constexpr std::uint32_t kCursorGetExact = DB_SET;
// Cursor reads of the first key at or after a given one, and of the next key.
inline constexpr std::uint32_t kCursorGetAtOrAfter = DB_SET_RANGE;
inline constexpr std::uint32_t kCursorGetNext = DB_NEXT;

}  // namespace VKN::VKNChunk::DbFlags
