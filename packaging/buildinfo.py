#!/usr/bin/env python3
"""Writes DIR/basel_<version>_<architecture>.buildinfo, the record of what a
workflow's packages were built with, in Debian's .buildinfo format
(deb-buildinfo(5)), as dpkg-genbuildinfo writes it where a CMake build allows.

    buildinfo.py FACTS DIR [PACKAGE...]
    buildinfo.py --checksums BUILDINFO PACKAGE...
    buildinfo.py --packages WORKFLOW...

It lists the checksums of the workflow's packages in DIR, and every Debian
package the workflow builds with at the version dpkg-query gives: those
.ci/debian-packages.sh names for the workflow, the toolchain every build
uses, and all they depend on, in Installed-Build-Depends; the target's own
libraries, which cmake/debian-sysroot.sh unpacks into a root of the build's
instead of installing, in Installed-Target-Depends, a field of ours, each
with its architecture. Nothing in it depends on when, where or by whom it is
made: its one time is SOURCE_DATE_EPOCH's, and Build-Path is left out.
Windows has no Debian architecture: there Architecture names the target as
the zip's name does (windows-x64). Build-Host-Suite, a field of ours, names
the Debian release the machine runs (its os-release's codename),
whose archive the packages named come from.

It is written once every package FACTS names is in DIR or among the
PACKAGEs, and again after each later one, as cpack runs it after each
generator with the packages it has just made, which cpack moves into DIR
only afterwards. With --checksums, the lines of each PACKAGE (by its name)
in BUILDINFO's checksums are made its own: those of an RPM signed after
the build, which the release ships. With --packages, it prints the names of
the packages that the WORKFLOWs' records would list in
Installed-Build-Depends, one a line, as apt-get takes them.
"""

import hashlib
import json
import os
import re
import subprocess
import sys
import time

import host

HERE = os.path.dirname(os.path.abspath(__file__))
# What every build compiles and links with, beside its workflow's packages:
# g++'s own packages are of the machine's g++ version.
TOOLCHAIN = ["cmake", "g++", *host.gcc_packages(), "binutils", "libc6-dev", "lld", "ninja-build"]
# The variables that can change what a build makes, as dpkg-genbuildinfo
# records them; the release's settings come from the build's own.
ENVIRONMENT = re.compile(r"SOURCE_DATE_EPOCH|LANG|LANGUAGE|LC_[A-Z]+|DEB_BUILD_[A-Z]+|CC|CXX|CFLAGS|CXXFLAGS|"
                         r"CPPFLAGS|LDFLAGS")
SETTINGS = {"BASEL_HOMEPAGE": "homepage", "BASEL_BUG_URL": "bug_url", "BASEL_MAINTAINER": "maintainer",
            "BASEL_DOWNLOAD_URL": "download_url", "BASEL_SIGNING_FINGERPRINT": "signing_fingerprint"}
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def fail(message):
    sys.exit(f"basel: the .buildinfo: {message}")


def run(command):
    done = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
    if done.returncode != 0:
        fail(f"{' '.join(command)} failed: {done.stderr.strip()}")
    return done.stdout


def installed(admindir=None):
    """{name: (version, [dependency alternatives])} of each installed
    package, by its name and by name:architecture, and {virtual: [names]}."""
    command = ["dpkg-query"] + ([f"--admindir={admindir}"] if admindir else []) + [
        "-W", "-f=${db:Status-Abbrev}\t${binary:Package}\t${Architecture}\t${Version}\t${Depends}, "
        "${Pre-Depends}\t${Provides}\n"]
    native = run(["dpkg", "--print-architecture"]).strip()
    packages, provides = {}, {}
    for line in run(command).splitlines():
        status, name, architecture, version, depends, provided = line.split("\t")
        if status[1:2] != "i":
            continue
        # named as dpkg-genbuildinfo names them: the machine's own without
        # their architecture, which a package of another does not drop
        if name.endswith(f":{native}"):
            name = name.split(":")[0]
        alternatives = [[re.sub(r"\s*[(\[].*", "", choice).strip() for choice in group.split("|")]
                        for group in depends.split(",") if group.strip()]
        entry = (name, version, alternatives, architecture)
        packages[name] = entry
        packages.setdefault(f"{name.split(':')[0]}:{architecture}", entry)
        for virtual in provided.split(","):
            virtual = re.sub(r"\s*\(.*", "", virtual).strip()
            if virtual:
                provides.setdefault(virtual, []).append(name)
    return packages, provides


