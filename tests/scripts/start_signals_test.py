#!/usr/bin/env python3
"""A signal that a terminal or a user sends to a start's process group
(Ctrl+C's SIGINT, a closed terminal's SIGHUP, SIGTERM, SIGKILL), at each
moment of a start, scripts/start-client or testbed/start on its own, ends
the start, opens no client after it, and leaves nothing of the stand-ins
running once the start and its client have ended; the next start then
works. So does a second Ctrl+C that comes while the stand-ins stop after
the first. The stand-ins end with their keeper however it ends (killed
alone, or failing), also before they answer, and the start that waits for
them then ends, saying so. The moments are held with held programs
(held_program) and the fake stand-in's holds (start_fixture)."""
import os
import signal
import subprocess
import sys
import tempfile

import held_program
from start_fixture import (STOP, Folder, checks_settings, hang_up, keeper, kill_keeper, lock_taken, run_cases,
                           runs_program, signal_group, until_released, wait_until)

# A client that waits in a program it started until a Ctrl+C, on which it
# ends normally, as the client does (the moment where a shell without a trap
# for it takes no notice of the signal).
ENDS_ON_CTRL_C = 'trap "exit 0" INT; echo $$ > "$1/first.pid"; sleep 600'
STANDIN_STARTS = "standin-start"
# The moments of a start that a signal comes at: the program held there
# (STANDIN_STARTS: the stand-in, launched, before it listens; None: the
# start's client runs), and whether testbed/start on its own comes to it.
MOMENTS = [
    ("before its look at the stand-ins", "mkdir", True),
    ("as a stand-in is launched", "setsid", True),
    ("while the stand-ins start", STANDIN_STARTS, True),
    ("while it writes its client's settings", "awk", False),
    ("while its client runs", None, False),
]
# The ends of a start: a signal to its process group, or None: its terminal closed.
SIGNALS = [("Ctrl+C", signal.SIGINT), ("SIGHUP", signal.SIGHUP), ("a closed terminal", None),
           ("SIGTERM", signal.SIGTERM), ("SIGKILL", signal.SIGKILL)]


def start_held(folder, on_its_own, held, terminal=False):
    """A start (testbed/start `on_its_own`, or scripts/start-client) held at the moment `held`,
    on a `terminal` of its own or not; its client, when it opens, one of until_released("first")
    (ENDS_ON_CTRL_C when held is None)."""
    if held:
        held_program.hold(folder.work, held)
    programs = (held,) if held and held != STANDIN_STARTS else ()
    if on_its_own:
        return folder.start_standins(held=programs, terminal=terminal)
    return folder.start_client(ENDS_ON_CTRL_C if held is None else until_released("first"), held=programs,
                               terminal=terminal)


def at_the_moment(folder, start, held):
    """Waits until the start has come to the moment `held`; false when it ended before."""
    if held:
        ready = lambda: held_program.held(folder.work, held)
    else:
        ready = lambda: folder.pid("first") and runs_program(folder.pid("first"), "sleep")
    return wait_until(lambda: ready() or start.poll() is not None) and start.poll() is None


def after_the_start(folder, start, held, what):
    """The failures once the start has ended, `what` having ended it: a client opened after it,
    stand-ins left running, a next start that fails."""
    failures = []
    if held:
        wait_until(lambda: start.poll() is not None or folder.pid("first"))
        if folder.pid("first"):
            failures.append(f"the client opened after {what}")
            folder.release("first")
    start.wait(timeout=120)
    failures += folder.nothing_left(f"after {what} ended the start")
    return failures + next_start_works(folder)


def next_start_works(folder):
    status = folder.start_client(checks_settings("next")).wait(timeout=120)
    failures = [] if status == 0 else [f"the next start ended with status {status}"]
    return failures + folder.nothing_left("after the next start ended")


def signalled_start(on_its_own, held, signal_number):
    """The failures of a signal to a start's process group (None: its terminal closed) while the
    start is held at `held`."""
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        start = start_held(folder, on_its_own, held, terminal=signal_number is None)
        try:
            if not at_the_moment(folder, start, held):
                return [f"the start did not come to the moment (status {start.poll()})"]
            if signal_number is None:
                hang_up(start)
            else:
                signal_group(start, signal_number)
            # What the signal did not end goes on (a launch ignores SIGINT, the stand-ins are out of reach).
            folder.release_all_held()
            return after_the_start(folder, start, held,
                                   "the closed terminal" if signal_number is None else signal.Signals(signal_number).name)
        finally:
            folder.release("first")
            start.kill()
            start.wait()
            folder.clean_up()


def second_ctrl_c_while_the_standins_stop(on_its_own, held):
    """The failures of a Ctrl+C on a start held at `held` and a second one while the stand-ins
    stop after it (the stand-in holds its end): the second, if a process of the start is left to
    take it, cuts nothing short."""
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        held_program.hold(work, "standin-end")
        start = start_held(folder, on_its_own, held)
        try:
            if not at_the_moment(folder, start, held):
                return [f"the start did not come to the moment (status {start.poll()})"]
            signal_group(start, signal.SIGINT)
            if held:
                held_program.release(work, held)
            if not wait_until(lambda: held_program.held(work, "standin-end")):
                return ["the stand-ins did not stop after Ctrl+C"]
            signal_group(start, signal.SIGINT)
            held_program.release(work, "standin-end")
            return after_the_start(folder, start, held, "Ctrl+C twice")
        finally:
            folder.release("first")
            start.kill()
            start.wait()
            folder.clean_up()


