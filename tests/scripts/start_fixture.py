"""A program folder for the tests of the demo's start (scripts/start-client,
testbed/start, testbed/stop) and its repeat probe. Its client and upgrade
program are copies of the system shell, so that their processes are
programs of that folder as the real ones are; marketgen is a small script
and standin a small program that listens on a free loopback port (no fixed
port is taken) and notes its id and port in the test's folder. The
stand-in holds where the test asks, before it listens
({work}/hold-standin-start) or after the signal that ends it
({work}/hold-standin-end), in the way of held_program."""
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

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
import os, signal, socket, time
def hold(moment):
    try:
        os.rename("{work}/hold-standin-" + moment, "{work}/held-standin-" + moment)
    except FileNotFoundError:
        return
    while os.path.exists("{work}/held-standin-" + moment):
        time.sleep(0.05)
ends = {{signal.SIGINT, signal.SIGTERM}}
signal.pthread_sigmask(signal.SIG_BLOCK, ends)
hold("start")
router = socket.socket()
router.bind(("127.0.0.1", 0))
router.listen()
with open("{work}/standins", "a") as noted:
    noted.write("%d %d\\n" % (os.getpid(), router.getsockname()[1]))
print("UPDATEKEY=test")
print("ROUTER=127.0.0.1:%d" % router.getsockname()[1], flush=True)
signal.sigwait(ends)
hold("end")
"""
# The client's settings that a start writes into qxhost.ini's [config].
SETTINGS = ("ROUTER", "updatekey", "CommunitySite", "MicroblogPage", "TipService", "TipSalt")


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


def descendants(pid):
    """The ids of the children of process pid, their children and so on."""
    found = children(pid)
    for child in list(found):
        found += descendants(child)
    return found


def runs_program(pid, program):
    """Whether process pid has a child that runs `program` (past its start)."""
    try:
        return any(os.readlink(f"/proc/{child}/exe").endswith("/" + program) for child in children(pid))
    except FileNotFoundError:
        return False


def waits_for_a_lock(pid):
    """Whether process pid or one of its descendants waits to take a file lock."""
    with open("/proc/locks") as locks:
        waiting = {int(line.split()[5]) for line in locks if line.split()[1] == "->"}
    return bool(waiting & {pid, *descendants(pid)})


def answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5):
            return True
    except OSError:
        return False


def processes_of(folder):
    """The processes (but this one) that name `folder` on their command line or hold a file in it open."""
    real = os.path.realpath(folder)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                named = folder.encode() in cmdline.read()
            files = os.listdir(f"/proc/{entry}/fd")
            opened = any(os.readlink(f"/proc/{entry}/fd/{fd}").startswith(real + "/") for fd in files)
        except OSError:  # it ended meanwhile
            continue
        if named or opened:
            found.append(int(entry))
    return found


def lock_taken(path, shared=False):
    """Whether the lock of the file `path` is held so that a lock of that kind waits."""
    with open(path) as file:
        try:
            fcntl.flock(file, (fcntl.LOCK_SH if shared else fcntl.LOCK_EX) | fcntl.LOCK_NB)
            return False
        except BlockingIOError:
            return True


def keeper(state):
    """The id of the stand-ins' keeper of the state folder that runs and has named itself in their
    lock file; None when none does (the file may name one that has ended)."""
    try:
        with open(os.path.join(state, "run", "standins.lock")) as text:
            pid = int(text.read())
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            arguments = cmdline.read().split(b"\0")
    except (FileNotFoundError, ValueError):
        return None
    return pid if any(each.endswith(b"/keeper") for each in arguments) and state.encode() in arguments else None


def kill_keeper(state):
    """SIGKILL to the stand-ins' keeper alone (the system's out-of-memory killer, a stray kill)."""
    os.kill(keeper(state), signal.SIGKILL)


def wait_until(condition, seconds=120):
    """Whether condition() came true within the (generous) time."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def hang_up(start):
    """Closes the start's terminal (Folder.run), as a terminal window is closed: the system sends
    SIGHUP to its foreground process group, and writes to it fail from then on."""
    os.close(start.terminal)


def signal_group(start, signal_number):
    """Sends a signal to the start's process group, as a terminal does; false when none of it is left."""
    try:
        os.killpg(start.pid, signal_number)
        return True
    except ProcessLookupError:
        return False


def until_released(name):
    """A client that notes its id in the test's folder (NAME.pid) and runs until the test releases it
    by name; it runs no program the test holds."""
    return f'echo $$ > "$1/{name}.pid"; while [ ! -e "$1/release-{name}" ]; do {shutil.which("sleep")} 0.05; done'


def checks_settings(name):
    """A client that notes its id (NAME.pid) and, in NAME.settings, the [config] settings of its
    qxhost.ini that a start writes and it finds there; it ends with status 3 when one is missing."""
    keys = "|".join(SETTINGS)
    return (f'echo $$ > "$1/{name}.pid"; grep -E "^({keys})=" "$0.ini" > "$1/{name}.settings"; '
            f'[ $(cut -d= -f1 "$1/{name}.settings" | sort -u | wc -l) -eq {len(SETTINGS)} ] || exit 3')


