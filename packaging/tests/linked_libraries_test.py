#!/usr/bin/env python3
"""Checks what the packages say of the libraries the program embeds.

    linked_libraries_test.py sbom|notices FACTS COMPILER

Both make the packages afresh with cpack. FACTS is the build's
package-facts-<config>.json, which says where the build, its link map and
its root of the target's unpacked libraries (if it has one) are. COMPILER is
the compiler with the flags the program is linked with.

sbom     each package has a CycloneDX SBOM beside it, which the CycloneDX
         validator accepts, whose hashes are the package's and its
         program's, and whose components are exactly the Debian packages
         that hold the files the link map shows linked
notices  each archive carries the full text of every licence that applies,
         and the .deb its copyright stanzas and Built-Using fields, naming
         the versions that the compiler links

Exit 77 means a tool is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from urllib.parse import unquote

from testlib import fail, make_packages, members, missing, program_of

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def owner(path, root):
    """The Debian package of a file, from ROOT's database or the machine's, as
    (name, version, source, source version)."""
    path = os.path.normpath(path)
    command = ["dpkg-query"]
    names = [path, os.path.realpath(path)]
    if root and path.startswith(os.path.normpath(root) + "/"):
        command.append(f"--admindir={root}/var/lib/dpkg")
        names = ["/" + os.path.relpath(path, root)]
    for name in dict.fromkeys(names):
        for line in run(command + ["-S", name]).stdout.splitlines():
            package, _, owned = line.partition(": ")
            if owned == name:
                fields = run(command + ["-W", "-f=${Package}\t${Version}\t${source:Package}\t${source:Version}",
                                        package]).stdout
                return tuple(fields.split("\t"))
    return None


def linked_packages(build, link_map, root):
    """The packages of every library file the map shows linked in."""
    with open(link_map, encoding="utf-8", errors="replace") as m:
        text = m.read()
    files = set(re.findall(r"(/[^\s():]+\.a)\(", text))  # archive members
    files |= set(re.findall(r"^LOAD (/\S+\.o)$", text, re.MULTILINE))  # GNU ld's object files
    files |= set(re.findall(r"\s(/[^\s():]+\.o):\(", text))  # lld's object files
    build_real = os.path.realpath(build)
    packages = set()
    for path in files:
        real = os.path.realpath(path)
        if real.startswith(build_real + "/") and not (root and real.startswith(os.path.realpath(root) + "/")):
            continue
        found = owner(path, root)
        if not found:
            fail(f"no Debian package holds {path}, which the map shows linked")
        packages.add(found[:2])
    return packages


def check_sbom(packages, build, link_map, root):
    node = shutil.which("node")
    if not node:
        missing("node")
    sboms = []
    for package in packages:
        sbom = f"{package}.cdx.json"
        if not os.path.isfile(sbom):
            fail(f"{os.path.basename(package)} has no SBOM beside it")
        with open(f"{sbom}.sha256", encoding="utf-8") as checksum:
            want = checksum.read().split()[0]
        with open(sbom, "rb") as raw:
            if hashlib.sha256(raw.read()).hexdigest() != want:
                fail(f"{sbom}.sha256 does not match it")
        sboms.append(sbom)
    validated = run([node, os.path.join(HERE, "sbom", "validate.mjs")] + sboms)
    if validated.returncode == 77:
        missing("the CycloneDX validator (npm ci --prefix packaging/tests/sbom)")
    if validated.returncode != 0:
        fail(validated.stderr)

    linked = linked_packages(build, link_map, root)
    for package, sbom in zip(packages, sboms):
        name = os.path.basename(package)
        with open(sbom, encoding="utf-8") as f:
            bom = json.load(f)
        with open(package, "rb") as p:
            if bom["metadata"]["component"]["hashes"] != [{"alg": "SHA-256",
                                                           "content": hashlib.sha256(p.read()).hexdigest()}]:
                fail(f"the SBOM of {name} gives another hash than the package's")
        components = {c["bom-ref"]: c for c in bom["components"]}
        program = hashlib.sha256(program_of(members(package))).hexdigest()
        if components.get("basel", {}).get("hashes") != [{"alg": "SHA-256", "content": program}]:
            fail(f"the SBOM of {name} gives another hash than its program's")
        listed = set()
        for ref, c in components.items():
            if ref == "basel":
                continue
            props = {p["name"]: p["value"] for p in c.get("properties", []) if p["name"] == "basel:debian-package"}
            package_name, version, _ = props["basel:debian-package"].split(" ")
            listed.add((package_name, version))
            if c["version"] != version or not unquote(c.get("purl", "")).startswith(
                    f"pkg:deb/debian/{package_name}@{version}?"):
                fail(f"the SBOM of {name} names {ref} by another version or purl than {package_name} {version}")
            if not c.get("licenses"):
                fail(f"the SBOM of {name} gives {ref} no licence")
        if listed != linked:
            fail(f"the SBOM of {name} lists {sorted(listed)}, but the link map shows {sorted(linked)} linked")
        refs = set(components)
        for dependency in bom["dependencies"]:
            if not set(dependency.get("dependsOn", [])) <= refs:
                fail(f"the SBOM of {name} has a link to a component it does not list: {dependency}")
        print(f"ok: {name}.cdx.json, {len(listed)} embedded packages")


# What every licence text must say, to be the whole of it.
TEXTS = {
    "LGPL-2.1": "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 2.1",
    "GPL-3": "GNU GENERAL PUBLIC LICENSE\n                       Version 3",
    "GCC exception": "GCC RUNTIME LIBRARY EXCEPTION",
    "glibc's notice": "GNU C Library",
    "ZPL-2.1": "Trademarks (tm) of the copyright holders",
    "the Lucent notice": "Lucent Technologies",
    "winpthreads' MIT licence": "Files: mingw-w64-libraries/winpthreads/*\nCopyright: 2011-2016 mingw-w64 project\n"
                                "License: expat",
    "BSD-3-Clause": "Neither the name of",
}
NEEDED = {
    "Linux": ["LGPL-2.1", "GPL-3", "GCC exception", "glibc's notice"],
    "Windows": ["GPL-3", "GCC exception", "ZPL-2.1", "the Lucent notice", "winpthreads' MIT licence",
                "BSD-3-Clause"],
}


def compiler_links(compiler, root, library):
    """The Debian source package and version of LIBRARY as the build's compiler links it."""
    command = compiler.split()
    path = run(command + [f"-print-file-name={library}"]).stdout.strip()
    found = owner(path, root)
    if not found:
        fail(f"no Debian package holds {path}, the {library} the compiler links")
    return found[2:]


