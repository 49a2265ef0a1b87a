#!/usr/bin/env python3
"""Checks the .buildinfo beside a workflow's packages, made afresh with cpack.

    buildinfo_test.py FACTS SOURCE WORKFLOW [FOLDER]

FACTS is the build's package-facts-<config>.json, which says where the
build and its root of the target's libraries are; SOURCE the source tree;
WORKFLOW the workflow the build is, as .ci/debian-packages.txt names it.
With FOLDER, the packages already there are checked instead. There must be
one .buildinfo, in deb-buildinfo(5)'s form, which:

- names basel at the source's version, for the .deb's architecture, and
  the machine's as dpkg gives it, and the machine's release as its
  os-release does;
- lists exactly the packages beside it, each with its size, MD5, SHA-1 and
  SHA-256;
- gives Build-Date as the time of the tarball's files, and no Build-Path;
- names in Installed-Build-Depends every package .ci/debian-packages.sh
  names for the workflow and those of TOOLCHAIN, and in either field each
  tool and the C library the packages' SBOMs name, at their versions; each
  line at the version dpkg-query gives, of the machine or, for
  Installed-Target-Depends, of the root of the target's libraries, all of
  whose packages it lists.
"""

import email.utils
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

from testlib import fail, host, make_packages, missing, run

# What every build compiles and links with, beside its workflow's packages;
# g++'s own at the version the machine's g++ gives.
MAJOR = host.gcc_major()
TOOLCHAIN = ["cmake", "g++", f"g++-{MAJOR}", f"cpp-{MAJOR}", "binutils", "libc6-dev", f"libstdc++-{MAJOR}-dev",
             f"libgcc-{MAJOR}-dev", "lld", "ninja-build"]
FIELDS = ["Format", "Source", "Binary", "Architecture", "Version", "Checksums-Md5", "Checksums-Sha1",
          "Checksums-Sha256", "Build-Origin", "Build-Architecture", "Build-Host-Suite", "Build-Date",
          "Installed-Build-Depends"]
ALGORITHMS = {"Checksums-Md5": "md5", "Checksums-Sha1": "sha1", "Checksums-Sha256": "sha256"}
DEPENDENCY = re.compile(r"([a-z0-9][a-z0-9+.-]+)(?::([a-z0-9-]+))? \(= ([^)\s]+)\)")


def parse(text, name):
    """{field: value} of a deb822 paragraph; a multi-line value keeps its lines."""
    fields, field = {}, None
    for line in text.splitlines():
        if line.startswith(" ") and field:
            fields[field] += "\n" + line[1:]
        elif re.fullmatch(r"[A-Za-z][A-Za-z0-9-]*:.*", line):
            field, _, value = line.partition(":")
            if field in fields:
                fail(f"{name} gives {field} twice")
            fields[field] = value.strip()
        else:
            fail(f"{name} has a line that is no field: {line!r}")
    return fields


def dependencies(fields, field, name):
    """{(package, architecture or None): version} of a dependency field."""
    found = {}
    for entry in fields.get(field, "").replace("\n", " ").split(","):
        if not entry.strip():
            continue
        match = DEPENDENCY.fullmatch(entry.strip())
        if not match:
            fail(f"{name}: {field} has {entry.strip()!r}, not NAME (= VERSION)")
        found[(match.group(1), match.group(2))] = match.group(3)
    return found


def dpkg_versions(admindir=None):
    """{package or package:architecture: version} of each installed package,
    as dpkg-query names it."""
    command = ["dpkg-query"] + ([f"--admindir={admindir}"] if admindir else []) + [
        "-W", "-f=${db:Status-Abbrev}\t${binary:Package}\t${Version}\n"]
    return {package: version for status, package, version in (line.split("\t") for line in run(command).stdout.splitlines())
            if status[1:2] == "i"}


