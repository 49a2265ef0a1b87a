#!/usr/bin/env python3
"""What a static program embeds, as its compiler and dpkg tell, and the notices it owes.

The compiler names each library file and start file it links a static
program with (-print-file-name); dpkg-query names the Debian binary package
that holds it, then that package's source package and version. Reads the
build's package-facts-<config>.json, and writes into the folder it names
for what the program embeds:

  embedded.json      the components, their packages, licences and files,
                     and the licence of the whole (ours and theirs); the
                     SBOM, the RPM's License and the manifests take it
  licenses/          the notices an archive ships: each component's Debian
                     copyright file and the full text of each licence
  copyright          the Debian package's copyright file: ours, then a
                     stanza for what the program embeds
  control-fields     Built-Using and Static-Built-Using, for the .deb

    linked_libraries.py --facts FACTS --compiler "COMPILER FLAGS..." --linker PATH
                --notices NAME... --copyright TEMPLATE

COMPILER FLAGS are the compiler with the flags the program links with, and
--sysroot if any. The facts' sysroot is a root of the target's unpacked
packages with a dpkg database of its own (cmake/debian-sysroot.sh); files
outside it are the machine's own.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys

import host

# What each embedded component is, by the Debian source package it is built
# from and the file it is linked from; the first entry that matches names it.
# A component that is not here stops the build: its licence is unknown.
GCC_SOURCES = host.gcc_sources() | {"gcc-mingw-w64"}
GLIBC_SOURCES = {"glibc", "cross-toolchain-base", "cross-toolchain-base-ports"}
# Debian's cross toolchains, built once per release from their own copy of
# the source: used only where Debian does not release the architecture.
CROSS_SOURCES = {"cross-toolchain-base", "cross-toolchain-base-ports"} | host.gcc_cross_sources()
GCC_LICENCE = {
    "spdx": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "dep5": "GPL-3+ with GCC-exception-3.1",
    "texts": ["GPL-3"],
    "notice": "gcc",
}
LLVM_LICENCE = {
    "spdx": "Apache-2.0 WITH LLVM-exception",
    "dep5": "Apache-2.0 with LLVM exception",
    "texts": ["Apache-2.0"],
    "notice": "llvm",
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
    # gdtoa's notices, which SPDX has no id for, under Debian's names for them
    {"name": "mingw-w64-crt", "sources": {"mingw-w64"}, "files": r".*",
     "spdx": "ZPL-2.1 AND LicenseRef-Lucent AND LicenseRef-David-Gay", "dep5": "ZPL-2.1", "texts": [],
     "notice": "mingw-w64",
     "description": "the MinGW-w64 C runtime and import libraries, with gdtoa under the Lucent notice",
     "source_required": False},
    # LLVM's runtimes and the project's own stack protector, which the Arm64
    # Windows toolchain builds from Debian's source and packages itself
    {"name": "libc++", "sources": {"llvm-toolchain-14"}, "files": r"libc\+\+(abi)?\.a", **LLVM_LICENCE,
     "description": "LLVM's C++ standard library, with libc++abi", "source_required": False},
    {"name": "libunwind", "sources": {"llvm-toolchain-14"}, "files": r"libunwind\.a", **LLVM_LICENCE,
     "description": "LLVM's unwinder", "source_required": False},
    {"name": "compiler-rt", "sources": {"llvm-toolchain-14"}, "files": r"libclang_rt\.builtins-.*\.a",
     **LLVM_LICENCE, "description": "compiler-rt's builtins, LLVM's runtime support library",
     "source_required": False},
    {"name": "ssp", "sources": {"basel"}, "files": r"libssp(_nonshared)?\.a", "spdx": "MIT", "dep5": "Expat",
     "texts": [], "notice": "ssp", "description": "the basel project's own stack protector runtime",
     "source_required": False},
]
COMMON_LICENSES = "/usr/share/common-licenses"
GCC_EXCEPTION = re.compile(r"^GCC RUNTIME LIBRARY EXCEPTION$.*?^requirements of the license of GCC\.$",
                           re.MULTILINE | re.DOTALL)
# The library files a static program links, by the names the compiler knows
# them by; of each pair, the first the compiler finds. Required ones stop the
# build if it finds none.
START_FILES = {
    "static-pie": [("rcrt1.o",), ("crti.o",), ("crtn.o",), ("crtbeginS.o",), ("crtendS.o",)],
    "static": [("crt1.o",), ("crti.o",), ("crtn.o",), ("crtbeginT.o",), ("crtend.o",)],
}
LINUX_LIBRARIES = [("libc.a",), ("libm.a",), ("libstdc++.a",), ("libgcc.a",), ("libgcc_eh.a",)]
# libssp is GCC's stack protector, and advapi32 the system's random numbers
# that it seeds the canary with.
# Clang's Arm64 toolchain links LLVM's runtimes in their place.
WINDOWS_FILES = [("libstdc++.a", "libc++.a"), ("libgcc.a", "libclang_rt.builtins-aarch64.a"), ("libgcc_eh.a",),
                 ("libunwind.a",), ("libmingw32.a",), ("libmingwex.a",),
                 ("libmsvcrt.a",), ("libkernel32.a",), ("libpthread.a", "libwinpthread.a"), ("crt2.o",),
                 ("crtbegin.o",), ("crtend.o",), ("libssp.a",), ("libssp_nonshared.a",), ("libadvapi32.a",)]
REQUIRED = {"libc.a", "libstdc++.a", "libgcc.a", "libmsvcrt.a"}


def fail(message):
    sys.exit(f"basel: what the program embeds: {message}")


def combined(expressions):
    """One SPDX expression for a whole made of parts under EXPRESSIONS, each
    a conjunction of terms (A AND B WITH C): every term once, in the order
    first given. The one rule every package's and manifest's licence is
    made by."""
    terms = []
    for expression in expressions:
        if re.search(r"\bOR\b|[()]", expression):
            fail(f"the licence {expression!r} is no conjunction of terms, which is all a whole's licence is made of")
        terms += [term for term in expression.split(" AND ") if term not in terms]
    return " AND ".join(terms)


# dpkg-query -S words its diversions in its user's language
C_LOCALE = dict(os.environ, LC_ALL="C")


def query(args, admindir):
    command = ["dpkg-query"] + ([f"--admindir={admindir}"] if admindir else []) + args
    done = subprocess.run(command, capture_output=True, text=True, env=C_LOCALE)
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
        fields = query(["-W", "-f=${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}"
                        "\t${Origin}", package], admindir).split("\t")
        if len(fields) != 6:
            fail(f"dpkg-query cannot describe {package}")
        return dict(zip(("package", "architecture", "version", "source", "source_version", "origin"), fields),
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


def relinking_offer(components, facts):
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
({facts["commit"] or "not recorded: the source was not a git checkout"}; version {facts["version"]}),
rebuilds the program bit for bit with the same toolchain; packaging/README.md
in the source says how, and names the release preset of each package. To
relink it against your own build of the C library, put your libc.a first in
the linker's search and build again:

  cmake --preset <release preset> -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-L/path/to/your/glibc/lib
  cmake --build --preset <release preset> --target basel
"""


