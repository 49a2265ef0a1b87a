#!/usr/bin/env python3
"""What a static program embeds, read from its link map, and the notices it owes.

Every archive member and object file that puts bytes into the program is
looked up with dpkg-query: first the Debian binary package that holds it,
then that package's source package and version. Files of the build itself
are the program's own. Writes into OUT:

  embedded.json      the components, their packages, licences, sizes and
                     which of them calls into which; the SBOM is made from it
  licenses/          the notices an archive ships: each component's Debian
                     copyright file and the full text of each licence
  copyright          the Debian package's copyright file: ours, then a
                     stanza for what the program embeds
  control-fields     Built-Using and Static-Built-Using, for the .deb

    linked_libraries.py --map MAP [--why-extract FILE] --build-dir DIR --out OUT
                [--root ROOT] --notices NAME... --copyright TEMPLATE
                --system NAME --version VERSION [--commit COMMIT] --compiler PATH --linker PATH

ROOT is a root of the target's unpacked packages with a dpkg database of its
own (cmake/debian-sysroot.sh); files outside it are the machine's own.
"""

import argparse
import json
import os
import re
import subprocess
import sys

# What each embedded component is, by the Debian source package it is built
# from and the file it is linked from; the first entry that matches names it.
# A component that is not here stops the build: its licence is unknown.
GCC_SOURCES = {"gcc-12", "gcc-12-cross", "gcc-12-cross-ports", "gcc-mingw-w64"}
GLIBC_SOURCES = {"glibc", "cross-toolchain-base", "cross-toolchain-base-ports"}
# Debian's cross toolchains, built once per release from their own copy of
# the source: used only where Debian does not release the architecture.
CROSS_SOURCES = {"cross-toolchain-base", "cross-toolchain-base-ports", "gcc-12-cross", "gcc-12-cross-ports"}
GCC_LICENCE = {
    "spdx": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "dep5": "GPL-3+ with GCC-exception-3.1",
    "texts": ["GPL-3"],
    "notice": "gcc",
}
COMPONENTS = [
    {"name": "glibc", "sources": GLIBC_SOURCES, "files": r".*", "spdx": "LGPL-2.1-or-later",
     "dep5": "LGPL-2.1+", "texts": ["LGPL-2.1"], "notice": "glibc",
     "description": "the GNU C Library", "source_required": True},
    {"name": "libstdc++", "sources": GCC_SOURCES, "files": r"lib(std|sup)c\+\+.*\.a", **GCC_LICENCE,
     "description": "the GNU C++ standard library", "source_required": False},
    {"name": "libgcc", "sources": GCC_SOURCES, "files": r".*", **GCC_LICENCE,
     "description": "GCC's runtime support library and start-up files", "source_required": False},
    {"name": "winpthreads", "sources": {"mingw-w64"}, "files": r"lib(win)?pthread\.a", "spdx": "MIT AND BSD-3-Clause",
     "dep5": "Expat and BSD-3-clause", "texts": [], "notice": "mingw-w64",
     "description": "MinGW-w64's POSIX threads for Windows", "source_required": False},
    {"name": "mingw-w64-crt", "sources": {"mingw-w64"}, "files": r".*", "spdx": "ZPL-2.1",
     "dep5": "ZPL-2.1", "texts": [], "notice": "mingw-w64",
     "description": "the MinGW-w64 C runtime and import libraries, with gdtoa under the Lucent notice",
     "source_required": False},
]
COMMON_LICENSES = "/usr/share/common-licenses"
GCC_EXCEPTION = re.compile(r"^GCC RUNTIME LIBRARY EXCEPTION$.*?^requirements of the license of GCC\.$",
                           re.MULTILINE | re.DOTALL)
INPUT = re.compile(r"^([^\s()]+\.(?:a|o|obj))(?:\(([^)]+)\))?$")


def fail(message):
    sys.exit(f"basel: what the program embeds: {message}")


def input_file(spec, build):
    """('/path/libc.a', 'printf.o') for '/path/libc.a(printf.o)'; None for no file.
    A relative path is the build's own, as the link, run in BUILD, named it."""
    match = INPUT.match(spec)
    return (os.path.normpath(os.path.join(build, match.group(1))), match.group(2)) if match else None


def gnu_sections(lines):
    """(file spec, section, address, size) of each input section in a GNU ld map."""
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        fail("the link map has no memory map")
    pending = None
    for line in lines[start:]:
        if pending is not None:
            line, pending = pending + line, None
        match = re.match(r"^ (\S+|\*\(.*\))\s+0x([0-9a-f]+)\s+0x([0-9a-f]+) (\S.*)$", line)
        if match:
            yield match.group(4).strip(), match.group(1), int(match.group(2), 16), int(match.group(3), 16)
        elif re.match(r"^ \S+$", line):
            # a long section name, its address and file on the next line
            pending = line


