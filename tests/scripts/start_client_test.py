#!/usr/bin/env python3
"""scripts/start-client keeps the stand-ins running while the client runs on
in a process it started again (as its program upgrade does through the
upgrade program), and stops them once the last process of the run ended.
The program folder's client is a copy of the system shell, so that its
process is a program of that folder as the real client's is; marketgen and
standin are small scripts, so no port is taken but the web site's free one."""
import os
import select
import shutil
import subprocess
import sys
import tempfile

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
RESTARTED = 'while [ ! -e "$1/release" ]; do sleep 0.05; done'
# The first client: starts the next one the way the upgrade program does and
# ends.
FIRST = 'setsid "$0" -c \'' + RESTARTED + '\' "$0" "$1" < /dev/null > /dev/null 2>&1 & exit 0'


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
    except FileNotFoundError:
        return None


def next_line(stream):
    """The next line of the script's output; "" once it ended (a generous
    bound only keeps a broken run from hanging)."""
    ready, _, _ = select.select([stream], [], [], 120)
    return stream.readline() if ready else ""


def main():
    with tempfile.TemporaryDirectory() as work:
        app = os.path.join(work, "app")
        os.makedirs(os.path.join(app, "bin"))
        write_script(os.path.join(app, "bin", "marketgen"), FAKE_MARKETGEN)
        write_script(os.path.join(app, "bin", "standin"), FAKE_STANDIN)
        shutil.copy(shutil.which("sh"), os.path.join(app, "qxhost"))
        client = os.path.join(app, "qxhost")
        standin_pidfile = os.path.join(app, "testbed", "run", "standin.pid")
        script = subprocess.Popen([START_CLIENT, app, "-c", FIRST, client, work],
                                  stdout=subprocess.PIPE, text=True)
        failures = []
        standin = None
        try:
            line = next_line(script.stdout)
            while line and "the client goes on" not in line:
                line = next_line(script.stdout)
            standin = read_pid(standin_pidfile)
            if not line:
                failures.append("the script ended with the first client")
            if not (standin and running(standin)):
                failures.append("the stand-in was stopped while the restarted client runs")
        finally:
            open(os.path.join(work, "release"), "w").close()
            status = script.wait(timeout=120)
            script.stdout.close()
        if status != 0:
            failures.append(f"the script ended with status {status}")
        if (standin and running(standin)) or os.path.exists(standin_pidfile):
            failures.append("the stand-in still runs after the last client ended")
            subprocess.run([os.path.join(ROOT, "testbed", "stop"), os.path.join(app, "testbed")])
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("the stand-ins ran as long as the client's run, restart included")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
