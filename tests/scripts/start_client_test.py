#!/usr/bin/env python3
"""scripts/start-client keeps the stand-ins running while a client of the
program folder runs on in a process it did not start (as its program
upgrade does through the upgrade program), and their keeper stops them once
the last client ended; stand-ins that testbed/start started on its own run
on until testbed/stop; a second start while the folder's client runs keeps
the stand-ins it finds and hands over; a Ctrl+C that the start ignores ends
nothing; a start that comes as the last one's client ends, or while the
stand-ins stop after it (it waits for the users' lock meanwhile), gets
stand-ins for its client, and leaves none once it ended; a start after
testbed/stop leaves none either; two starts at once both run their
clients, each with its whole settings, put in place in a new file (a
client that has the old one open reads it whole). (Signals at each moment
of a start: start_signals_test.)"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

import held_program
from start_fixture import (STOP, Folder, checks_settings, lock_taken, run_cases, running, until_released,
                           wait_until, waits_for_a_lock)

# What the stand-ins' keeper says as it looks for the folder's clients.
SECOND_LOOK = "a second look in a second"
KEPT_UNTIL_STOP = "the stand-ins run until testbed/stop"
WAITS_FOR = "the client goes on in process"
# The upgrade program ($1 the test's folder, $2 the client's process, $3 the
# client's program). It replaces its own program file by renaming a new one
# over it, as an upgrade that brings a new upgrade program does, so that it
# runs a file that is gone; then it lets the client end, waits for it, and
# works on for longer than the keeper's two looks take. It leaves a starter
# (the system shell, no client program) that starts the client again a
# moment after it has ended: once the keeper's look right after its end has
# found no client, so that the keeper's look a second later finds the new one
# however busy the machine (the starter then has a second to run it).
# It need not wait when the keeper waits for the starter itself (the look
# came as the upgrade forked it, which runs the upgrade program until it
# starts its own: it then goes on as the client) or keeps the stand-ins until
# testbed/stop.
def upgrade_script(folder):
    return ('echo $$ > "$1/upgrade.pid"; program=${3%/*}/qxUpgrade; '
            'cp "$program" "$program.new" && mv "$program.new" "$program" && touch "$1/replaced"; '
            'while kill -0 "$2" 2>/dev/null; do sleep 0.01; done; sleep 2.5; '
            'env -i setsid /bin/sh -c \''
            f'until grep -q -e "{SECOND_LOOK}" -e "{KEPT_UNTIL_STOP}" -e "{WAITS_FOR} $$ " "$2"; '
            'do sleep 0.01; done; '
            f'exec "$0" "$1/second.sh" "$1"\' "$3" "$1" {shlex.quote(keeper_out(folder))} < /dev/null > /dev/null 2>&1 & exit 0')


# How the first client ($0, with the test's folder as $1) hands over to the
# second (second.sh, until_released("second")) and ends.
HAND_OVERS = [
    ("the client starts itself again", 'setsid "$0" "$1/second.sh" "$1" < /dev/null > /dev/null 2>&1 & exit 0'),
    ("the upgrade program, its own file replaced, starts the client again a moment after it ended",
     'setsid "${0%/*}/qxUpgrade" "$1/upgrade.sh" "$1" $$ "$0" < /dev/null > /dev/null 2>&1 & '
     'while [ ! -e "$1/replaced" ]; do sleep 0.01; done; exit 0'),
]
# A start while the client runs: its program hands the command line over and ends.
HANDS_OVER = "exit 0"


def write_script(path, text):
    with open(path, "w") as script:
        script.write(text)


def keeper_out(folder):
    """What the stand-ins' keeper says goes into this file."""
    return os.path.join(folder.state, "run", "keeper.out")


def keeper_says(folder, text):
    """Whether the stand-ins' keeper has said `text`."""
    try:
        with open(keeper_out(folder)) as out:
            return text in out.read()
    except FileNotFoundError:
        return False


def kept_for(folder, pid):
    """Waits until the keeper has decided on the stand-ins while client pid runs: true when it keeps
    them for that client, false when it stops them."""
    wait_until(lambda: keeper_says(folder, f"{WAITS_FOR} {pid} ") or keeper_says(folder, "the stand-ins stop"))
    return keeper_says(folder, f"{WAITS_FOR} {pid} ")


