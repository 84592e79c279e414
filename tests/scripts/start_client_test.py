#!/usr/bin/env python3
"""scripts/start-client keeps the stand-ins running while a client of the
program folder runs on in a process it did not start (as its program
upgrade does through the upgrade program), and stops them once the last
client ended, also when it found them running with no start left to stop
them; a second start while the folder's client runs keeps the stand-ins it
finds; a Ctrl+C, sent to the start's process group as a terminal sends it,
ends the start and leaves the stand-ins to a client that still runs (they
do not take the signal themselves), and one the start ignores ends nothing;
a start that comes while another stops the stand-ins neither loses them
nor leaves them running after it. The program folder's client and upgrade program are
copies of the system shell, so that their processes are programs of that
folder as the real ones are; marketgen is a small script and standin a small
program that listens on a free loopback port, so no fixed port is taken.
A start that comes as the last one's client has ended is counted by that
start from its look on, so the stand-ins serve its client; a Ctrl+C at any
moment of a start ends it and leaves nothing running and no record of it."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import held_program

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
START_CLIENT = os.path.join(ROOT, "scripts", "start-client")
START = os.path.join(ROOT, "testbed", "start")
STOP = os.path.join(ROOT, "testbed", "stop")

FAKE_MARKETGEN = """#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = --out ] && out=$2; shift; done
mkdir -p "$out/update" && touch "$out/update/updatekey"
"""
# A router that takes connections, as a running stand-in's does, until
# SIGINT or SIGTERM comes, which it waits for as the stand-in does (so that
# it gets a SIGINT also where it started with the signal ignored).
FAKE_STANDIN = """#!/usr/bin/env python3
import signal, socket
ends = {signal.SIGINT, signal.SIGTERM}
signal.pthread_sigmask(signal.SIG_BLOCK, ends)
router = socket.socket()
router.bind(("127.0.0.1", 0))
router.listen()
print("UPDATEKEY=test")
print("ROUTER=127.0.0.1:%d" % router.getsockname()[1], flush=True)
signal.sigwait(ends)
"""
# The client that the first one leaves behind: it runs in a session of its
# own until the test releases it.
SECOND = 'echo $$ > "$1/second.pid"; while [ ! -e "$1/release" ]; do sleep 0.05; done'
# The upgrade program ($1 the test's folder, $2 the client's process, $3 the
# client's program). It replaces its own program file by renaming a new one
# over it, as an upgrade that brings a new upgrade program does, so that it
# runs a file that is gone; then it lets the client end, waits for it, and
# works on for longer than the script's two looks take. It leaves a starter
# (the system shell, no client program) that starts the client again a
# moment after it has ended: a look right after its end finds no client, a
# look a second later finds the new one.
UPGRADE = ('echo $$ > "$1/upgrade.pid"; program=${3%/*}/qxUpgrade; '
           'cp "$program" "$program.new" && mv "$program.new" "$program" && touch "$1/replaced"; '
           'while kill -0 "$2" 2>/dev/null; do sleep 0.01; done; sleep 2.5; '
           'env -i /bin/sh -c \'sleep 0.7; exec setsid "$0" "$1/second.sh" "$1"\' "$3" "$1" '
           '< /dev/null > /dev/null 2>&1 & sleep 0.2; exit 0')
# How the first client ($0, with the test's folder as $1) hands over to the
# second and ends.
HAND_OVERS = [
    ("the client starts itself again", 'setsid "$0" "$1/second.sh" "$1" < /dev/null > /dev/null 2>&1 & exit 0'),
    ("the upgrade program, its own file replaced, starts the client again a moment after it ended",
     'setsid "${0%/*}/qxUpgrade" "$1/upgrade.sh" "$1" $$ "$0" < /dev/null > /dev/null 2>&1 & '
     'while [ ! -e "$1/replaced" ]; do sleep 0.01; done; exit 0'),
]
# A client that runs until the test releases it.
RUNS_UNTIL_RELEASED = 'echo $$ > "$1/first.pid"; while [ ! -e "$1/release" ]; do sleep 0.05; done'
# A client that waits in a program it started (as a terminal's Ctrl+C finds
# one), until a signal ends it.
WAITS = 'echo $$ > "$1/first.pid"; sleep 600'
# A start while the client runs: its program hands the command line over and ends.
HANDS_OVER = "exit 0"
# Longer than the script takes to notice that a client ended.
SETTLE_SECONDS = 4
# testbed/stop in a copy of the scripts' tree, held before or after its work
# where the test asks ({work}/hold-before or hold-after, taken once), until
# the test removes {work}/held: it widens the moment between a start's look
# at the stand-ins and the end of its stop.
HELD_STOP = """#!/bin/sh
hold() {{
  if mv "{work}/hold-$1" "{work}/held" 2>/dev/null; then
    while [ -e "{work}/held" ]; do sleep 0.05; done
  fi
}}
hold before
"{stop}" "$@" || exit
hold after
"""


def write_script(path, text):
    with open(path, "w") as script:
        script.write(text)
    os.chmod(path, 0o755)


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def children(pid):
    """The ids of the children of process pid."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as text:
            return [int(child) for child in text.read().split()]
    except FileNotFoundError:
        return []