def security_suites(root):
    """{codename: architectures} of each security suite whose Release file
    apt keeps in ROOT, as it checked it against the archive's key."""
    suites = {}
    lists = os.path.join(root, "var/lib/apt/lists")
    for name in sorted(os.listdir(lists)) if os.path.isdir(lists) else []:
        if not name.endswith(("InRelease", "_Release")):
            continue
        with open(os.path.join(lists, name), encoding="utf-8") as release:
            fields = dict(re.findall(r"^(Codename|Architectures): (.*)$", release.read(), re.MULTILINE))
        if fields.get("Codename", "").endswith("-security"):
            suites[fields["Codename"]] = fields.get("Architectures", "").split()
    return suites


def security_updates(c, facts):
    """What the notice says of the security updates of the C library, where
    it is a package of the target's own architecture."""
    if c["name"] != "glibc" or c["source"] in CROSS_SOURCES:
        return []
    suites = security_suites(facts["sysroot"] or "/")
    carrying = [suite for suite, architectures in suites.items() if c["architecture"] in architectures]
    if carrying:
        return [f"  with the security updates of Debian's {', '.join(carrying)} as of the build"]
    if suites:
        return [f"  NO SECURITY UPDATES: Debian's {', '.join(suites)} no longer carries",
                f"  {c['architecture']}, so no fix to glibc released after {c['version']} reaches this program"]
    return ["  NO SECURITY UPDATES: the build read no security suite, so no fix to",
            f"  glibc released after {c['version']} reaches this program"]


def write_notice(folder, components, facts):
    lines = [f"basel {facts['version']}: what the program holds beside its own code",
             "=" * 60, "",
             f"basel itself is under the {facts['licence']} licence (LICENSE). The program is statically",
             "linked, so it also holds the parts it calls of the libraries below; each is",
             "under its own licence, whose text is in this folder.", ""]
    for c in components:
        lines += [f"- {c['name']} {c['version']}: {c['description']}",
                  f"  Debian package {c['package']} {c['version']} (source {c['source']} {c['source_version']})",
                  f"  licence {c['spdx']}; notices in {c['notice']}.txt"
                  + "".join(f", {text}.txt" for text in c["texts"])] + security_updates(c, facts) + [""]
    text = "\n".join(lines) + relinking_offer(components, facts)
    with open(os.path.join(folder, "NOTICE.txt"), "w", encoding="utf-8") as notice:
        notice.write(text)