# How long the stand-ins, a start and testbed/stop may take to end after the keeper has: a few
# seconds each, with room for a busy machine (the keeper's grace time is five).
ENDS_SECONDS = 20


def remove_users_lock(state):
    os.remove(os.path.join(state, "run", "users.lock"))


def settings_part(state):
    return os.path.join(state, "run", "settings.part")


def block_settings(state):
    """Makes the keeper's scratch file of the settings a folder, so that the keeper fails where it
    foresees no failure."""
    os.mkdir(settings_part(state))


# What comes to the keeper at a moment of a start (a testbed/start on its own, or scripts/start-client
# with a client that runs until the test lets it end): (what, on its own, the moment (None: the start
# has ended, its stand-ins kept, or its client runs), what the test does there, whether the start ends
# well).
KEEPER_CASES = [
    ("the keeper killed while the stand-ins start", False, STANDIN_STARTS, kill_keeper, False),
    ("the keeper killed while the stand-ins start, testbed/start on its own", True, STANDIN_STARTS, kill_keeper,
     False),
    ("the keeper killed while the start's client runs", False, None, kill_keeper, True),
    ("the keeper killed while the stand-ins run until testbed/stop", True, None, kill_keeper, True),
    ("the users' lock removed while the stand-ins start", False, STANDIN_STARTS, remove_users_lock, True),
    ("the keeper failing where it foresees no failure", False, STANDIN_STARTS, block_settings, False),
]


def keeper_case(on_its_own, held, action, ends_well):
    """The failures of a start at whose moment `held` the test does `action`: the stand-ins end once
    their keeper has (right after it was killed); the start ends, well or saying that its keeper
    ended; testbed/stop then ends well, nothing is left and the next start works."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        folder = Folder(work)
        output = os.path.join(work, "start.out")
        if held:
            held_program.hold(work, held)
        start = folder.start_standins(output=output) if on_its_own else \
            folder.start_client(until_released("first"), output=output)
        try:
            if held:
                moment = lambda: held_program.held(work, held)
            elif on_its_own:
                moment = lambda: start.poll() is not None
            else:
                moment = lambda: folder.pid("first") and folder.standins_running()
            if not wait_until(moment) or not keeper(folder.state):
                return ["the start did not come to the moment"]
            action(folder.state)
            folder.release_all_held()
            lock = os.path.join(folder.state, "run", "standins.lock")
            if action == kill_keeper and not wait_until(lambda: not lock_taken(lock), ENDS_SECONDS):
                failures.append(f"the stand-ins still run {ENDS_SECONDS} s after their keeper was killed")
            folder.release("first")
            try:
                status = start.wait(timeout=ENDS_SECONDS)
            except subprocess.TimeoutExpired:
                return failures + [f"the start still runs {ENDS_SECONDS} s after its keeper ended"]
            with open(output) as out:
                said = out.read()
            if ends_well and status != 0:
                failures.append(f"the start ended with status {status}:\n{said}")
            if not ends_well and (status == 0 or "keeper" not in said):
                failures.append(f"the start ended with status {status}, saying nothing of its keeper:\n{said}")
            try:
                stop = subprocess.run([STOP, folder.state], capture_output=True, text=True, timeout=ENDS_SECONDS)
                if stop.returncode != 0:
                    failures.append(f"testbed/stop ended with status {stop.returncode}: {stop.stderr}")
            except subprocess.TimeoutExpired:
                failures.append(f"testbed/stop still runs after {ENDS_SECONDS} s")
            failures += folder.nothing_left("after the keeper ended", ENDS_SECONDS)
            if os.path.isdir(settings_part(folder.state)):
                os.rmdir(settings_part(folder.state))
            return failures + next_start_works(folder)
        finally:
            folder.release("first")
            start.kill()
            start.wait()
            folder.clean_up()


def main():
    cases = []
    for on_its_own, script in ((False, "a start"), (True, "testbed/start on its own")):
        for moment, held, alone_too in MOMENTS:
            if on_its_own and not alone_too:
                continue
            for name, number in SIGNALS:
                cases.append((f"{name} on {script} {moment}",
                              lambda on_its_own=on_its_own, held=held, number=number:
                              signalled_start(on_its_own, held, number)))
    for on_its_own, script, moment, held in (
            (False, "a start", "while the stand-ins start", STANDIN_STARTS),
            (False, "a start", "while its client runs", None),
            (True, "testbed/start on its own", "while the stand-ins start", STANDIN_STARTS)):
        cases.append((f"Ctrl+C on {script} {moment}, and again while the stand-ins stop",
                      lambda on_its_own=on_its_own, held=held: second_ctrl_c_while_the_standins_stop(on_its_own, held)))
    cases += [(what, lambda on_its_own=on_its_own, held=held, action=action, ends_well=ends_well:
                   keeper_case(on_its_own, held, action, ends_well))
              for what, on_its_own, held, action, ends_well in KEEPER_CASES]
    return run_cases(cases)


if __name__ == "__main__":
    sys.exit(main())