def check(folder, facts, source, workflow):
    buildinfos = glob.glob(os.path.join(folder, "*.buildinfo"))
    if len(buildinfos) != 1:
        fail(f"{folder} holds {len(buildinfos)} .buildinfo files, not one")
    name = os.path.basename(buildinfos[0])
    with open(buildinfos[0], encoding="utf-8") as f:
        fields = parse(f.read(), name)
    absent = [field for field in FIELDS if field not in fields]
    if absent or "Build-Path" in fields:
        fail(f"{name} lacks {absent}" if absent else f"{name} gives the builder's Build-Path")

    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as f:
        version = re.search(r"^project\(\s*basel\s+VERSION\s+(\S+)", f.read(), re.MULTILINE).group(1)
    packages = sorted(p for p in os.listdir(folder) if re.search(r"\.(deb|rpm|tar\.gz|zip)$", p))
    debs = [p for p in packages if p.endswith(".deb")]
    architecture = run(["dpkg-deb", "-f", os.path.join(folder, debs[0]), "Architecture"]).stdout.strip() if debs \
        else re.search(r"-(windows-[^.]+)\.zip$", packages[0]).group(1)
    host = run(["dpkg", "--print-architecture"]).stdout.strip()
    # the machine's release, as its os-release names it
    with open("/etc/os-release", encoding="utf-8") as f:
        suite = re.search(r"^VERSION_CODENAME=\"?([a-z]+)", f.read(), re.MULTILINE)
    want = {"Format": "1.0", "Source": "basel", "Binary": "basel", "Architecture": architecture, "Version": version,
            "Build-Origin": "Debian", "Build-Architecture": host, "Build-Host-Suite": suite and suite.group(1)}
    wrong = {field: fields[field] for field, value in want.items() if fields[field] != value}
    if wrong:
        fail(f"{name} gives {wrong}, not {want}")

    for field, algorithm in ALGORITHMS.items():
        expected = []
        for package in packages:
            with open(os.path.join(folder, package), "rb") as p:
                data = p.read()
            expected.append(f"{hashlib.new(algorithm, data).hexdigest()} {len(data)} {package}")
        if sorted(fields[field].strip().splitlines()) != sorted(expected):
            fail(f"{name}'s {field} is {fields[field].strip().splitlines()}, but the packages have {expected}")

    tarballs = [p for p in packages if p.endswith(".tar.gz")]
    if tarballs:
        with tarfile.open(os.path.join(folder, tarballs[0])) as archive:
            times = {member.mtime for member in archive.getmembers()}
        date = email.utils.parsedate_to_datetime(fields["Build-Date"]).timestamp()
        if times != {date}:
            fail(f"{name} gives Build-Date {fields['Build-Date']}, but {tarballs[0]}'s files have the times {times}")
        if f'SOURCE_DATE_EPOCH="{int(date)}"' not in fields.get("Environment", "").splitlines():
            fail(f"{name}'s Environment gives no SOURCE_DATE_EPOCH of {int(date)}")

    build = dependencies(fields, "Installed-Build-Depends", name)
    target = dependencies(fields, "Installed-Target-Depends", name)
    machine = dpkg_versions()
    for (package, qualifier), listed in build.items():
        actual = machine.get(f"{package}:{qualifier}") if qualifier else \
            machine.get(package, machine.get(f"{package}:{host}"))
        if actual != listed:
            fail(f"{name} lists {package}{':' + qualifier if qualifier else ''} (= {listed}), "
                 f"but dpkg-query gives {actual}")
    if facts["sysroot"]:
        admindir = os.path.join(facts["sysroot"], "var/lib/dpkg")
        held = run(["dpkg-query", f"--admindir={admindir}", "-W", "-f=${Package}\t${Architecture}\t${Version}\n"])
        want_target = {(p, a): v for p, a, v in (line.split("\t") for line in held.stdout.splitlines())}
        if target != want_target:
            fail(f"{name}'s Installed-Target-Depends is {target}, but the target's root holds {want_target}")
    elif target:
        fail(f"{name} lists target packages {sorted(target)}, but the build has no root of the target's libraries")

    needed = run(["bash", os.path.join(source, ".ci", "debian-packages.sh"), workflow]).stdout.split() + TOOLCHAIN
    # one named with an architecture is named without it where dpkg has it
    # for every architecture (Debian 13's linux-libc-dev)
    everyone = {line.split("\t")[0] for line in run(["dpkg-query", "-W", "-f=${Package}\t${Architecture}\n"])
                .stdout.splitlines() if line.endswith("\tall")}
    needed = [name.split(":")[0] if ":" in name and name.split(":")[0] in everyone else name for name in needed]
    names = {package if qualifier in (None, host) else f"{package}:{qualifier}" for package, qualifier in build}
    unnamed = sorted(set(needed) - names)
    if unnamed:
        fail(f"{name} does not name {unnamed}, which the workflow {workflow} builds with")

    versions = {}
    for (package, _), listed in list(build.items()) + list(target.items()):
        versions.setdefault(package, set()).add(listed)
    for package in packages:
        with open(os.path.join(folder, f"{package}.cdx.json"), encoding="utf-8") as f:
            tools = json.load(f)["metadata"]["tools"]["components"]
        for tool in tools:
            if tool["version"] not in versions.get(tool["name"], set()):
                fail(f"the SBOM of {package} names {tool['name']} {tool['version']} ({tool.get('description')}), "
                     f"but {name} lists {tool['name']} at {sorted(versions.get(tool['name'], []))}")
    print(f"ok: {name}, {len(build)} packages of the machine and {len(target)} of the target, "
          f"describing {len(packages)} packages")


def main():
    facts_file, source, workflow = sys.argv[1:4]
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    for needed in ["cpack", "dpkg", "dpkg-query", "dpkg-deb"]:
        if not shutil.which(needed):
            missing(needed)
    if len(sys.argv) > 4:
        check(sys.argv[4], facts, source, workflow)
        return
    with tempfile.TemporaryDirectory() as work:
        make_packages(facts["build"], facts["config"], work)
        check(work, facts, source, workflow)


if __name__ == "__main__":
    main()