def runs_program(pid, program):
    """Whether process pid has a child that runs `program` (past its start)."""
    try:
        return any(os.readlink(f"/proc/{child}/exe").endswith("/" + program) for child in children(pid))
    except FileNotFoundError:
        return False


def kill_with_children(pid):
    """Kills process pid, which runs, and its children."""
    for each in children(pid) + [pid]:
        try:
            os.kill(each, signal.SIGKILL)
        except ProcessLookupError:
            pass


def waits_for_a_lock(pid):
    """Whether process pid or a child of it waits to take a file lock."""
    with open("/proc/locks") as locks:
        waiting = {int(line.split()[5]) for line in locks if line.split()[1] == "->"}
    return bool(waiting & {pid, *children(pid)})


def read_pid(pidfile):
    """The process id a pid file names (the id a testbed pid file starts with)."""
    try:
        with open(pidfile) as text:
            return int(text.read().split()[0])
    except (FileNotFoundError, ValueError, IndexError):
        return None


def after_last_client(folder, status, start, client):
    """The failures once the folder's last client ended: the status of the
    start that ran it, and stand-ins still running (which are stopped then)."""
    failures = [] if status == 0 else [f"{start} ended with status {status}"]
    return failures + nothing_left(folder, f"after {client} ended")


def nothing_left(folder, when):
    """The failures of a folder whose starts have all ended, none of them for
    good with a client running: stand-ins still running (which are stopped
    then), and records of starts left."""
    failures = []
    if not folder.standins_stopped():
        failures.append(f"the stand-ins still run {when}")
        folder.clean_up()
    if folder.start_records():
        failures.append(f"records of starts are left {when}: {folder.start_records()}")
    return failures


def wait_until(condition, seconds=120):
    """Whether condition() came true within the (generous) time."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class Folder:
    """A program folder in a temporary folder, with the test's scripts."""

    def __init__(self, work):
        self.work = work
        self.app = os.path.join(work, "app")
        self.state = os.path.join(self.app, "testbed")
        os.makedirs(os.path.join(self.app, "bin"))
        write_script(os.path.join(self.app, "bin", "marketgen"), FAKE_MARKETGEN)
        write_script(os.path.join(self.app, "bin", "standin"), FAKE_STANDIN)
        for program in ("qxhost", "qxUpgrade"):
            shutil.copy(shutil.which("sh"), os.path.join(self.app, program))
        write_script(os.path.join(work, "second.sh"), SECOND)
        write_script(os.path.join(work, "upgrade.sh"), UPGRADE)

    def start_client(self, client, script=START_CLIENT, interrupts=True, held=(), output=os.devnull):
        """scripts/start-client with a client that runs `client` (its $1 the test's folder), in a
        process group of its own, as a terminal runs a command; with SIGINT ignored unless
        `interrupts` (as a script's background command runs, or one after `trap '' INT`); the
        programs `held` held where the test asks (held_program); its output into the file `output`."""
        ignore_interrupts = None if interrupts else lambda: signal.signal(signal.SIGINT, signal.SIG_IGN)
        with open(output, "w") as out:
            return subprocess.Popen([script, self.app, "-c", client, os.path.join(self.app, "qxhost"), self.work],
                                    stdout=out, process_group=0, preexec_fn=ignore_interrupts,
                                    env=held_program.environment(self.work, held) if held else None)

    def scripts_with_held_stop(self):
        """A copy of the scripts' tree whose testbed/stop the test holds (HELD_STOP); its start-client."""
        tree = os.path.join(self.work, "tree")
        os.makedirs(os.path.join(tree, "scripts"))
        os.makedirs(os.path.join(tree, "testbed"))
        os.symlink(START_CLIENT, os.path.join(tree, "scripts", "start-client"))
        for name in ("start", "pidfiles.sh", "website"):
            os.symlink(os.path.join(os.path.dirname(START), name), os.path.join(tree, "testbed", name))
        write_script(os.path.join(tree, "testbed", "stop"), HELD_STOP.format(work=self.work, stop=STOP))
        return os.path.join(tree, "scripts", "start-client")

    def start_standins(self):
        """The stand-ins, as a start that is gone left them."""
        subprocess.run([START, self.app, self.state], check=True, stdout=subprocess.DEVNULL)

    def standins(self):
        """The process ids of the stand-in and the web site (None for one not started)."""
        return [read_pid(os.path.join(self.state, "run", name + ".pid")) for name in ("standin", "site")]

    def standins_running(self):
        return all(pid and running(pid) for pid in self.standins())

    def standins_stopped(self):
        return not any(pid and running(pid) for pid in self.standins()) and self.standins() == [None, None]

    def start_records(self):
        """The records of starts in the state folder."""
        starts = os.path.join(self.state, "run", "starts")
        return os.listdir(starts) if os.path.isdir(starts) else []

    def pid(self, name):
        return read_pid(os.path.join(self.work, name + ".pid"))

    def release(self, name=None):
        """Lets the clients end that run until released (only the client `name` of until_released(name))."""
        open(os.path.join(self.work, "release-" + name if name else "release"), "w").close()

    def clean_up(self):
        subprocess.run([STOP, self.state])


