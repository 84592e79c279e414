#!/usr/bin/env python3
"""The layering check fails on an include that crosses the layers: one
plug-in folder into another, the quote module's headers from outside it, a
lower layer into a higher one; and passes on includes that keep to them."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

CASES = [
    # (file, include, allowed)
    ("plugins/pulse/frm_Map.cpp", "plugins/prism/un_Pane.h", False),
    ("plugins/shell/upgrade/un_Files.h", "plugins/sector/un_Boards.h", False),
    ("plugins/shell/upgrade/un_Files.h", "quote/service/Manifest.h", False),
    ("host/un_Host.cpp", "quote/com/COMObject.h", False),
    ("qx2base/chart/pane.cpp", "qxPublic/un_Shared.h", False),
    ("plugins/pulse/frm_Map.cpp", "plugins/pulse/un_Spot.h", True),
    ("plugins/prism/frm_Cube.cpp", "qxPublic/un_KlinePane.h", True),
    ("quote/com/COMObject.cpp", "quote/db/Env.h", True),
    ("testbed/marketgen/Market.cpp", "quote/vantix/io/DayQuote.h", True),
]


def run_on(file, include):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, file)
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as source:
            source.write(f'#include "{include}"\n')
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failed = 0
    for file, include, allowed in CASES:
        result = run_on(file, include)
        if (result.returncode == 0) != allowed:
            failed += 1
            verdict = "passed" if result.returncode == 0 else "failed"
            print(f"{file} including {include}: the check {verdict}\n{result.stdout}")
    print(f"{len(CASES) - failed} of {len(CASES)} cases as expected")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
