#!/usr/bin/env python3
"""Runs a link with lld's --verbose and keeps what it says beside the map.

lld's map of a Windows program names each archive member without its
archive, so the map alone cannot tell which library a member came from. Its
--verbose output can: a line "Reading PATH" for each file it opens, and
"Loaded ARCHIVE(MEMBER) for SYMBOL" for each member it takes. Those lines go
to TRACE, the map's name with .trace for .map, for the checks to read
beside the map; only the linker's warnings and errors reach the build's
output, and all of it where the link fails.

    link_trace.py LINK-COMMAND...   (as CMake's linker launcher)
"""

import re
import subprocess
import sys


def main():
    command = sys.argv[1:]
    maps = [m.group(1) for arg in command for m in [re.search(r"(?:^|,)-Map=([^,]+\.map)$", arg)] if m]
    if len(maps) != 1:
        sys.exit(f"basel: link trace: the link names {len(maps)} maps, not one: {' '.join(command)}")
    trace = maps[0][: -len(".map")] + ".trace"
    done = subprocess.run(command + ["-Wl,--verbose"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    with open(trace, "w", encoding="utf-8") as f:
        f.write(done.stdout)
    shown = done.stdout if done.returncode else "".join(
        line for line in done.stdout.splitlines(keepends=True) if re.search(r"\b(warning|error):", line))
    sys.stderr.write(shown)
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