def hand_over(first, found_running):
    """The failures of one run whose first client hands over as `first` does,
    with stand-ins that the start starts or finds running."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        if found_running:
            folder.start_standins()
        script = folder.start_client(first)
        second = lambda: folder.pid("second")
        try:
            if not wait_until(lambda: second() and running(second())):
                failures.append("the second client did not start")
            upgrade = folder.pid("upgrade")
            if upgrade and not wait_until(lambda: not running(upgrade)):
                failures.append("the upgrade program did not end")
            time.sleep(SETTLE_SECONDS)
            if script.poll() is not None:
                failures.append("the script ended while the second client runs")
            if not folder.standins_running():
                failures.append("the stand-ins were stopped while the second client runs")
        finally:
            folder.release()
            status = script.wait(timeout=120)
            # The second client, released, ends before its folder goes.
            wait_until(lambda: not (second() and running(second())))
            failures += after_last_client(folder, status, "the script", "the last client")
    return failures


def second_start():
    """The failures of a second start while the folder's client runs. The
    build that precedes a start has put a new client program in place by
    renaming it over the old one, so the running client's file is gone."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        first = folder.start_client(RUNS_UNTIL_RELEASED)
        try:
            if not wait_until(lambda: folder.pid("first") and folder.standins_running()):
                return ["the first client or its stand-ins did not start"]
            standins = folder.standins()
            with open(os.path.join(folder.app, "qxhost.ini")) as ini:
                settings = ini.read()
            program = os.path.join(folder.app, "qxhost")
            shutil.copy(program, program + ".new")
            os.rename(program + ".new", program)
            second = folder.start_client(HANDS_OVER)
            try:
                if second.wait(timeout=60) != 0:
                    failures.append(f"the second start ended with status {second.returncode}")
            except subprocess.TimeoutExpired:
                failures.append("the second start did not end while the first client runs")
                second.kill()
            time.sleep(SETTLE_SECONDS)
            if None not in folder.standins() and folder.standins() != standins:
                failures.append("the second start replaced the stand-ins")
            if not folder.standins_running():
                failures.append("the stand-ins were stopped while the first client runs")
            with open(os.path.join(folder.app, "qxhost.ini")) as ini:
                if ini.read() != settings:
                    failures.append("the second start changed the client's settings")
        finally:
            folder.release()
            failures += after_last_client(folder, first.wait(timeout=120), "the first start", "the first client")
    return failures


