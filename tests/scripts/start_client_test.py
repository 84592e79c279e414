#!/usr/bin/env python3
"""scripts/start-client keeps the stand-ins running while a client of the
program folder runs on in a process it did not start (as its program
upgrade does through the upgrade program), and stops them once the last
client ended. The program folder's client and upgrade program are copies of
the system shell, so that their processes are programs of that folder as
the real ones are; marketgen and standin are small scripts, so no port is
taken but the web site's free one."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
START_CLIENT = os.path.join(ROOT, "scripts", "start-client")

FAKE_MARKETGEN = """#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = --out ] && out=$2; shift; done
mkdir -p "$out/update" && touch "$out/update/updatekey"
"""
FAKE_STANDIN = """#!/bin/sh
echo UPDATEKEY=test
echo ROUTER=127.0.0.1:9012
exec sleep 600
"""
# The client that the first one leaves behind: it runs in a session of its
# own until the test releases it.
SECOND = 'echo $$ > "$1/second.pid"; while [ ! -e "$1/release" ]; do sleep 0.05; done'
# The upgrade program: waits for the client to end, starts it again with an
# environment of its own, and ends.
UPGRADE = ('echo $$ > "$1/upgrade.pid"; while kill -0 "$2" 2>/dev/null; do sleep 0.01; done; '
           'env -i setsid "$3" "$1/second.sh" "$1" < /dev/null > /dev/null 2>&1 & exit 0')
# How the first client ($0, with the test's folder as $1) hands over to the
# second and ends.
HAND_OVERS = [
    ("the client starts itself again", 'setsid "$0" "$1/second.sh" "$1" < /dev/null > /dev/null 2>&1 & exit 0'),
    ("the upgrade program starts the client again",
     'setsid "${0%/*}/qxUpgrade" "$1/upgrade.sh" "$1" $$ "$0" < /dev/null > /dev/null 2>&1 & exit 0'),
]
# Longer than the script takes to notice that a client ended.
SETTLE_SECONDS = 4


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


def read_pid(pidfile):
    try:
        with open(pidfile) as text:
            return int(text.read())
    except (FileNotFoundError, ValueError):
        return None


def wait_until(condition, seconds=120):
    """Whether condition() came true within the (generous) time."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def hand_over(first):
    """The failures of one run whose first client hands over as `first` does."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        app = os.path.join(work, "app")
        os.makedirs(os.path.join(app, "bin"))
        write_script(os.path.join(app, "bin", "marketgen"), FAKE_MARKETGEN)
        write_script(os.path.join(app, "bin", "standin"), FAKE_STANDIN)
        for program in ("qxhost", "qxUpgrade"):
            shutil.copy(shutil.which("sh"), os.path.join(app, program))
        write_script(os.path.join(work, "second.sh"), SECOND)
        write_script(os.path.join(work, "upgrade.sh"), UPGRADE)
        standin_pidfile = os.path.join(app, "testbed", "run", "standin.pid")
        script = subprocess.Popen([START_CLIENT, app, "-c", first, os.path.join(app, "qxhost"), work],
                                  stdout=subprocess.DEVNULL)
        standin = None
        second = lambda: read_pid(os.path.join(work, "second.pid"))
        try:
            if not wait_until(lambda: second() and running(second())):
                failures.append("the second client did not start")
            upgrade = read_pid(os.path.join(work, "upgrade.pid"))
            if upgrade and not wait_until(lambda: not running(upgrade)):
                failures.append("the upgrade program did not end")
            time.sleep(SETTLE_SECONDS)
            standin = read_pid(standin_pidfile)
            if script.poll() is not None:
                failures.append("the script ended while the second client runs")
            if not (standin and running(standin)):
                failures.append("the stand-in was stopped while the second client runs")
        finally:
            open(os.path.join(work, "release"), "w").close()
            status = script.wait(timeout=120)
            # The second client, released, ends before its folder goes.
            wait_until(lambda: not (second() and running(second())))
        if status != 0:
            failures.append(f"the script ended with status {status}")
        if (standin and running(standin)) or os.path.exists(standin_pidfile):
            failures.append("the stand-in still runs after the last client ended")
            subprocess.run([os.path.join(ROOT, "testbed", "stop"), os.path.join(app, "testbed")])
    return failures


def main():
    failed = 0
    for what, first in HAND_OVERS:
        failures = hand_over(first)
        for failure in failures:
            print(f"FAIL {what}: {failure}")
        if not failures:
            print(f"ok {what}: the stand-ins ran as long as the clients")
        failed += bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