def indented(text):
    """Text as the body of a DEP-5 field: each line indented, blank ones as ' .'."""
    return "\n".join(f" {line}" if line.strip() else " ." for line in text.rstrip("\n").splitlines())


def write_copyright(components, facts, template_path, out):
    with open(template_path, encoding="utf-8") as template:
        ours = template.read().rstrip("\n")
    licences = ["Expat"] + list(dict.fromkeys(c["dep5"] for c in components))
    program = "usr/bin/basel"
    stanzas = [ours, "", f"Files: {program}", f"Copyright: {facts['copyright']}"]
    holders = []
    for c in components:
        with open(c["copyright_file"], encoding="utf-8") as notice:
            # a statement's years may run over several lines (GCC's do); a
            # copyright file in Debian's machine-readable form (DEP-5, as
            # glibc's is from Debian 13) gives them in a Copyright: field
            found = re.findall(r"Copyright(?::|\s)\s*(?:\(C\)|©)?\s*([0-9][0-9,\s-]*[0-9]\s+Free Software Foundation, "
                               r"Inc\.)", notice.read())
        holders += [" ".join(holder.split()) for holder in found[:1]]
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


def linked_files(compiler, facts):
    """The library files the static program links, as the compiler finds them."""
    if facts["system"] == "Windows":
        names = WINDOWS_FILES
    elif facts["linking"] in START_FILES:
        names = START_FILES[facts["linking"]] + LINUX_LIBRARIES
    else:
        fail(f"the program is linked {facts['linking']}: only a static one says what it embeds")
    files = []
    for choices in names:
        for name in choices:
            done = subprocess.run(compiler + [f"-print-file-name={name}"], capture_output=True, text=True,
                                  env=C_LOCALE)
            # a name the compiler does not find comes back as it went in
            path = done.stdout.strip()
            if done.returncode == 0 and os.path.isabs(path) and os.path.isfile(path):
                files.append(os.path.normpath(path))
                break
        else:
            if REQUIRED.intersection(choices):
                fail(f"{' '.join(compiler)} finds no {choices[0]}")
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--facts", required=True)
    parser.add_argument("--compiler", required=True, help="the compiler with the flags the program links with")
    parser.add_argument("--compiler-program", help="the compiler's program, where the compiler is a script around it")
    parser.add_argument("--linker", required=True)
    parser.add_argument("--notices", nargs="+", required=True)
    parser.add_argument("--copyright", required=True)
    args = parser.parse_args()
    with open(args.facts, encoding="utf-8") as facts_file:
        facts = json.load(facts_file)
    compiler = shlex.split(args.compiler)

    packages = Packages(facts["sysroot"] or None)
    components = {}
    for path in linked_files(compiler, facts):
        described = package_version(packages, path)
        if not described:
            fail(f"no Debian package holds {path}")
        kind = component_of(described, path)
        entry = components.setdefault(kind["name"], {**kind, **described, "files": set()})
        if described["source"] in CROSS_SOURCES:
            entry["description"] = (f"{kind['description']}, from Debian's cross toolchain: Debian "
                                    f"{host.os_release().get('VERSION_ID')} does not "
                                    f"release {described['package'].rsplit('-', 2)[-2]} itself")
        if (entry["package"], entry["version"]) != (described["package"], described["version"]):
            fail(f"{kind['name']} comes from both {entry['package']} and {described['package']}")
        entry["files"].add(described["path"])

    ordered = [components[c["name"]] for c in COMPONENTS if c["name"] in components]
    for c in ordered:
        c["copyright_file"] = packages.doc(c["package"], c["admindir"], "copyright")

    out = facts["linked_libraries"]
    os.makedirs(out, exist_ok=True)
    folder, names = notice_files(ordered, out)
    names.append("NOTICE.txt")
    if sorted(names) != sorted(args.notices):
        fail(f"the notices are {', '.join(sorted(names))}, but the build declares {', '.join(sorted(args.notices))}")
    write_notice(folder, ordered, facts)
    if facts["system"] == "Linux":
        write_copyright(ordered, facts, args.copyright, out)
        write_control_fields(ordered, out)

    record = {
        "system": facts["system"],
        "commit": facts["commit"],
        "toolchain": [tool(packages, args.compiler_program or compiler[0], "compiler"),
                      tool(packages, args.linker, "linker")],
        # what the package of this program is under: ours, and each
        # component's; the RPM, the SBOM and the manifests state it
        "licence": combined([facts["licence"]] + [c["spdx"] for c in ordered]),
        "components": [{key: c[key] for key in ("name", "description", "package", "architecture", "version",
                                                 "source", "source_version", "origin", "spdx")}
                       | {"files": sorted(c["files"])} for c in ordered],
    }
    with open(os.path.join(out, "embedded.json"), "w", encoding="utf-8") as embedded:
        json.dump(record, embedded, indent=2)
        embedded.write("\n")


if __name__ == "__main__":
    main()