def start_with_standins_left_running(by_killed_start):
    """The failures of a start that finds stand-ins no client uses, left by
    testbed/start alone or by a start killed with its client (its record
    left behind, `by_killed_start`): its client is the last, so it stops them."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        try:
            if by_killed_start:
                killed = folder.start_client(RUNS_UNTIL_RELEASED)
                if not wait_until(lambda: folder.pid("first") and folder.standins_running()):
                    return ["the first client or its stand-ins did not start"]
                kill_with_children(killed.pid)
                killed.wait()
            else:
                folder.start_standins()
            status = folder.start_client("sleep 0.2").wait(timeout=120)
            if status != 0:
                failures.append(f"the start ended with status {status}")
        finally:
            failures += nothing_left(folder, "after the start's client, the last, ended")
    return failures


def interrupt(script):
    """Ctrl+C on the start as a terminal gives it: SIGINT to its process group."""
    os.killpg(script.pid, signal.SIGINT)
    try:
        script.wait(timeout=120)
        return []
    except subprocess.TimeoutExpired:
        script.kill()
        return ["the start did not end on Ctrl+C"]


def interrupted_while_own_client_runs():
    """The failures of a Ctrl+C on a start while its own client runs: both
    end, and so do the stand-ins."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        script = folder.start_client(WAITS)
        first = lambda: folder.pid("first")
        try:
            if not wait_until(lambda: first() and runs_program(first(), "sleep") and folder.standins_running()):
                failures.append("the client or its stand-ins did not start")
            else:
                failures += interrupt(script)
                if running(first()):
                    failures.append("the client runs on after Ctrl+C")
        finally:
            if first() and running(first()):
                kill_with_children(first())
            script.kill()
            script.wait()
            if not folder.standins_stopped():
                failures.append("the stand-ins still run after Ctrl+C ended the start and its client")
                folder.clean_up()
    return failures


def interrupted_while_restarted_client_runs():
    """The failures of a Ctrl+C on a start while it waits for the client
    that its upgrade program started again: the start ends, the stand-ins
    serve that client on."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        script = folder.start_client(HAND_OVERS[1][1])
        second = lambda: folder.pid("second")
        try:
            if not wait_until(lambda: second() and running(second())):
                return ["the second client did not start"]
            time.sleep(SETTLE_SECONDS)
            failures += interrupt(script)
            if folder.start_records():
                failures.append(f"the start left a record: {folder.start_records()}")
            if not running(second()):
                failures.append("Ctrl+C on the start ended the client it waited for")
            elif not folder.standins_running():
                failures.append("Ctrl+C on the start stopped the stand-ins under the running client")
        finally:
            folder.release()
            wait_until(lambda: not (second() and running(second())))
            folder.clean_up()
    return failures


def interrupt_ignored(restarted):
    """The failures of a Ctrl+C on a start that runs with SIGINT ignored,
    while its own client runs or while it waits for the client that started
    itself again (`restarted`): nothing ends, neither the start nor the
    client nor the stand-ins, until the client ends."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        output = os.path.join(work, "start.out")
        client = "second" if restarted else "first"
        script = folder.start_client(HAND_OVERS[0][1] if restarted else RUNS_UNTIL_RELEASED,
                                     interrupts=False, output=output)
        try:
            if not wait_until(lambda: folder.pid(client) and folder.standins_running() and
                              (not restarted or waits_for(output, folder.pid(client)))):
                return ["the client or its stand-ins did not start"]
            if restarted:
                time.sleep(SETTLE_SECONDS)  # the start waits for the client by now
            os.killpg(script.pid, signal.SIGINT)
            time.sleep(SETTLE_SECONDS)
            if script.poll() is not None or not running(folder.pid(client)):
                failures.append("the ignored Ctrl+C ended the start or the client")
            if not folder.standins_running():
                failures.append("the ignored Ctrl+C ended the stand-ins under the running client")
        finally:
            folder.release()
            failures += after_last_client(folder, script.wait(timeout=120), "the start", "the client")
    return failures


def waits_for(output, pid):
    """Whether the start whose output is in the file `output` has said that it waits for process pid."""
    with open(output) as text:
        return pid is not None and f"process {pid} " in text.read()


def until_released(name):
    """A client that runs until the test releases it by name (its id in the test's folder, NAME.pid),
    which runs no program the test holds."""
    return f'echo $$ > "$1/{name}.pid"; while [ ! -e "$1/release-{name}" ]; do {shutil.which("sleep")} 0.05; done'


# A client of the next start, which waits in a program it started until a signal ends it.
NEXT_WAITS = 'echo $$ > "$1/next.pid"; sleep 600'