def lld_sections(lines):
    """The same of an lld map: VMA, LMA, size, alignment for ELF; address,
    size, alignment for PE."""
    for line in lines[1:]:
        match = re.match(r"^\s*([0-9a-f]+)\s+(?:[0-9a-f]+\s+)?([0-9a-f]+)\s+\d+\s+(\S.*):\((\S+)\)$", line)
        if match:
            yield match.group(3), match.group(4), int(match.group(1), 16), int(match.group(2), 16)


def gnu_reasons(lines):
    """(member, referring file) pairs: why GNU ld took each archive member."""
    try:
        start = lines.index("Archive member included to satisfy reference by file (symbol)")
    except ValueError:
        return
    member = None
    for line in lines[start + 1:]:
        if line.startswith(("Discarded input sections", "Allocating common symbols", "Memory Configuration")):
            return
        head = re.match(r"^(\S+\([^)]*\))(?:\s+(\S+) \(.*\))?$", line)
        if head:
            member = head.group(1)
            if head.group(2):
                yield member, head.group(2)
            continue
        tail = re.match(r"^\s+(\S+) \(.*\)$", line)
        if tail and member:
            yield member, tail.group(1)


def lld_reasons(path):
    with open(path, encoding="utf-8") as why:
        for line in why.read().splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) >= 2:
                yield fields[1], fields[0]


def query(args, admindir):
    command = ["dpkg-query"] + ([f"--admindir={admindir}"] if admindir else []) + args
    done = subprocess.run(command, capture_output=True, text=True)
    return done.stdout


class Packages:
    """The Debian package of each file, from the target's root or the machine."""

    def __init__(self, root):
        self.root = os.path.realpath(root) if root else None
        self.admindir = os.path.join(self.root, "var/lib/dpkg") if self.root else None

    def owner(self, path):
        """(package, its dpkg database, the path as the package holds it)"""
        for candidate in dict.fromkeys([path, os.path.realpath(path)]):
            inside = self.root and (candidate + "/").startswith(self.root + "/")
            name = "/" + os.path.relpath(candidate, self.root) if inside else candidate
            for line in query(["-S", name], self.admindir if inside else None).splitlines():
                package, _, owned = line.partition(": ")
                if owned == name and not line.startswith("diversion"):
                    return package, self.admindir if inside else None, name
        return None

    def describe(self, package, admindir, path=None):
        fields = query(["-W", "-f=${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}",
                        package], admindir).split("\t")
        if len(fields) != 5:
            fail(f"dpkg-query cannot describe {package}")
        return dict(zip(("package", "architecture", "version", "source", "source_version"), fields),
                    admindir=admindir, path=path)

    def doc(self, package, admindir, name):
        """The path of a file in the package's /usr/share/doc, on this machine."""
        base = self.root if admindir else "/"
        path = os.path.join(base, "usr/share/doc", package.split(":")[0], name)
        # a doc folder may be a link to another package's, relative or absolute
        real = os.path.realpath(path)
        if self.root and admindir and not real.startswith(self.root):
            real = os.path.join(self.root, os.path.relpath(real, "/"))
        if not os.path.isfile(real):
            fail(f"{package} has no {name} at {path}")
        return real


def component_of(described, path):
    for component in COMPONENTS:
        if described["source"] in component["sources"] and re.fullmatch(component["files"], os.path.basename(path)):
            return component
    fail(f"{path} comes from {described['package']} (source {described['source']}), "
         "whose licence the build does not know")


def read_map(args):
    with open(args.map, encoding="utf-8", errors="replace") as link_map:
        lines = link_map.read().splitlines()
    lld = bool(lines) and lines[0].split()[:3] in (["VMA", "LMA", "Size"], ["Address", "Size", "Align"])
    sections = lld_sections(lines) if lld else gnu_sections(lines)
    reasons = lld_reasons(args.why_extract) if lld and args.why_extract else gnu_reasons(lines)
    return sections, reasons


def package_version(packages, path):
    owner = packages.owner(path)
    if not owner:
        return None
    return packages.describe(*owner)


def notice_files(components, out):
    """licenses/: NOTICE.txt, each component's copyright and each licence's text."""
    folder = os.path.join(out, "licenses")
    os.makedirs(folder, exist_ok=True)
    written = {}
    for component in components:
        written.setdefault(f"{component['notice']}.txt", component["copyright_file"])
        for text in component["texts"]:
            written.setdefault(f"{text}.txt", os.path.join(COMMON_LICENSES, text))
    for name, source in written.items():
        with open(source, encoding="utf-8") as original, open(os.path.join(folder, name), "w",
                                                              encoding="utf-8") as copy:
            copy.write(original.read())
    return folder, sorted(written)


