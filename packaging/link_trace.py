#!/usr/bin/env python3
"""Runs a link with lld's --verbose and keeps what it says beside the map.

lld's map of a Windows program names each archive member without its
archive, so the map alone cannot tell which library a member came from. Its
--verbose output can: a line "Reading PATH" for each file it opens, and
"Loaded ARCHIVE(MEMBER) for SYMBOL" for each member it takes. Those lines go
to TRACE, the map's name with .trace for .map, for the checks to read
beside the map; only the linker's warnings and errors reach the build's
output, and all of it where the link fails. A link that fails naming no
error, as a linker that crashes or is killed does, is said to have failed
in a line of its own, so that the build's log says why it stopped.

    link_trace.py LINK-COMMAND...   (as CMake's linker launcher)
"""

import re
import signal
import subprocess
import sys

# what a line the build's output must show says, as GNU ld and lld word it
SHOWN = re.compile(r"\b(warning|error):")


def main():
    command = sys.argv[1:]
    maps = [m.group(1) for arg in command for m in [re.search(r"(?:^|,)-Map=([^,]+\.map)$", arg)] if m]
    if len(maps) != 1:
        sys.exit(f"basel: link trace: the link names {len(maps)} maps, not one: {' '.join(command)}")
    trace = maps[0][: -len(".map")] + ".trace"
    done = subprocess.run(command + ["-Wl,--verbose"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    with open(trace, "w", encoding="utf-8") as f:
        f.write(done.stdout)
    lines = [line + "\n" for line in done.stdout.splitlines()]
    if not done.returncode:
        sys.stderr.write("".join(line for line in lines if SHOWN.search(line)))
        sys.exit(0)
    sys.stderr.write("".join(lines))
    # a signal, as the shell reports one: 128 and its number
    status = 128 - done.returncode if done.returncode < 0 else done.returncode
    if not any(re.search(r"\berror:", line) for line in lines):
        how = f"exited {done.returncode}"
        if done.returncode < 0:
            try:
                how = f"was killed by {signal.Signals(-done.returncode).name}"
            except ValueError:
                how = f"was killed by signal {-done.returncode}"
        sys.stderr.write(f"basel: link trace: error: the linker {how} and named no error: {command[0]}\n")
    sys.exit(status)


if __name__ == "__main__":
    main()