def start_during_a_stop(hold):
    """The failures of a start that comes while the start that owned the
    stand-ins stops them, its client having ended; that stop is held `hold`
    ("before" or "after") its work until the next start has its client
    running or waits for the other start. The next start's client must have
    stand-ins, and a Ctrl+C on that start must stop them."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        script = folder.scripts_with_held_stop()
        first = folder.start_client(until_released("first"), script)
        following = None
        next_client = lambda: folder.pid("next")
        try:
            if not wait_until(lambda: folder.pid("first") and folder.standins_running()):
                return ["the first client or its stand-ins did not start"]
            open(os.path.join(work, "hold-" + hold), "w").close()
            folder.release("first")
            if not wait_until(lambda: os.path.exists(os.path.join(work, "held"))):
                return ["the first start did not stop the stand-ins after its client"]
            following = folder.start_client(NEXT_WAITS, script)
            client_runs = lambda: next_client() and runs_program(next_client(), "sleep")
            if not wait_until(lambda: client_runs() or waits_for_a_lock(following.pid)):
                failures.append("the next start neither ran its client nor waited")
            os.remove(os.path.join(work, "held"))
            first.wait(timeout=120)
            if not wait_until(client_runs):
                failures.append("the next start's client did not start")
            elif not folder.standins_running():
                failures.append("the next start's client runs without stand-ins")
            failures += interrupt(following)
            if not folder.standins_stopped():
                failures.append("the stand-ins still run after Ctrl+C ended the next start and its client")
        finally:
            for start in (first, following):
                if start:
                    start.kill()
                    start.wait()
            if next_client() and running(next_client()):
                kill_with_children(next_client())
            folder.clean_up()
    return failures


def interrupt_before_client(folder, start, client):
    """Ctrl+C on a start before its client `client` (until_released) opens:
    the failures when the client opens all the same (it is let go then)."""
    os.killpg(start.pid, signal.SIGINT)
    wait_until(lambda: start.poll() is not None or folder.pid(client))
    if not folder.pid(client):
        return []
    folder.release(client)
    return ["the client opened after Ctrl+C"]


def quick_restart(while_looking, interrupted):
    """The failures of a start that comes as the last start's client ends:
    before it has ended, or after, while that start looks whether a client
    of the folder runs (held between its two looks, `while_looking`). Held
    as it writes its client's settings until the last start has ended, it
    then runs its client, which must have the stand-ins until it ends (they
    stop after it), or takes a Ctrl+C (`interrupted`), which must stop them."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        first = folder.start_client(until_released("first"), held=["sleep"])
        following = None
        try:
            if not wait_until(lambda: folder.pid("first") and folder.standins_running()):
                return ["the first client or its stand-ins did not start"]
            if while_looking:
                held_program.hold(work, "sleep")
                folder.release("first")
                if not wait_until(lambda: held_program.held(work, "sleep") or first.poll() is not None):
                    return ["the first start did not look twice for a client"]
            held_program.hold(work, "awk")
            following = folder.start_client(until_released("next"), held=["awk"])
            # The next start has looked at the stand-ins, or waits to.
            if not wait_until(lambda: held_program.held(work, "awk") or waits_for_a_lock(following.pid)):
                return ["the next start neither came to its client's settings nor waited"]
            if while_looking:
                held_program.release(work, "sleep")
            else:
                folder.release("first")
            first.wait(timeout=120)
            if not wait_until(lambda: held_program.held(work, "awk") or following.poll() is not None):
                return ["the next start did not come to its client's settings"]
            if interrupted:
                failures += interrupt_before_client(folder, following, "next")
            else:
                held_program.release(work, "awk")
                if not wait_until(lambda: folder.pid("next") or following.poll() is not None):
                    failures.append("the next start's client did not start")
                elif not folder.standins_running():
                    failures.append("the next start's client runs without stand-ins")
                folder.release("next")
            status = following.wait(timeout=120)
            if not interrupted and status != 0:
                failures.append(f"the next start ended with status {status}")
            failures += nothing_left(folder, "after the next start ended")
        finally:
            folder.release("first")
            folder.release("next")
            for name in ("sleep", "awk"):
                if held_program.held(work, name):
                    held_program.release(work, name)
            for start in (first, following):
                if start:
                    start.wait(timeout=120)
            folder.clean_up()
    return failures


