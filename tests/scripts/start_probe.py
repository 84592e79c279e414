#!/usr/bin/env python3
"""Repeat probe of the demo's start under signals (not part of the test run:
it takes minutes). Runs a start many times, scripts/start-client or
testbed/start on its own, and ends each at a random moment of a whole start
(from its first command to its client's end) in one way of each kind:

  INT       Ctrl+C (SIGINT to the start's process group)
  INT2      Ctrl+C twice, 0.05 s apart
  HUP       SIGHUP to the start's process group
  hangup    its terminal closed (SIGHUP from the system; writes fail after it)
  TERM      SIGTERM to the start's process group
  KILL      SIGKILL to the start's process group
  keeper    SIGKILL to the stand-ins' keeper alone (at the random moment, or
            once it has named itself when that comes later)
  twin      two starts at once, 0-0.5 s apart (scripts/start-client only)

After each run it waits for the starts to end, then counts a run with a
start still running two minutes after (it is killed), processes of the
stand-ins left running 30 seconds later, records of starts left in
STATE_DIR/run/starts (the scripts before the stand-ins' keeper kept such
records), a testbed/stop that fails, and a next start that fails (its
client reads its whole settings: ROUTER, updatekey, CommunitySite,
MicroblogPage, TipService, TipSalt); for twin, a start that fails or whose
client lacks a setting.
Whatever is left is stopped before the next run. A completed testbed/start
on its own leaves its stand-ins running by design: they are stopped with
testbed/stop before the count.

Usage: start_probe.py [--runs N] [--workers N] [--alone] [--real BUILD_DIR] [KIND ...]
  --alone       probe testbed/start on its own instead of scripts/start-client
  --real DIR    the build's marketgen and standin (the real quote service
                behind glacier2router, on its fixed ports): run the probe
                under `unshare -rn sh -c 'ip link set lo up && exec "$@"' x ...`,
                with one worker
The probe uses the scripts of the tree it is in; start_fixture's fakes
otherwise.
"""
import argparse
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

from start_fixture import STOP, Folder, checks_settings, hang_up, keeper, kill_keeper, signal_group, wait_until

KINDS = ["INT", "INT2", "HUP", "hangup", "TERM", "KILL", "keeper", "twin"]
# The probe's client: it checks its settings, then runs a moment.
CLIENT = checks_settings("{name}") + "; sleep 0.3"
LEFT_SECONDS = 30


class Probe:
    """A program folder that the runs of the probe use one after another."""

    def __init__(self, work, alone, real):
        os.makedirs(work)
        self.folder = Folder(work)
        if real:
            os.remove(os.path.join(self.folder.app, "bin", "marketgen"))
            os.remove(os.path.join(self.folder.app, "bin", "standin"))
            os.rmdir(os.path.join(self.folder.app, "bin"))
            os.symlink(os.path.join(os.path.abspath(real), "bin"), os.path.join(self.folder.app, "bin"))
        self.alone = alone

    def start(self, name, terminal=False):
        if self.alone:
            return self.folder.start_standins(terminal=terminal)
        return self.folder.start_client(CLIENT.format(name=name), terminal=terminal)

    def records(self):
        starts = os.path.join(self.folder.state, "run", "starts")
        return os.listdir(starts) if os.path.isdir(starts) else []

    def clean_up(self):
        self.folder.clean_up()
        wait_until(lambda: not self.folder.left_running(), 30)
        starts = os.path.join(self.folder.state, "run", "starts")
        for record in self.records():
            os.remove(os.path.join(starts, record))

    def whole_start_seconds(self):
        """How long an undisturbed start takes, from its first command to its client's end
        (the median of three); nothing left after it."""
        times = []
        for _ in range(3):
            began = time.monotonic()
            status = self.start("first").wait(timeout=300)
            times.append(time.monotonic() - began)
            if status != 0:
                raise SystemExit(f"an undisturbed start failed with status {status}")
            if self.alone:
                subprocess.run([STOP, self.folder.state], check=True)
            wait_until(lambda: not self.folder.left_running(), 60)
        return statistics.median(times)

    def run(self, kind, span):
        """One run of the kind; its findings (a set of words)."""
        found = set()
        if kind == "twin":
            starts = [self.start("first")]
            time.sleep(random.uniform(0, 0.5))
            starts.append(self.start("second"))
            for start in starts:
                if self.ended(start) != 0:
                    found.add("start failed")
        else:
            start = self.start("first", terminal=kind == "hangup")
            time.sleep(random.uniform(0, span))
            if kind == "hangup":
                hang_up(start)
            elif kind == "keeper":
                self.kill_keeper(start)
            else:
                signal_group(start, getattr(signal, "SIG" + kind.rstrip("2")))
                if kind == "INT2":
                    time.sleep(0.05)
                    signal_group(start, signal.SIGINT)
            status = self.ended(start)
            if status is None:
                found.add("start hung")
            if (status == 0 and self.alone) or kind == "keeper":
                stop = subprocess.run([STOP, self.folder.state], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if stop.returncode != 0:
                    found.add("stop failed")
        if not wait_until(lambda: not self.folder.left_running(), LEFT_SECONDS):
            found.add("stand-ins left")
        if self.records():
            found.add("records left")
        self.clean_up()
        next_start = self.folder.start_client(CLIENT.format(name="next"))
        if self.ended(next_start) != 0:
            found.add("next start failed")
        self.clean_up()
        return found

    def kill_keeper(self, start):
        """SIGKILL to the stand-ins' keeper, once there is one (none when the start has ended first,
        as a start that found stand-ins kept does)."""
        wait_until(lambda: keeper(self.folder.state) or start.poll() is not None, 60)
        try:
            kill_keeper(self.folder.state)
        except (TypeError, ProcessLookupError):  # there was none, or it ended meanwhile
            pass

    @staticmethod
    def ended(start):
        """The start's status once it has ended (None: it hung, and was killed)."""
        try:
            return start.wait(timeout=120)
        except subprocess.TimeoutExpired:
            start.kill()
            start.wait()
            return None


def probe(kind, span, probes, runs):
    """Runs of the kind, each ended at a random moment within `span` seconds, spread over the
    probes' folders side by side; the count of each finding."""
    counts = {}
    lock = threading.Lock()
    share = [runs // len(probes) + (index < runs % len(probes)) for index in range(len(probes))]

    def work(each, count):
        for _ in range(count):
            for finding in each.run(kind, span):
                with lock:
                    counts[finding] = counts.get(finding, 0) + 1

    with ThreadPoolExecutor(max_workers=len(probes)) as pool:
        list(pool.map(work, probes, share))
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=60)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--alone", action="store_true")
    parser.add_argument("--real")
    parser.add_argument("kinds", nargs="*", default=None)
    arguments = parser.parse_args()
    kinds = arguments.kinds or [kind for kind in KINDS if not (arguments.alone and kind == "twin")]
    workers = 1 if arguments.real else arguments.workers
    with tempfile.TemporaryDirectory() as work:
        probes = [Probe(os.path.join(work, str(index)), arguments.alone, arguments.real) for index in range(workers)]
        span = probes[0].whole_start_seconds()
        print(f"an undisturbed start takes {span:.1f} s; each run ends at a random moment within it", flush=True)
        for kind in kinds:
            counts = probe(kind, span, probes, arguments.runs)
            findings = ", ".join(f"{what} {count}" for what, count in sorted(counts.items())) or "none"
            print(f"{kind}: {arguments.runs} runs; {findings}", flush=True)
        for each in probes:
            each.clean_up()


if __name__ == "__main__":
    sys.exit(main())