def relinking_offer(components, args):
    glibc = [c for c in components if c["name"] == "glibc"]
    if not glibc:
        return ""
    c = glibc[0]
    return f"""
Relinking against another C library
-----------------------------------
The GNU C Library is under the GNU Lesser General Public License, version 2.1
or later (LGPL-2.1.txt here), which lets you change it and link the program
with your changed copy. The program embeds the C library of Debian's source
package {c['source']}, version {c['source_version']} (binary package
{c['package']}, version {c['version']}). Debian keeps every version of every
source package at https://snapshot.debian.org/package/{c['source']}/, and
`apt-get source {c['source']}={c['source_version']}` fetches it while the
release carries it.

The program's own source, at the commit this package was built from
({args.commit or "not recorded: the source was not a git checkout"}; version {args.version}),
rebuilds the program bit for bit with the same toolchain; packaging/README.md
in the source says how, and names the release preset of each package. To
relink it against your own build of the C library, put your libc.a first in
the linker's search and build again:

  cmake --preset <release preset> -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-L/path/to/your/glibc/lib
  cmake --build --preset <release preset> --target basel
"""


def write_notice(folder, components, args):
    lines = [f"basel {args.version}: what the program holds beside its own code",
             "=" * 60, "",
             "basel itself is under the MIT licence (LICENSE). The program is statically",
             "linked, so it also holds the parts it calls of the libraries below; each is",
             "under its own licence, whose text is in this folder.", ""]
    for c in components:
        lines += [f"- {c['name']} {c['version']}: {c['description']}",
                  f"  Debian package {c['package']} {c['version']} (source {c['source']} {c['source_version']})",
                  f"  licence {c['spdx']}; notices in {c['notice']}.txt"
                  + "".join(f", {text}.txt" for text in c["texts"]),
                  f"  {c['bytes']} bytes of the program", ""]
    text = "\n".join(lines) + relinking_offer(components, args)
    with open(os.path.join(folder, "NOTICE.txt"), "w", encoding="utf-8") as notice:
        notice.write(text)


def indented(text):
    """Text as the body of a DEP-5 field: each line indented, blank ones as ' .'."""
    return "\n".join(f" {line}" if line.strip() else " ." for line in text.rstrip("\n").splitlines())


def write_copyright(components, args, out):
    with open(args.copyright, encoding="utf-8") as template:
        ours = template.read().rstrip("\n")
    licences = ["Expat"] + list(dict.fromkeys(c["dep5"] for c in components))
    program = "usr/bin/basel"
    stanzas = [ours, "", f"Files: {program}", "Copyright: 2026 the basel authors"]
    holders = []
    for c in components:
        with open(c["copyright_file"], encoding="utf-8") as notice:
            found = re.findall(r"Copyright (?:\(C\)|©)?\s*([0-9][0-9, -]*[0-9] Free Software Foundation, Inc\.)",
                               notice.read())
        holders += found[:1]
    stanzas += [f" {holder}" for holder in dict.fromkeys(holders)]
    stanzas += [f"License: {' and '.join(licences)}",
                "Comment: The program is statically linked: it holds the parts it calls of",
                " the libraries below, each from the Debian package named here.",
                " The source of each is Debian's source package of the version named;",
                " https://snapshot.debian.org/ keeps every version."]
    for c in components:
        stanzas.append(f" {c['name']} {c['version']}: {c['package']} (source {c['source']} {c['source_version']}),"
                       f" {c['dep5']}")
    for dep5 in dict.fromkeys(c["dep5"] for c in components):
        users = [c for c in components if c["dep5"] == dep5]
        stanzas += ["", f"License: {dep5}"]
        body = []
        for c in users:
            body.append(f"{c['name']}, {c['description']}, from {c['package']} {c['version']}.")
        for text in users[0]["texts"]:
            body.append(f"On Debian systems, the full text of the license is in\n"
                        f"{COMMON_LICENSES}/{text}.")
        with open(users[0]["copyright_file"], encoding="utf-8") as notice:
            original = notice.read()
        if "GCC-exception" in dep5:
            exception = GCC_EXCEPTION.search(original)
            if not exception:
                fail(f"{users[0]['copyright_file']} has no GCC Runtime Library Exception")
            body.append(exception.group(0))
        else:
            body.append(f"Its notices, as {users[0]['package']} gives them:\n\n{original}")
        stanzas.append(indented("\n\n".join(body)))
    with open(os.path.join(out, "copyright"), "w", encoding="utf-8") as copyright_file:
        copyright_file.write("\n".join(stanzas) + "\n")


