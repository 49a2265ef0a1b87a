#!/usr/bin/env python3
"""Checks the notices each package carries for the libraries its program embeds.

    linked_libraries_test.py FACTS

Makes the packages afresh with cpack. FACTS is the build's
package-facts-<config>.json, which says where the build, its link map and
its root of the target's unpacked libraries (if it has one) are. What was
linked is what the link map shows, each file's package as dpkg-query gives
it, and each library's licence and notices are those of the table in
testlib.py:

archives  licenses/ holds NOTICE.txt, each library's Debian copyright file
          and the full text of each licence, and nothing else; NOTICE.txt
          names each library's package, source, licence and notices, the
          cross toolchain's origin exactly where it comes from one, and
          offers the C library's Debian source for relinking where the
          program embeds glibc, and nothing of relinking where not
the .deb  Built-Using names the C library's source, Static-Built-Using every
          library's; its copyright file carries the holders that the
          libraries' copyright files name, states each licence, and gives
          the GCC Runtime Library Exception alone for GCC's libraries
"""

import json
import os
import re
import shutil
import sys
import tempfile

from testlib import (CROSS_ORIGIN, elf_architecture, fail, linked_libraries, licence_named, make_packages, members,
                     missing, normalized, program_of, run)

COMMON_LICENSES = "/usr/share/common-licenses"
SNAPSHOT = "https://snapshot.debian.org/"
# GCC's Runtime Library Exception, as GCC's copyright file holds it.
GCC_EXCEPTION = re.compile(r"^GCC RUNTIME LIBRARY EXCEPTION$.*?^requirements of the license of GCC\.$",
                           re.MULTILINE | re.DOTALL)
# The heading of the notice's offer to relink, which the README promises in
# the tarball's notice alone: the C library's licence asks for it.
RELINKING = "Relinking against another C library"
NOTICE_ENTRY = re.compile(r"^- (\S+) (\S+): (.*)\n  Debian package (\S+) (\S+) \(source (\S+) (\S+)\)\n"
                          r"  licence (.*); notices in (.*)$", re.MULTILINE)


def check_archive(name, files, libraries, c_library, architecture):
    notices = {path.rsplit("/", 1)[1]: data.decode("utf-8", "replace") for path, data in files.items()
               if re.search(r"(^|/)licenses/[^/]+$", path)}
    want = {"NOTICE.txt"} | {notice for library in libraries.values() for notice in library["notices"]}
    if set(notices) != want:
        fail(f"{name}'s licenses folder holds {sorted(notices)}, not {sorted(want)}")
    for library in libraries.values():
        own, *texts = library["notices"]
        if notices[own] != library["copyright"]:
            fail(f"{name}'s licenses/{own} is not {library['package']}'s copyright file")
        for text in texts:
            with open(os.path.join(COMMON_LICENSES, text.removesuffix(".txt")), encoding="utf-8") as f:
                if notices[text] != f.read():
                    fail(f"{name}'s licenses/{text} is not the whole of {COMMON_LICENSES}/{text.removesuffix('.txt')}")

    notice = notices["NOTICE.txt"]
    entries = {m.group(1): m.groups()[1:] for m in NOTICE_ENTRY.finditer(notice)}
    if set(entries) != set(libraries):
        fail(f"{name}'s NOTICE.txt names {sorted(entries)}, but the map shows {sorted(libraries)} linked")
    for ref, library in libraries.items():
        version, description, package, package_version, source, source_version, licence, listed = entries[ref]
        got = (version, package, package_version, source, source_version, licence, listed)
        expected = (library["version"], library["package"], library["version"], library["source"],
                    library["source_version"], library["spdx"], ", ".join(library["notices"]))
        if got != expected:
            fail(f"{name}'s NOTICE.txt says of {ref} {got}, not {expected}")
        if library["cross"] != (CROSS_ORIGIN.format(architecture) in description) or \
                (not library["cross"] and "cross" in description):
            fail(f"{name}'s NOTICE.txt describes {ref} as {description!r}, but its source {library['source']} is "
                 + (f"Debian's cross toolchain for {architecture}" if library["cross"] else "no cross toolchain"))

    if "glibc" in libraries:
        source, version = c_library["source"], c_library["source_version"]
        offer = f"{SNAPSHOT}package/{source}/"
        text = normalized(notice)
        for needed in (f"source package {source}, version {version}", offer, f"apt-get source {source}={version}"):
            if needed not in text:
                fail(f"{name}'s NOTICE.txt does not offer {needed!r}, the source of the C library linked")
        others = set(re.findall(r"https?://snapshot\.debian\.org/[^\s,;)]*", notice)) - {offer, SNAPSHOT}
        if others:
            fail(f"{name}'s NOTICE.txt points at {sorted(others)}, not at {offer} alone")
    elif RELINKING in notice:
        # the README says only the C library's licence asks for one
        fail(f"{name}'s NOTICE.txt offers relinking, but its program embeds no glibc, whose licence asks for it")


