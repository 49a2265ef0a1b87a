#!/usr/bin/env python3
"""link_trace.py on stand-in links: whatever the linker says of a failed link
reaches the build's output, its warnings and errors do when the link
succeeds, its account of what it read never does, a link that fails naming
no error is said to have failed, and all of it goes to the trace beside the
map. Given the build's compiler, whose linker is lld's MinGW driver, the
same on real links: an lld warning, and an undefined symbol's error, reach
the build's output, and the account only the trace.

    link_trace_test.py LINK_TRACE WORK [COMPILER [FLAG...]]
"""

import os
import re
import shutil
import subprocess
import sys

from testlib import fail

# What the stand-in linker prints: lld's account of each file it reads and
# member it loads, then what each case adds. Each case: its name, the lines
# it adds, how it ends (an exit status, or a signal that kills it), the
# status link_trace.py must exit with, and the lines the build's output
# must hold, {linker} for the stand-in's path.
ACCOUNT = ["Reading /usr/lib/crt2.o", "Loaded libmingwex.a(fenv.o) for fesetround"]
CASES = [
    ("warns", ["ld.lld: warning: duplicate symbol: main"], "exit 0", 0, ["ld.lld: warning: duplicate symbol: main"]),
    ("fails-with-an-error", ["ld.lld: error: undefined symbol: sum"], "exit 1", 1,
     ACCOUNT + ["ld.lld: error: undefined symbol: sum"]),
    # a link that fails saying no "error:", as a crashing linker may
    ("fails-silently", ["Segmentation fault"], "exit 139", 139,
     ACCOUNT + ["Segmentation fault", "basel: link trace: error: the linker exited 139 and named no error: {linker}"]),
    # one killed says nothing of it at all
    ("is-killed", [], "kill -SEGV $$", 139,
     ACCOUNT + ["basel: link trace: error: the linker was killed by SIGSEGV and named no error: {linker}"]),
    ("succeeds", [], "exit 0", 0, []),
]

STAND_IN = """#!/bin/sh
# as lld: every line to stderr, the account first
printf '%s\\n' "$STAND_IN_LINES" >&2
eval "$STAND_IN_END"
"""

# The real links, of a program that links and one whose main calls a
# function no file defines: each case's name, its source, its flags, whether
# it links, and what a line of the build's output must say, lld's words.
UNKNOWN = "-basel-no-such-option"
SOURCES = {"links": "int main() { return 0; }\n",
           "undefined": "int basel_nowhere(); int main() { return basel_nowhere(); }\n"}
REAL = [
    # lld-link warns of an option it does not know, and links on
    ("lld-warns", "links", [f"-Wl,--Xlink={UNKNOWN}"], True, rf"\bwarning: .*{UNKNOWN}"),
    ("lld-fails", "undefined", [], False, r"\berror: undefined symbol: .*basel_nowhere"),
]


def real_links(link_trace, work, compiler):
    """The real cases, linked by COMPILER (a command) through link_trace.py."""
    for name, source, flags, links, said in REAL:
        source_file, object_file = os.path.join(work, f"{name}.cpp"), os.path.join(work, f"{name}.o")
        with open(source_file, "w", encoding="utf-8") as f:
            f.write(SOURCES[source])
        subprocess.run(compiler + ["-c", source_file, "-o", object_file], check=True)
        done = subprocess.run([sys.executable, link_trace] + compiler + [
            object_file, "-o", os.path.join(work, f"{name}.exe"), f"-Wl,-Map={os.path.join(work, name)}.map"] + flags,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False,
            env=dict(os.environ, LC_ALL="C"))
        if (done.returncode == 0) != links:
            fail(f"{name}: link_trace.py exited {done.returncode}: {done.stderr}")
        shown = done.stderr.splitlines()
        if not any(re.search(said, line) for line in shown):
            fail(f"{name}: no line of the build's output says /{said}/: {shown}")
        with open(os.path.join(work, f"{name}.trace"), encoding="utf-8") as f:
            read = [line for line in f.read().splitlines() if re.search(r"\bReading ", line)]
        if not read:
            fail(f"{name}: the trace holds no account of the files lld read")
        if links and set(read) & set(shown):
            fail(f"{name}: the account of what lld read reached the build's output of a link that succeeded")


def main():
    link_trace, work = sys.argv[1:3]
    compiler = sys.argv[3:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    linker = os.path.join(work, "link")
    with open(linker, "w", encoding="utf-8") as f:
        f.write(STAND_IN)
    os.chmod(linker, 0o755)
    for name, adds, end, status, shown in CASES:
        shown = [line.format(linker=linker) for line in shown]
        map_file = os.path.join(work, f"{name}.map")
        env = dict(os.environ, STAND_IN_LINES="\n".join(ACCOUNT + adds), STAND_IN_END=end)
        done = subprocess.run([sys.executable, link_trace, linker, "-o", "basel.exe", f"-Wl,-Map={map_file}"],
                              env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
        if done.returncode != status:
            fail(f"{name}: link_trace.py exited {done.returncode}, not {status}")
        if done.stderr.splitlines() != shown:
            fail(f"{name}: the build's output holds {done.stderr.splitlines()}, not {shown}")
        if done.stdout:
            fail(f"{name}: link_trace.py wrote to stdout: {done.stdout!r}")
        with open(os.path.join(work, f"{name}.trace"), encoding="utf-8") as f:
            trace = f.read().splitlines()
        if trace != ACCOUNT + adds:
            fail(f"{name}: the trace holds {trace}, not all the linker said")
    if compiler:
        real_links(link_trace, work, compiler)
    names = [case[0] for case in CASES] + ([case[0] for case in REAL] if compiler else [])
    print(f"ok: link_trace.py shows the linker's warnings and errors, all of a failed link, "
          f"and traces everything: {', '.join(names)}")


if __name__ == "__main__":
    main()
