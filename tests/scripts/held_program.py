"""Programs a script under test runs, held where the test asks: a folder of
wrappers to put first on the script's PATH. A wrapper of NAME holds once,
when the test has made {folder}/hold-NAME, until the test removes
{folder}/held-NAME or a Ctrl+C (SIGINT to the process group) comes; either way it
then runs the real program, which ends normally: the program a Ctrl+C finds
just ending, the moment where a shell without a trap for it takes no notice
of the signal."""
import os
import shutil

WRAPPER = """#!/bin/sh
trap 'rm -f "{folder}/held-{name}"' INT
if {mv} "{folder}/hold-{name}" "{folder}/held-{name}" 2>/dev/null; then
  while [ -e "{folder}/held-{name}" ]; do {sleep} 0.05; done
fi
exec {real} "$@"
"""


def wrappers(folder, names):
    """A folder in `folder` of wrappers of the programs `names`; its path."""
    bin_folder = os.path.join(folder, "held-bin")
    os.makedirs(bin_folder, exist_ok=True)
    for name in names:
        path = os.path.join(bin_folder, name)
        with open(path, "w") as script:
            script.write(WRAPPER.format(folder=folder, name=name, real=shutil.which(name),
                                        mv=shutil.which("mv"), sleep=shutil.which("sleep")))
        os.chmod(path, 0o755)
    return bin_folder


def environment(folder, names):
    """The environment of a script whose programs `names` the test holds."""
    return dict(os.environ, PATH=wrappers(folder, names) + os.pathsep + os.environ["PATH"])


def hold(folder, name):
    """Holds the next run of program `name` (of a script in environment(folder, ...))."""
    open(os.path.join(folder, "hold-" + name), "w").close()


def held(folder, name):
    """Whether program `name` is held now."""
    return os.path.exists(os.path.join(folder, "held-" + name))


def release(folder, name):
    os.remove(os.path.join(folder, "held-" + name))