def paragraphs(text):
    """The paragraphs of a file in Debian's copyright format, each as
    [(field, value)], a value's lines joined by newlines, ' .' as blank."""
    found = []
    for block in re.split(r"\n\s*\n", text.strip("\n")):
        fields = []
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and fields:
                fields[-1][1].append("" if line.strip() == "." else line[1:])
            else:
                key, _, value = line.partition(":")
                fields.append((key, [value.strip()]))
        found.append([(key, "\n".join(lines)) for key, lines in fields])
    return found


def check_deb(name, package, files, libraries, c_library):
    fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", run(["dpkg-deb", "-f", package]).stdout, re.MULTILINE))
    built_using = f"{c_library['source']} (= {c_library['source_version']})"
    if fields.get("Built-Using") != built_using:
        fail(f"{name} has Built-Using: {fields.get('Built-Using')}, but the map shows {built_using} linked")
    static = ", ".join(sorted({f"{c['source']} (= {c['source_version']})" for c in libraries.values()}))
    if fields.get("Static-Built-Using") != static:
        fail(f"{name} has Static-Built-Using: {fields.get('Static-Built-Using')}, not {static}")

    stanzas = paragraphs(files["usr/share/doc/basel/copyright"].decode())
    program = [dict(p) for p in stanzas if dict(p).get("Files") == "usr/bin/basel"]
    if len(program) != 1:
        fail(f"{name}'s copyright file has no one stanza for usr/bin/basel")
    program = program[0]
    holders = normalized(program.get("Copyright", ""))
    for ref, library in libraries.items():
        # "Copyright (C) 1991-2015 ..." in prose, or DEP-5's "Copyright: 1991-2025 ..."
        statement = re.search(r"Copyright(?::|\s+(?:\(C\)|\(c\)|©))\s*([0-9][0-9,\s-]*[0-9])\s+"
                              + re.escape(library["holder"]), library["copyright"])
        if not statement:
            fail(f"{library['package']}'s copyright file names no {library['holder']}")
        holder = normalized(f"{statement.group(1)} {library['holder']}")
        if holder not in holders:
            fail(f"{name}'s copyright file does not carry {holder!r}, as {library['package']}'s names it for {ref}")
        if f"(source {library['source']} {library['source_version']})" not in program.get("Comment", ""):
            fail(f"{name}'s copyright file does not name {ref}'s source "
                 f"{library['source']} {library['source_version']}")
    terms = {"Expat"} | {library["dep5"] for library in libraries.values()}
    if set(program.get("License", "").split("\n")[0].split(" and ")) != terms:
        fail(f"{name}'s copyright file gives usr/bin/basel the licence {program.get('License')}, not {sorted(terms)}")

    licences = {dict(p)["License"].split("\n")[0]: dict(p)["License"].split("\n", 1)[-1]
                for p in stanzas if len(p) == 1 and p[0][0] == "License"}
    for ref, library in libraries.items():
        body = licences.get(library["dep5"])
        if body is None:
            fail(f"{name}'s copyright file has no stanza for {library['dep5']}, the licence of {ref}")
        unnamed = licence_named(library["copyright"], library["spdx"])
        if unnamed:
            fail(f"{library['package']}'s copyright file does not name {unnamed}, the licence of {ref}")
        for text in library["notices"][1:]:
            if f"{COMMON_LICENSES}/{text.removesuffix('.txt')}" not in normalized(body):
                fail(f"{name}'s copyright file does not point {library['dep5']} at its full text")
        if "GCC-exception" not in library["spdx"]:
            continue
        exception = GCC_EXCEPTION.search(library["copyright"])
        if not exception or normalized(exception.group(0)) not in normalized(body):
            fail(f"{name}'s copyright file does not give the GCC Runtime Library Exception of {library['package']}")
        rest = library["copyright"][:exception.start()] + library["copyright"][exception.end():]
        others = {line.strip() for line in rest.splitlines() if len(line.strip()) >= 40} - \
            {line.strip() for line in exception.group(0).splitlines()}
        extra = [line for line in body.splitlines() if line.strip() in others]
        if extra:
            fail(f"{name}'s copyright file gives {library['dep5']} more of {library['package']}'s copyright file "
                 f"than the exception: {extra[:3]}")


def main():
    facts_file = sys.argv[1]
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    for tool in ("cpack", "dpkg-query", "dpkg-deb") + (("rpm2cpio", "cpio") if facts["system"] == "Linux" else ()):
        if not shutil.which(tool):
            missing(tool)
    libraries, c_library = linked_libraries(facts)
    with tempfile.TemporaryDirectory() as work:
        for package in make_packages(facts["build"], facts["config"], work):
            name = os.path.basename(package)
            files = members(package)
            if package.endswith(".deb"):
                check_deb(name, package, files, libraries, c_library)
            else:
                program = program_of(files)
                architecture = elf_architecture(program) if facts["system"] == "Linux" else None
                check_archive(name, files, libraries, c_library, architecture)
            print(f"ok: {name}'s notices for {', '.join(libraries)}")


if __name__ == "__main__":
    main()
