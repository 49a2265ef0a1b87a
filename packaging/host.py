"""The facts of the Debian machine a build runs on, asked of the machine: its
release, from its own os-release, and its compiler's version, from the
compiler. Every package name with a version in it is made from these, here,
so that no script names one Debian release's toolchain.
(cmake/host.sh says the same for the shell scripts.)"""

import os
import re
import subprocess
import sys


def fail(message):
    sys.exit(f"basel: the host: {message}")


def os_release(root="/", required=True):
    """{field: value} of ROOT's os-release, as os-release(5) finds it; None
    where it has none and none is REQUIRED."""
    for path in ("etc/os-release", "usr/lib/os-release"):
        try:
            with open(os.path.join(root, path), encoding="utf-8") as f:
                fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        except FileNotFoundError:
            continue
        return {key: value.strip('"') for key, value in fields.items()}
    if required:
        fail(f"{root} has no os-release")
    return None


def suite(root="/"):
    """The codename of ROOT's Debian release, its os-release's VERSION_CODENAME."""
    codename = os_release(root).get("VERSION_CODENAME")
    if not codename:
        fail(f"the os-release of {root} gives no VERSION_CODENAME")
    return codename


def gcc_major(compiler="g++"):
    """The major version of COMPILER, the machine's default g++ unless
    named, as the compiler gives it (Debian's -dumpversion prints the major
    version N, or N-posix for MinGW-w64's)."""
    try:
        done = subprocess.run([compiler, "-dumpversion"], capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C"))
    except FileNotFoundError:
        fail(f"no {compiler} to ask its version")
    found = re.match(r"([0-9]+)", done.stdout.strip())
    if done.returncode != 0 or not found:
        fail(f"{compiler} -dumpversion gives no version: {done.stdout.strip()}{done.stderr.strip()}")
    return found.group(1)


def gcc_packages(major=None):
    """The Debian packages of the default g++'s own version, which `g++`
    depends on: its compiler, preprocessor and the libraries' headers."""
    major = major or gcc_major()
    return [f"g++-{major}", f"cpp-{major}", f"libstdc++-{major}-dev", f"libgcc-{major}-dev"]


def gcc_cross_sources(major=None):
    """The Debian source packages of the cross toolchains' GCC at the
    default g++'s version, which Debian builds from that GCC's source."""
    major = major or gcc_major()
    return {f"gcc-{major}-cross", f"gcc-{major}-cross-ports"}


def gcc_sources(major=None):
    """The Debian source packages of GCC's runtime at the default g++'s
    version: the native one and the cross toolchains'."""
    major = major or gcc_major()
    return {f"gcc-{major}"} | gcc_cross_sources(major)