def hand_over(first, on_their_own):
    """The failures of one run whose first client hands over as `first` does, with stand-ins that
    the start starts or finds started by testbed/start on its own (`on_their_own`): they serve the
    client started again and stop after it, or run on until testbed/stop."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        write_script(os.path.join(work, "second.sh"), until_released("second"))
        write_script(os.path.join(work, "upgrade.sh"), upgrade_script(folder))
        if on_their_own and folder.start_standins().wait(timeout=120) != 0:
            return ["testbed/start on its own failed"]
        script = folder.start_client(first)
        second = lambda: folder.pid("second")
        try:
            if not wait_until(lambda: second() and running(second())):
                return ["the second client did not start"]
            status = script.wait(timeout=120)
            if status != 0:
                failures.append(f"the start ended with status {status}")
            if on_their_own:
                if not wait_until(lambda: keeper_says(folder, KEPT_UNTIL_STOP)):
                    failures.append("the stand-ins started on their own are not kept until testbed/stop")
            elif not kept_for(folder, second()):
                failures.append("the keeper stopped the stand-ins while the second client runs")
            if not folder.standins_running():
                failures.append("the stand-ins do not run while the second client runs")
        finally:
            folder.release("second")
            wait_until(lambda: not (second() and running(second())))
            if on_their_own:
                if not folder.standins_running():
                    failures.append("the stand-ins started on their own were stopped")
                subprocess.run([STOP, folder.state], check=True)
            failures += folder.nothing_left("after the last client ended")
    return failures


def second_start():
    """The failures of a second start while the folder's client runs. The
    build that precedes a start has put a new client program in place by
    renaming it over the old one, so the running client's file is gone."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        first = folder.start_client(until_released("first"))
        try:
            if not wait_until(lambda: folder.pid("first") and folder.standins_running()):
                return ["the first client or its stand-ins did not start"]
            standins = folder.standins()
            with open(os.path.join(folder.app, "qxhost.ini")) as ini:
                settings = ini.read()
            program = os.path.join(folder.app, "qxhost")
            shutil.copy(program, program + ".new")
            os.rename(program + ".new", program)
            status = folder.start_client(HANDS_OVER).wait(timeout=120)
            if status != 0:
                failures.append(f"the second start ended with status {status}")
            if folder.standins() != standins:
                failures.append("the second start replaced the stand-ins")
            if not folder.standins_running():
                failures.append("the stand-ins were stopped while the first client runs")
            with open(os.path.join(folder.app, "qxhost.ini")) as ini:
                if ini.read() != settings:
                    failures.append("the second start changed the client's settings")
        finally:
            folder.release("first")
            status = first.wait(timeout=120)
            if status != 0:
                failures.append(f"the first start ended with status {status}")
            failures += folder.nothing_left("after the first client ended")
    return failures


def interrupt_ignored():
    """The failures of a Ctrl+C on a start that runs with SIGINT ignored (as a script's background
    command runs) while its client runs: the client ends normally when released, and the start
    with its status; the stand-ins stop after it."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        script = folder.start_client(until_released("first"), interrupts=False)
        try:
            if not wait_until(lambda: folder.pid("first") and folder.standins_running()):
                return ["the client or its stand-ins did not start"]
            os.killpg(script.pid, signal.SIGINT)
        finally:
            folder.release("first")
            status = script.wait(timeout=120)
            if status != 0:
                failures.append(f"the start ended with status {status} after the ignored Ctrl+C")
            failures += folder.nothing_left("after the client ended")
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


def quick_restart(while_stopping, interrupted):
    """The failures of a start that comes as the last start's client ends: before it has ended, or
    after, while the stand-ins stop (the stand-in holds its end until the next start waits). Held
    as it writes its client's settings until the last start has ended, it then runs its client,
    which must have the stand-ins until it ends (they stop after it), or takes a Ctrl+C
    (`interrupted`), which must leave none."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        first = folder.start_client(until_released("first"))
        following = None
        try:
            if not wait_until(lambda: folder.pid("first") and folder.standins_running()):
                return ["the first client or its stand-ins did not start"]
            if while_stopping:
                held_program.hold(work, "standin-end")
                folder.release("first")
                if not wait_until(lambda: held_program.held(work, "standin-end")):
                    return ["the stand-ins did not stop after the first client"]
                # Else a start that comes before the settings are gone takes the stand-ins for running ones.
                if not lock_taken(os.path.join(folder.state, "run", "users.lock"), shared=True):
                    failures.append("the users' lock is free while the stand-ins stop: a start does not wait")
            held_program.hold(work, "awk")
            following = folder.start_client(until_released("next"), held=["awk"])
            # The next start has looked at the stand-ins, or waits to.
            if not wait_until(lambda: held_program.held(work, "awk") or waits_for_a_lock(following.pid)):
                return ["the next start neither came to its client's settings nor waited"]
            if while_stopping:
                held_program.release(work, "standin-end")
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
            failures += folder.nothing_left("after the next start ended")
        finally:
            folder.release("first")
            folder.release("next")
            folder.release_all_held()
            for start in (first, following):
                if start:
                    start.wait(timeout=120)
            folder.clean_up()
    return failures