def check_notices(packages, compiler, root, system):
    for package in packages:
        name = os.path.basename(package)
        files = members(package)
        if package.endswith(".deb"):
            check_deb(package, files, compiler, root)
            continue
        notices = {path: data.decode("utf-8", "replace") for path, data in files.items()
                   if re.search(r"(^|/)licenses/[^/]+$", path)}
        if not any(path.endswith("licenses/NOTICE.txt") for path in notices):
            fail(f"{name} has no licenses/NOTICE.txt")
        text = "\n".join(notices.values())
        for needed in NEEDED[system]:
            if TEXTS[needed] not in text:
                fail(f"{name} does not carry {needed} in its licenses folder")
        notice = next(data for path, data in notices.items() if path.endswith("NOTICE.txt"))
        if system == "Linux":
            source, version = compiler_links(compiler, root, "libc.a")
            if f"source package {source}, version {version}" not in " ".join(notice.split()):
                fail(f"{name}'s NOTICE.txt does not offer the source of {source} {version}, the C library linked")
        print(f"ok: {name} carries {', '.join(NEEDED[system])}")


def check_deb(package, files, compiler, root):
    name = os.path.basename(package)
    control = run(["dpkg-deb", "-f", package]).stdout
    fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", control, re.MULTILINE))
    glibc, glibc_version = compiler_links(compiler, root, "libc.a")
    gcc, gcc_version = compiler_links(compiler, root, "libstdc++.a")
    if fields.get("Built-Using") != f"{glibc} (= {glibc_version})":
        fail(f"{name} has Built-Using: {fields.get('Built-Using')}, but the compiler links {glibc} {glibc_version}")
    want = ", ".join(sorted([f"{glibc} (= {glibc_version})", f"{gcc} (= {gcc_version})"]))
    if fields.get("Static-Built-Using") != want:
        fail(f"{name} has Static-Built-Using: {fields.get('Static-Built-Using')}, not {want}")
    copyright_text = files["usr/share/doc/basel/copyright"].decode()
    for needed in ("License: LGPL-2.1+", "/usr/share/common-licenses/LGPL-2.1", "License: GPL-3+ with GCC-exception-3.1",
                   "/usr/share/common-licenses/GPL-3", "GCC RUNTIME LIBRARY EXCEPTION",
                   f"(source {glibc} {glibc_version})", f"(source {gcc} {gcc_version})"):
        if needed not in copyright_text:
            fail(f"{name}'s copyright lacks {needed!r}")
    print(f"ok: {name} names {glibc} {glibc_version} and {gcc} {gcc_version}")


def main():
    kind, facts_file, compiler = sys.argv[1:4]
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    build, config, system = facts["build"], facts["config"], facts["system"]
    root = facts["sysroot"] or None
    link_map = os.path.join(facts["linked_libraries"], "basel.map")
    for tool in ("cpack", "dpkg-query", "dpkg-deb") + (("rpm2cpio", "cpio") if system == "Linux" else ()):
        if not shutil.which(tool):
            missing(tool)
    with tempfile.TemporaryDirectory() as work:
        packages = make_packages(build, config, work)
        if kind == "sbom":
            check_sbom(packages, build, link_map, root)
        elif kind == "notices":
            check_notices(packages, compiler, root, system)
        else:
            fail(f"unknown kind {kind}")


if __name__ == "__main__":
    main()
