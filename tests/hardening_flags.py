"""The hardening each compile of the program's own code gets, shown on the
compile lines the build ran (compile_commands.json): a small probe is
compiled with each unit's own command, and each protection must change the
code the probe becomes, against the same command with that protection
turned off, or, for format-security, refuse the probe.

    hardening_flags.py COMPILE_COMMANDS SOURCE_DIR CONFIG SYSTEM PROCESSOR HARDEN

HARDEN is the build's BASEL_HARDEN setting. A flag that is missing, or that
a later one cancels, leaves the code as it is and fails here.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# name: (probe, how the protection shows, the flag that turns it off)
PROBES = {
    # a printf-like function of its own: Clang for MinGW knows no format of
    # the runtime's printf, so it says nothing of one
    "format-security": ("__attribute__((format(printf, 1, 2))) void say(const char *format, ...);\n"
                        "void echo(const char *text) { say(text); }\n", "refused", None),
    # a local array, which -fstack-protector-strong guards
    "stack-protector": ("void use(char *);\nvoid f() { char buffer[64]; use(buffer); }\n",
                        "changed", "-fno-stack-protector"),
    # an allocation of any size, probed page by page
    "stack-clash-alloca": ("void use(char *);\nvoid f(unsigned long n) { use(static_cast<char *>(__builtin_alloca(n))); }\n",
                           "changed", "-fno-stack-clash-protection"),
    # a frame larger than the guard page, probed in the prologue
    "stack-clash-frame": ("void use(char *);\nvoid f() { char buffer[200000]; use(buffer); }\n",
                          "changed", "-fno-stack-clash-protection"),
}
# The processors whose compiler probes a large frame in its prologue; GCC 12
# probes only dynamic allocations on RISC-V.
FRAME_PROBED = {"x86_64", "i686", "aarch64", "armv7l", "ppc64le", "s390x"}
# The program's own units.
UNITS = ["main.cpp", "series.cpp", "stack.cpp"]


def expected(system, processor, harden):
    probes = ["format-security"]
    if system == "Windows":
        # Windows probes every frame larger than a page anyway (___chkstk_ms)
        probes.append("stack-protector")
    elif harden:
        probes += ["stack-protector", "stack-clash-alloca"]
        if processor in FRAME_PROBED:
            probes.append("stack-clash-frame")
    return probes


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def probe_command(entry, source, output, assemble):
    """The unit's compile command, made to compile SOURCE into OUTPUT."""
    words = shlex.split(entry["command"])
    result, skip = [], False
    for i, word in enumerate(words):
        if skip:
            skip = False
            continue
        if word == "-o":
            result += ["-o", output]
            skip = True
        elif word in ("-MT", "-MF", "-MQ"):
            skip = True
        elif word == "-MD":
            continue
        elif word == "-c":
            result.append("-S" if assemble else "-c")
        elif i > 0 and os.path.normpath(os.path.join(entry["directory"], word)) == os.path.normpath(entry["file"]):
            result.append(source)
        else:
            result.append(word)
    return result


def run(command, directory):
    done = subprocess.run(command, cwd=directory, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    return done.returncode, done.stdout + done.stderr


def check(entry, name, work):
    code, shows, off = PROBES[name]
    unit = os.path.basename(entry["file"])
    source = os.path.join(work, f"{name}.cpp")
    with open(source, "w", encoding="utf-8") as probe:
        probe.write(code)
    if shows == "refused":
        status, output = run(probe_command(entry, source, os.path.join(work, "probe.o"), False), entry["directory"])
        if status == 0:
            fail(f"{unit}'s compile line takes a format string that is not a literal (no -Werror=format-security)")
        if "format-security" not in output:
            fail(f"{unit}'s compile line refuses the probe, but not for format-security:\n{output}")
        return
    assembly = []
    for extra in ([], [off]):
        output = os.path.join(work, f"{name}{len(assembly)}.s")
        status, log = run(probe_command(entry, source, output, True) + extra, entry["directory"])
        if status != 0:
            fail(f"{unit}'s compile line cannot compile the {name} probe:\n{log}")
        with open(output, encoding="utf-8") as text:
            assembly.append(text.read())
    if assembly[0] == assembly[1]:
        fail(f"{unit} is compiled without {name}: its code is the same with {off}")


def main():
    commands, source_dir, config, system, processor, harden = sys.argv[1:7]
    harden = harden.upper() in ("1", "ON", "TRUE", "YES")
    with open(commands, encoding="utf-8") as listing:
        entries = json.load(listing)
    # a multi-config build lists each unit once per configuration
    marker = f'-DCMAKE_INTDIR=\\"{config}\\"'
    probes = expected(system, processor, harden)
    with tempfile.TemporaryDirectory() as work:
        for unit in UNITS:
            path = os.path.join(source_dir, "src", unit)
            mine = [e for e in entries if os.path.normpath(e["file"]) == os.path.normpath(path)]
            if any("CMAKE_INTDIR" in e["command"] for e in mine):
                mine = [e for e in mine if marker in e["command"]]
            if not mine:
                fail(f"{commands} has no compile command for {path} ({config})")
            for entry in mine:
                for name in probes:
                    check(entry, name, work)
    print(f"ok: {', '.join(UNITS)} compiled with {', '.join(probes)}")


if __name__ == "__main__":
    main()