def closure(wanted, packages, provides):
    """NAME (= VERSION) of each wanted package that is installed and all it
    depends on, sorted; the names of those wanted that are not installed."""
    found, absent, queue = {}, [], list(wanted)
    while queue:
        name = queue.pop()
        bare, _, architecture = name.partition(":")
        # a package named with an architecture may be one of every
        # architecture (Debian 13's linux-libc-dev), which serves it too
        entry = packages.get(name) or packages.get(bare) if architecture in ("", "any", "native") \
            else packages.get(name) or packages.get(f"{bare}:all")
        if entry is None and name in provides:
            entry = packages[provides[name][0]]
        if entry is None:
            if name in wanted:
                absent.append(name)
            continue
        if entry[0] in found:
            continue
        found[entry[0]] = entry[1]
        for group in entry[2]:
            for choice in group:
                # a dependency of a foreign package is of its architecture
                qualified = choice if ":" in choice or entry[3] == "all" else f"{choice}:{entry[3]}"
                if qualified in packages or choice in packages or choice in provides:
                    queue.append(qualified if qualified in packages else choice)
                    break
    return [f"{name} (= {found[name]})" for name in sorted(found)], sorted(absent)


CHECKSUMS = (("Md5", "md5"), ("Sha1", "sha1"), ("Sha256", "sha256"))


def checksum(path, algorithm):
    """A package's line in a checksums field."""
    with open(path, "rb") as package:
        data = package.read()
    return f"{hashlib.new(algorithm, data).hexdigest()} {len(data)} {os.path.basename(path)}"


def update_checksums(buildinfo, packages):
    with open(buildinfo, encoding="utf-8") as f:
        lines = f.read().splitlines()
    field = None
    for number, line in enumerate(lines):
        if not line.startswith(" "):
            field = line.split(":")[0]
            continue
        algorithm = dict((f"Checksums-{name}", a) for name, a in CHECKSUMS).get(field)
        for package in packages:
            if algorithm and line.split()[-1] == os.path.basename(package):
                lines[number] = " " + checksum(package, algorithm)
    with open(buildinfo, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def rfc2822(epoch):
    t = time.gmtime(epoch)
    return f"{DAYS[t.tm_wday]}, {t.tm_mday:02d} {MONTHS[t.tm_mon - 1]} {t.tm_year} " \
           f"{t.tm_hour:02d}:{t.tm_min:02d}:{t.tm_sec:02d} +0000"


def multiline(name, lines):
    return [f"{name}:"] + [f" {line}" for line in lines]


def build_depends(workflows):
    """NAME (= VERSION) of each package the workflows build with."""
    listed = run(["bash", os.path.join(HERE, "..", ".ci", "debian-packages.sh")] + workflows).split()
    depends, absent = closure(TOOLCHAIN + listed, *installed())
    if absent:
        fail(f"the workflow {' '.join(workflows)} needs {' '.join(absent)}, which dpkg-query finds not installed")
    return depends


def main():
    if sys.argv[1] == "--checksums":
        update_checksums(sys.argv[2], sys.argv[3:])
        return
    if sys.argv[1] == "--packages":
        print("\n".join(depend.split(" ")[0] for depend in build_depends(sys.argv[2:])))
        return
    facts_file, folder, made = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    names = facts["packages"]
    paths = {name: os.path.join(folder, name) for name in names}
    paths.update({os.path.basename(path): path for path in made if os.path.basename(path) in paths})
    if not all(os.path.isfile(path) for path in paths.values()):
        return
    architecture = facts["debian_architecture"] or f"windows-{facts['windows_machine']}"
    checksums = {field: [checksum(paths[name], algorithm) for name in sorted(names)]
                 for field, algorithm in CHECKSUMS}

    depends = build_depends([facts["workflow"]])
    target = []
    if facts["sysroot"]:
        admindir = os.path.join(facts["sysroot"], "var/lib/dpkg")
        target = sorted({f"{entry[0].split(':')[0]}:{entry[3]} (= {entry[1]})"
                         for entry in installed(admindir)[0].values()})

    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch.isdigit():
        fail("SOURCE_DATE_EPOCH is not set, and the record has no other time to give")
    environment = {name: value for name, value in os.environ.items() if ENVIRONMENT.fullmatch(name)}
    environment.update({name: facts[key] for name, key in SETTINGS.items() if facts[key]})
    quoted = [f'{name}="{value}"' for name, value in sorted(environment.items())]

    lines = ["Format: 1.0", "Source: basel", "Binary: basel", f"Architecture: {architecture}",
             f"Version: {facts['version']}"]
    for field, listing in checksums.items():
        lines += multiline(f"Checksums-{field}", listing)
    lines += ["Build-Origin: Debian", f"Build-Architecture: {run(['dpkg', '--print-architecture']).strip()}",
              f"Build-Host-Suite: {host.suite()}", f"Build-Date: {rfc2822(int(epoch))}"]
    lines += multiline("Installed-Build-Depends", [d + "," for d in depends[:-1]] + depends[-1:])
    if target:
        lines += multiline("Installed-Target-Depends", [d + "," for d in target[:-1]] + target[-1:])
    lines += multiline("Environment", quoted)
    out = os.path.join(folder, f"basel_{facts['version']}_{architecture}.buildinfo")
    with open(out, "w", encoding="utf-8") as record:
        record.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
