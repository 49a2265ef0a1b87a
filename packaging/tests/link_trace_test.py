#!/usr/bin/env python3
"""link_trace.py on stand-in links: whatever the linker says of a failed link
reaches the build's output, its warnings and errors do when the link
succeeds, its account of what it read never does, and all of it goes to the
trace beside the map.

    link_trace_test.py LINK_TRACE WORK
"""

import os
import shutil
import subprocess
import sys

from testlib import fail

# What the stand-in linker prints: lld's account of each file it reads and
# member it loads, then what each case adds. Each case: its name, the lines
# it adds, its exit status, and the lines the build's output must hold.
ACCOUNT = ["Reading /usr/lib/crt2.o", "Loaded libmingwex.a(fenv.o) for fesetround"]
CASES = [
    ("warns", ["ld.lld: warning: duplicate symbol: main"], 0, ["ld.lld: warning: duplicate symbol: main"]),
    ("fails-with-an-error", ["ld.lld: error: undefined symbol: sum"], 1,
     ACCOUNT + ["ld.lld: error: undefined symbol: sum"]),
    # a link that fails saying no "error:", as a crashing linker may
    ("fails-silently", ["Segmentation fault"], 139, ACCOUNT + ["Segmentation fault"]),
    ("succeeds", [], 0, []),
]

STAND_IN = """#!/bin/sh
# as lld: every line to stderr, the account first
printf '%s\\n' "$STAND_IN_LINES" >&2
exit "$STAND_IN_STATUS"
"""


def main():
    link_trace, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    linker = os.path.join(work, "link")
    with open(linker, "w", encoding="utf-8") as f:
        f.write(STAND_IN)
    os.chmod(linker, 0o755)
    for name, adds, status, shown in CASES:
        map_file = os.path.join(work, f"{name}.map")
        env = dict(os.environ, STAND_IN_LINES="\n".join(ACCOUNT + adds), STAND_IN_STATUS=str(status))
        done = subprocess.run([sys.executable, link_trace, linker, "-o", "basel.exe", f"-Wl,-Map={map_file}"],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
        if done.returncode != status:
            fail(f"{name}: link_trace.py exited {done.returncode}, the link {status}")
        if done.stderr.splitlines() != shown:
            fail(f"{name}: the build's output holds {done.stderr.splitlines()}, not {shown}")
        if done.stdout:
            fail(f"{name}: link_trace.py wrote to stdout: {done.stdout!r}")
        with open(os.path.join(work, f"{name}.trace"), encoding="utf-8") as f:
            trace = f.read().splitlines()
        if trace != ACCOUNT + adds:
            fail(f"{name}: the trace holds {trace}, not all the linker said")
    print(f"ok: link_trace.py shows the linker's warnings and errors, all of a failed link, "
          f"and traces everything: {', '.join(case[0] for case in CASES)}")


if __name__ == "__main__":
    main()