class Folder:
    """A program folder in a temporary folder, with the test's scripts."""

    def __init__(self, work):
        self.work = work
        self.app = os.path.join(work, "app")
        self.state = os.path.join(self.app, "testbed")
        os.makedirs(os.path.join(self.app, "bin"))
        write_script(os.path.join(self.app, "bin", "marketgen"), FAKE_MARKETGEN)
        write_script(os.path.join(self.app, "bin", "standin"), FAKE_STANDIN.format(work=work))
        for program in ("qxhost", "qxUpgrade"):
            shutil.copy(shutil.which("sh"), os.path.join(self.app, program))

    def start_client(self, client, interrupts=True, held=(), output=os.devnull, terminal=False):
        """scripts/start-client with a client that runs `client` (its $1 the test's folder), in a
        process group of its own, as a terminal runs a command; with SIGINT ignored unless
        `interrupts` (as a script's background command runs, or one after `trap '' INT`); the
        programs `held` held where the test asks (held_program); its output into the file
        `output`, or with a `terminal` of its own (see run)."""
        return self.run([START_CLIENT, self.app, "-c", client, os.path.join(self.app, "qxhost"), self.work],
                        interrupts, held, output, terminal)

    def start_standins(self, held=(), output=os.devnull, terminal=False):
        """testbed/start on its own, as start_client runs a start."""
        return self.run([START, self.app, self.state], True, held, output, terminal)

    def run(self, command, interrupts, held, output, terminal):
        """A start in a process group of its own. With a `terminal`, it runs in a session of its own
        on a pseudo-terminal whose master end the Popen's `terminal` names (hang_up closes it)."""
        environment = held_program.environment(self.work, held) if held else None
        if terminal:
            master, slave = os.openpty()
            start = subprocess.Popen(["setsid", "--ctty", *command], stdin=slave, stdout=slave, stderr=slave,
                                     env=environment)
            os.close(slave)
            start.terminal = master
            return start
        if not interrupts:
            command = ["sh", "-c", 'trap "" INT; exec "$@"', "sh", *command]
        with open(output, "w") as out:
            return subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, process_group=0, env=environment)

    def standins(self):
        """The stand-ins started so far: (process id, router port) each."""
        try:
            with open(os.path.join(self.work, "standins")) as noted:
                return [tuple(int(field) for field in line.split()) for line in noted]
        except FileNotFoundError:
            return []

    def standins_running(self):
        """Whether the newest stand-in and the web site run and take connections."""
        try:
            with open(os.path.join(self.state, "run", "site.out")) as out:
                site = int(out.readline().split()[1])
        except (FileNotFoundError, IndexError, ValueError):
            return False
        return bool(self.standins()) and running(self.standins()[-1][0]) and answers(self.standins()[-1][1]) \
            and answers(site)

    def left_running(self):
        """The processes of the stand-ins' state folder that run."""
        return processes_of(self.state)

    def nothing_left(self, when, seconds=120):
        """The failures of a folder whose starts and clients have all ended: processes of the
        stand-ins still running once the (generous) time has passed (they are stopped then)."""
        if wait_until(lambda: not self.left_running(), seconds):
            return []
        failures = [f"the stand-ins still run {when}: {self.describe(self.left_running())}"]
        self.clean_up()
        return failures

    @staticmethod
    def describe(pids):
        def command(pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                    return cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except FileNotFoundError:
                return "ended"
        return "; ".join(f"{pid} {command(pid)}" for pid in pids)

    def pid(self, name):
        try:
            with open(os.path.join(self.work, name + ".pid")) as text:
                return int(text.read().split()[0])
        except (FileNotFoundError, ValueError, IndexError):
            return None

    def release(self, name):
        """Lets the client `name` of until_released(name) end."""
        open(os.path.join(self.work, "release-" + name), "w").close()

    def release_all_held(self):
        """Lets every program and stand-in that the test holds go on."""
        for entry in os.listdir(self.work):
            path = os.path.join(self.work, entry)
            if entry.startswith("held-") and os.path.isfile(path):
                try:
                    os.remove(path)
                except FileNotFoundError:  # it went on by itself meanwhile
                    pass

    def clean_up(self):
        """Ends whatever of the folder still runs."""
        self.release_all_held()
        subprocess.run([STOP, self.state], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for pid in self.left_running():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def run_cases(cases):
    """Runs the cases [(name, function answering its failures)] whose names hold the command
    line's argument, a few side by side (they wait, mostly), and prints their results; the
    test's exit status."""
    only = sys.argv[1] if len(sys.argv) > 1 else ""
    chosen = [(what, run) for what, run in cases if only in what]
    with ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(lambda case: case[1](), chosen))
    failed = 0
    for (what, _), failures in zip(chosen, results):
        for failure in failures:
            print(f"FAIL {what}: {failure}")
        if not failures:
            print(f"ok {what}")
        failed += bool(failures)
    return 1 if failed else 0
