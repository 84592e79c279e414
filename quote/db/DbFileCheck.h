// Berkeley DB's verifier and its salvage read every page of a file, and on
// crafted or damaged pages they have faults of their own (reads past a page,
// double frees, loops that never end). Both run here in a child process with
// limits on processor time, memory and output, so that such a fault costs the
// check, never the client. Neither is ever run in the client's own process.
// What a check uses is bounded, never how long it takes while it works: on a
// busy machine a sound file's check takes longer, and still checks out. A
// check can take seconds: while it runs, the calling thread's pump (when it
// has one, see platform/com/thread_pump.h) lets that thread's events through.
#pragma once

#include <string>

#include "platform/os/child_process.h"

namespace VKN::VKNChunk {

// The limits of a check of `file`: 10 s of processor time plus 1 s per 4 MiB
// of the file, a minute at most without using the processor, 512 MiB of
// memory, and a dump of at most four times the file plus 1 MiB.
qxos::ChildLimits dbFileCheckLimits(const std::string& file);

// True when the verifier finds every database of the file sound; otherwise
// `reason` (when not null) says what it found, or how the check ended. The
// limits are dbFileCheckLimits unless given.
bool verifyDatabaseFile(const std::string& file, std::string* reason);
bool verifyDatabaseFile(const std::string& file, std::string* reason, const qxos::ChildLimits& limits);

// How a salvage ended.
enum class SalvageEnd {
  Sound,     // it ran to its end and found the file sound
  Damaged,   // it ran to its end and found faults
  CutShort,  // it crashed or passed a limit: the dump holds what came before
  NoDump,    // the dump file cannot be written
};

// Writes what the salvage can read of `file` into `dump` as dump text
// (byte-value form, as db5.3_load reads it); `reason` (when not null) says
// why it did not end sound. The limits are dbFileCheckLimits unless given.
SalvageEnd salvageDatabaseFile(const std::string& file, const std::string& dump, std::string* reason);
SalvageEnd salvageDatabaseFile(const std::string& file, const std::string& dump, std::string* reason,
                               const qxos::ChildLimits& limits);

}  // namespace VKN::VKNChunk