def start_while_waiting_for_restarted_client():
    """The failures of a start that hands its command line over to the client the upgrade program
    started again, and ends, while the keeper waits for that client: the stand-ins serve that
    client and stop once it has ended."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        write_script(os.path.join(work, "second.sh"), until_released("second"))
        write_script(os.path.join(work, "upgrade.sh"), upgrade_script(folder))
        script = folder.start_client(HAND_OVERS[1][1])
        second = lambda: folder.pid("second")
        try:
            if not wait_until(lambda: second() and running(second())) or not kept_for(folder, second()):
                return ["the keeper did not wait for the client the upgrade started again"]
            standins = folder.standins()
            status = folder.start_client(HANDS_OVER).wait(timeout=120)
            if status != 0:
                failures.append(f"the other start ended with status {status}")
            if folder.standins() != standins or not folder.standins_running():
                failures.append("the stand-ins were replaced or stopped while the client runs")
        finally:
            folder.release("second")
            script.wait(timeout=120)
            wait_until(lambda: not (second() and running(second())))
            failures += folder.nothing_left("after the client the upgrade started again ended")
    return failures


def start_after_stop():
    """The failures of a start after testbed/start on its own and testbed/stop: its stand-ins are
    not kept until testbed/stop, but stop once its client has ended."""
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        if folder.start_standins().wait(timeout=120) != 0 or subprocess.run([STOP, folder.state]).returncode != 0:
            return ["testbed/start on its own or testbed/stop failed"]
        status = folder.start_client(checks_settings("next")).wait(timeout=120)
        failures = [] if status == 0 else [f"the start ended with status {status}"]
        return failures + folder.nothing_left("after the start's client ended", 30)


def settings_put_in_place_whole():
    """The failures of a start whose program folder has a qxhost.ini: the new one keeps its other
    lines, and the old file, which a client may be reading, is left as it was."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        old = "[general]\nname=mine\n[config]\nROUTER=127.0.0.1:1\nTheme=dark\n"
        with open(os.path.join(folder.app, "qxhost.ini"), "w") as ini:
            ini.write(old)
        with open(os.path.join(folder.app, "qxhost.ini")) as reader:
            status = folder.start_client(checks_settings("one")).wait(timeout=120)
            if status != 0:
                failures.append(f"the start ended with status {status}")
            if reader.read() != old:
                failures.append("the start wrote into the file a client reads: it may read a part")
        with open(os.path.join(folder.app, "qxhost.ini")) as ini:
            new = ini.read()
        if "name=mine" not in new or "Theme=dark" not in new or "ROUTER=127.0.0.1:1\n" in new:
            failures.append(f"the new file lost lines or kept the old ROUTER:\n{new}")
        return failures + folder.nothing_left("after the start ended")


def twin_starts():
    """The failures of two starts at once: the first held as it puts its client's settings in
    place (the stand-ins found or started) until the second has run its client or waits; both
    run their clients, each of which finds its whole settings, and end well."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        # The demo market is there already: the start's first `mv` is that of the settings.
        if folder.start_client(HANDS_OVER).wait(timeout=120) != 0:
            return ["the start that makes the market failed"]
        failures += folder.nothing_left("after the start that made the market")
        held_program.hold(work, "mv")
        starts = [folder.start_client(checks_settings("one"), held=["mv"])]
        try:
            if not wait_until(lambda: held_program.held(work, "mv") or starts[0].poll() is not None):
                return ["the first start did not come to its client's settings"]
            starts.append(folder.start_client(checks_settings("two"), held=["mv"]))
            if not wait_until(lambda: folder.pid("two") or waits_for_a_lock(starts[1].pid) or
                              starts[1].poll() is not None):
                failures.append("the second start neither ran its client nor waited")
        finally:
            folder.release_all_held()
            for name, start in zip(("one", "two"), starts):
                status = start.wait(timeout=120)
                if status != 0:
                    failures.append(f"the start of client {name} ended with status {status}")
            failures += folder.nothing_left("after both starts ended")
    return failures


def main():
    cases = [(what + (", stand-ins started on their own" if on_their_own else ""),
              lambda first=first, on_their_own=on_their_own: hand_over(first, on_their_own))
             for what, first in HAND_OVERS for on_their_own in (False, True)]
    cases += [("a second start while the client runs", second_start),
              ("Ctrl+C on a start that runs with SIGINT ignored", interrupt_ignored)]
    cases += [("a start as the last start's client ends, " + ("after it, while the stand-ins stop" if stopping else
                                                             "before it") + (", Ctrl+C before its client" if interrupted else ""),
               lambda stopping=stopping, interrupted=interrupted: quick_restart(stopping, interrupted))
              for stopping in (False, True) for interrupted in (False, True)]
    cases += [("a start that hands over to the client the upgrade started again, which the keeper waits for",
               start_while_waiting_for_restarted_client),
              ("a start after testbed/start on its own and testbed/stop", start_after_stop),
              ("the client's settings put in place whole", settings_put_in_place_whole),
              ("two starts at once", twin_starts)]
    return run_cases(cases)


if __name__ == "__main__":
    sys.exit(main())