# A client that waits in a program it started until a Ctrl+C, on which it
# ends normally, as the client does.
ENDS_ON_CTRL_C = 'trap "exit 0" INT; echo $$ > "$1/first.pid"; sleep 600'
# The moments of a start that a Ctrl+C comes at: the program of the start
# held there (None: the start's client runs).
INTERRUPTED_MOMENTS = [
    ("before its look at the stand-ins", "mkdir"),
    ("while the stand-ins start", "grep"),
    ("while it writes its client's settings", "awk"),
    ("while its client runs", None),
]


def interrupted_start(held):
    """The failures of a Ctrl+C on a start, the first of its folder, while
    its program `held` is held (or its client runs): the start ends, its
    client does not open (or ends), and it leaves no stand-ins running and
    no record of it."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        if held:
            held_program.hold(work, held)
            start = folder.start_client(until_released("first"), held=[held])
            ready = lambda: held_program.held(work, held)
        else:
            start = folder.start_client(ENDS_ON_CTRL_C)
            ready = lambda: folder.pid("first") and runs_program(folder.pid("first"), "sleep")
        try:
            if not wait_until(lambda: ready() or start.poll() is not None) or start.poll() is not None:
                return [f"the start did not come to the moment (status {start.poll()})"]
            if held:
                failures += interrupt_before_client(folder, start, "first")
            else:
                failures += interrupt(start)
            start.wait(timeout=120)
            failures += nothing_left(folder, "after Ctrl+C ended the start")
        finally:
            folder.release("first")
            start.kill()
            start.wait()
            folder.clean_up()
    return failures


def start_while_waiting_for_restarted_client():
    """The failures of a start that hands its command line over to the
    client the upgrade program started again, and ends, while the start that
    started the stand-ins waits for that client: the stand-ins serve that
    client and stop once it has ended."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        output = os.path.join(work, "first.out")
        script = folder.start_client(HAND_OVERS[1][1], output=output)
        try:
            if not wait_until(lambda: waits_for(output, folder.pid("second"))):
                return ["the start did not wait for the client its upgrade started again"]
            other = folder.start_client(HANDS_OVER)
            if other.wait(timeout=120) != 0:
                failures.append(f"the other start ended with status {other.returncode}")
            if script.poll() is not None:
                failures.append("the first start ended while the client it waits for runs")
            if not folder.standins_running():
                failures.append("the stand-ins were stopped while the client runs")
        finally:
            folder.release()
            failures += after_last_client(folder, script.wait(timeout=120), "the first start",
                                          "the client the upgrade started again")
    return failures


def main():
    cases = [(what + (", stand-ins found running" if found else ""),
              lambda first=first, found=found: hand_over(first, found))
             for what, first in HAND_OVERS for found in (False, True)]
    cases += [("a second start while the client runs", second_start),
              ("a start that finds stand-ins no client uses", lambda: start_with_standins_left_running(False)),
              ("a start that finds the stand-ins of a start killed with its client",
               lambda: start_with_standins_left_running(True)),
              ("Ctrl+C while the start's own client runs", interrupted_while_own_client_runs),
              ("Ctrl+C while the client the upgrade started again runs", interrupted_while_restarted_client_runs)]
    cases += [("Ctrl+C on a start that runs with SIGINT ignored" + (", waiting for the client started again" if restarted else ""),
               lambda restarted=restarted: interrupt_ignored(restarted)) for restarted in (False, True)]
    cases += [(f"a start while the last start's stop is held {hold} its work",
               lambda hold=hold: start_during_a_stop(hold)) for hold in ("before", "after")]
    cases += [("a start as the last start's client ends, " + ("after it, while that start looks for clients" if looking else
                                                             "before it") + (", Ctrl+C before its client" if interrupted else ""),
               lambda looking=looking, interrupted=interrupted: quick_restart(looking, interrupted))
              for looking in (False, True) for interrupted in (False, True)]
    cases += [("Ctrl+C on a start " + moment, lambda held=held: interrupted_start(held))
              for moment, held in INTERRUPTED_MOMENTS]
    cases += [("a start that hands over to the client the upgrade started again, which the first start waits for",
               start_while_waiting_for_restarted_client)]
    only = sys.argv[1] if len(sys.argv) > 1 else ""  # a part of the names of the cases to run
    failed = 0
    for what, run in cases:
        if only not in what:
            continue
        failures = run()
        for failure in failures:
            print(f"FAIL {what}: {failure}")
        if not failures:
            print(f"ok {what}")
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
