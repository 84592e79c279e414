#pragma once
// Work that may crash, run away or fill the disk runs in a child process with
// limits, so that a fault there costs the work, never the caller's process.
// The limits are on what the child uses (processor time, memory, file size),
// never on the time it takes: a busy machine makes honest work slower, and
// must not end it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qxos {

struct ChildLimits {
  // Processor time the child may use (whole seconds, as the kernel counts
  // it); it ends with SIGXCPU when it uses more. The child's own use, not the
  // time it takes: on a machine busy with other work an honest child takes
  // longer, never more.
  std::chrono::seconds processorTime{60};
  // How long the child may go without using the processor at all (stopped,
  // asleep, blocked on a lock or a device); it is killed then. Far above any
  // pause of an honest child however busy the machine is, since a child
  // waiting for a processor gets one within moments.
  std::chrono::milliseconds stallTime{60000};
  // Address space the child may add to what it inherits (bytes).
  std::uint64_t memory = std::uint64_t{512} << 20;
  // Largest file the child may write (bytes); a larger write ends it with
  // SIGXFSZ.
  std::uint64_t fileSize = std::uint64_t{1} << 30;
};

struct ChildOutcome {
  enum class End { Exited, Signalled, Stalled };
  End end = End::Exited;
  // The exit code (Exited) or the signal number (Signalled, Stalled).
  int code = 0;

  bool succeeded() const { return end == End::Exited && code == 0; }
  // "exit code 3", "signal 11 (Segmentation fault)", "signal 24 at its limit
  // of 60 s of processor time", "signal 25 at its limit of 1073741824 bytes
  // per file", "killed after 60000 ms without using the processor".
  std::string describe(const ChildLimits& limits) const;
};

// Forks a child that runs `work` under `limits` and ends with its result (0
// to 255; an exception gives 255). The child keeps only descriptors 0 to 2
// of the caller's, writes no core file and runs no exit handlers of the
// caller. Throws OsError when no child can be made.
//
// The child is a copy of a process that may have other threads: `work`
// should use only what it creates itself (files it opens, objects it makes),
// never locks or handles the caller's threads share.
//
// While the child runs, `whileWaiting` (when given) runs in the caller's
// thread every few milliseconds: a caller whose windows must keep drawing
// lets their events through there. Should it throw, the child is killed and
// awaited before the exception passes on.
ChildOutcome runInChild(const ChildLimits& limits, const std::function<int()>& work,
                        const std::function<void()>& whileWaiting = {});

}  // namespace qxos