def write_control_fields(components, out):
    def field(name, chosen):
        sources = sorted({(c["source"], c["source_version"]) for c in chosen})
        return f"{name}: " + ", ".join(f"{source} (= {version})" for source, version in sources) if sources else ""

    lines = [field("Built-Using", [c for c in components if c["source_required"]]),
             field("Static-Built-Using", components)]
    with open(os.path.join(out, "control-fields"), "w", encoding="utf-8") as fields:
        fields.write("".join(f"{line}\n" for line in lines if line))


def tool(packages, path, name):
    described = package_version(packages, os.path.realpath(path))
    return {"name": name, "path": path,
            "package": described["package"] if described else None,
            "version": described["version"] if described else None}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--map", required=True)
    parser.add_argument("--why-extract")
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--root")
    parser.add_argument("--out", required=True)
    parser.add_argument("--notices", nargs="+", required=True)
    parser.add_argument("--copyright", required=True)
    parser.add_argument("--system", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--commit", default="")
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--linker", required=True)
    args = parser.parse_args()

    packages = Packages(args.root)
    build = os.path.realpath(args.build_dir)
    sections, reasons = read_map(args)

    # the bytes each input file puts into the program file: its sections
    # that are loaded (have an address) and hold contents (are not bss)
    sizes = {}
    for spec, section, address, size in sections:
        parsed = input_file(spec, build)
        if parsed and address and size and not re.match(r"^(\.t?s?bss|COMMON)", section):
            sizes[parsed[0]] = sizes.get(parsed[0], 0) + size

    components = {}
    owner_of = {}
    for path, size in sorted(sizes.items()):
        real = os.path.realpath(path) + "/"
        if real.startswith(build + "/") and not (packages.root and real.startswith(packages.root + "/")):
            owner_of[path] = "basel"
            continue
        described = package_version(packages, path)
        if not described:
            fail(f"no Debian package holds {path}")
        kind = component_of(described, path)
        entry = components.setdefault(kind["name"], {**kind, **described, "bytes": 0, "files": set()})
        if described["source"] in CROSS_SOURCES:
            entry["description"] = (f"{kind['description']}, from Debian's cross toolchain: Debian 12 does not "
                                    f"release {described['package'].rsplit('-', 2)[-2]} itself")
        if (entry["package"], entry["version"]) != (described["package"], described["version"]):
            fail(f"{kind['name']} comes from both {entry['package']} and {described['package']}")
        entry["bytes"] += size
        entry["files"].add(described["path"])
        owner_of[path] = kind["name"]

    # which component calls into which, as the linker saw it
    links = {name: set() for name in ["basel", *components]}
    for member, referrer in reasons:
        parsed_member, parsed_referrer = input_file(member, build), input_file(referrer, build)
        if not parsed_member or not parsed_referrer:
            continue
        to, by = owner_of.get(parsed_member[0]), owner_of.get(parsed_referrer[0])
        if to and by and to != by:
            links[by].add(to)
    # what no other component reaches, such as the start files the compiler
    # names on the link's command line, the program links itself
    for name in components:
        if not any(name in targets for by, targets in links.items() if by != name):
            links["basel"].add(name)

    ordered = [components[c["name"]] for c in COMPONENTS if c["name"] in components]
    for c in ordered:
        c["copyright_file"] = packages.doc(c["package"], c["admindir"], "copyright")

    out = args.out
    os.makedirs(out, exist_ok=True)
    folder, names = notice_files(ordered, out)
    names.append("NOTICE.txt")
    if sorted(names) != sorted(args.notices):
        fail(f"the notices are {', '.join(sorted(names))}, but the build declares {', '.join(sorted(args.notices))}")
    write_notice(folder, ordered, args)
    if args.system == "Linux":
        write_copyright(ordered, args, out)
        write_control_fields(ordered, out)

    record = {
        "system": args.system,
        "commit": args.commit,
        "toolchain": [tool(packages, args.compiler, "compiler"), tool(packages, args.linker, "linker")],
        "components": [{key: c[key] for key in ("name", "description", "package", "architecture", "version",
                                                 "source", "source_version", "spdx", "bytes")}
                       | {"files": sorted(c["files"]), "links": sorted(links[c["name"]])} for c in ordered],
        "links": sorted(links["basel"]),
    }
    with open(os.path.join(out, "embedded.json"), "w", encoding="utf-8") as facts:
        json.dump(record, facts, indent=2)
        facts.write("\n")


if __name__ == "__main__":
    main()
