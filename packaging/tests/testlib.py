"""What the Python checks of packages share: how they fail or skip, packages
made afresh with cpack, and the files inside them (read as the SBOM maker
reads them)."""

import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from package_files import members  # noqa: E402,F401  (the checks' reader too)
import host  # noqa: E402  (the machine's release and compiler, as the build asks them)


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def missing(tool):
    """Exit 77 for a missing tool; with BASEL_REQUIRE_TOOLS=1, fail."""
    if os.environ.get("BASEL_REQUIRE_TOOLS") == "1":
        fail(f"{tool} is required here")
    print(f"skip: no {tool}")
    sys.exit(77)


def make_packages(build, config, work):
    """The packages cpack makes of BUILD's CONFIG into WORK, by path."""
    done = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-C", config, "-B", work],
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"cpack failed: {done.stdout}{done.stderr}")
    packages = sorted(p for p in glob.glob(os.path.join(work, "*")) if re.search(r"\.(deb|rpm|tar\.gz|zip)$", p))
    if not packages:
        fail(f"cpack made no package in {work}")
    return packages


def listed_files(kind, has_commit, has_notices=True, machine=None):
    """The files package-files.txt lists for KIND, and for KIND-MACHINE
    (windows-arm64) where a target's files differ: COMMIT.txt only with a
    commit, licenses/ only with notices."""
    kinds = {kind} | ({f"{kind}-{machine}"} if machine else set())
    wanted = set()
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "package-files.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) != 2 or line.startswith("#") or not kinds & set(fields[0].split(",")):
                continue
            path = fields[1]
            if (has_commit or not path.endswith("COMMIT.txt")) and (has_notices or "licenses/" not in path):
                wanted.add(path)
    return wanted


def program_of(files):
    found = [name for name in files if re.search(r"(^|/)(bin/basel|basel\.exe)$", name)]
    if len(found) != 1:
        fail(f"not one program in the package: {found}")
    return files[found[0]]


def run(command, **kwargs):
    """A tool's output, in the C locale: the checks read no translated text."""
    return subprocess.run(command, capture_output=True, text=True, env={**os.environ, "LC_ALL": "C"}, **kwargs)


def run_c(command, **options):
    """COMMAND's standard output, as run() gives it; a failure fails the check."""
    done = run(command, **options)
    if done.returncode != 0:
        fail(f"{' '.join(command)} failed: {done.stdout}{done.stderr}")
    return done.stdout


def source_commit(source_dir):
    """(commit, time, "author <email>") of the commit SOURCE_DIR is, as git
    gives them where it is a checkout's top, or as `git archive` wrote them
    into cmake/source-commit.txt; (None, None, None) for neither."""
    try:
        top = subprocess.run(["git", "-C", source_dir, "rev-parse", "--show-toplevel"], capture_output=True,
                             text=True)
    except FileNotFoundError:  # no git: as the build, which then names no commit either
        return (None, None, None)
    if top.returncode == 0 and os.path.samefile(top.stdout.strip(), source_dir):
        line = run_c(["git", "-C", source_dir, "log", "-1", "--format=%H %ct %an <%ae>"]).strip()
    else:
        with open(os.path.join(source_dir, "cmake", "source-commit.txt"), encoding="utf-8") as f:
            line = f.readline().strip()
    found = re.fullmatch(r"([0-9a-f]{40}) ([0-9]+) (.+)", line)
    return (found.group(1), int(found.group(2)), found.group(3)) if found else (None, None, None)


def changelog_releases(source_dir):
    """CHANGELOG.md's released sections, newest first, as (version, date,
    [item]): each item a list entry with its lines joined by single spaces,
    read here, not by the script that makes the packages' changelogs."""
    releases, items = [], None
    with open(os.path.join(source_dir, "CHANGELOG.md"), encoding="utf-8") as f:
        for line in f.read().splitlines():
            heading = re.match(r"## \[([^]]+)\](?: - ([0-9-]+))?$", line)
            if heading:
                items = None
                if heading.group(1) != "Unreleased":
                    items = []
                    releases.append((heading.group(1), heading.group(2), items))
            elif items is None or not line.strip() or line.startswith("#") or re.match(r"\[[^]]+\]: ", line):
                continue
            elif line.startswith((" ", "\t")) and items:
                items[-1] += " " + line.strip()
            else:
                items.append(line.removeprefix("- ").strip())
    return releases


# What each embedded library is, by the Debian source package of the file it
# is linked from and the file's name (the first entry that matches names
# it): its SPDX licence, the notices an archive ships for it, its licence's
# name in Debian's copyright format, and the holder its Debian copyright file
# names, which the .deb's copyright file must carry too.
# GCC's are named by its version, that of the machine's g++.
GCC_SOURCES = {f"gcc-{host.gcc_major()}", f"gcc-{host.gcc_major()}-cross", f"gcc-{host.gcc_major()}-cross-ports",
               "gcc-mingw-w64"}
LIBRARIES = [
    ("glibc", {"glibc", "cross-toolchain-base", "cross-toolchain-base-ports"}, r".*",
     "LGPL-2.1-or-later", ("glibc.txt", "LGPL-2.1.txt"), "LGPL-2.1+", "Free Software Foundation, Inc."),
    ("libstdc++", GCC_SOURCES, r"lib(std|sup)c\+\+\.a", "GPL-3.0-or-later WITH GCC-exception-3.1",
     ("gcc.txt", "GPL-3.txt"), "GPL-3+ with GCC-exception-3.1", "Free Software Foundation, Inc."),
    ("libgcc", GCC_SOURCES, r".*", "GPL-3.0-or-later WITH GCC-exception-3.1",
     ("gcc.txt", "GPL-3.txt"), "GPL-3+ with GCC-exception-3.1", "Free Software Foundation, Inc."),
    ("winpthreads", {"mingw-w64"}, r"lib(win)?pthread\.a", "MIT AND BSD-3-Clause", ("mingw-w64.txt",),
     "Expat and BSD-3-clause", None),
    ("mingw-w64-crt", {"mingw-w64"}, r".*", "ZPL-2.1", ("mingw-w64.txt",), "ZPL-2.1", None),
    # LLVM's runtimes, which the Arm64 Windows toolchain builds from Debian's source
    ("libc++", {"llvm-toolchain-14"}, r"libc\+\+(abi)?\.a", "Apache-2.0 WITH LLVM-exception",
     ("llvm.txt", "Apache-2.0.txt"), "Apache-2.0 with LLVM exception", None),
    ("libunwind", {"llvm-toolchain-14"}, r"libunwind\.a", "Apache-2.0 WITH LLVM-exception",
     ("llvm.txt", "Apache-2.0.txt"), "Apache-2.0 with LLVM exception", None),
    ("compiler-rt", {"llvm-toolchain-14"}, r"libclang_rt\.builtins-[^/]*\.a", "Apache-2.0 WITH LLVM-exception",
     ("llvm.txt", "Apache-2.0.txt"), "Apache-2.0 with LLVM exception", None),
    # the project's own stack protector, which that toolchain packages apart
    ("ssp", {"basel"}, r"libssp(_nonshared)?\.a", "MIT", ("ssp.txt",), "Expat", None),
]
# The licences of archive members that their library's licence in the
# table above leaves out, as its Debian copyright file's stanzas give them: by
# archive, each licence and the members under it (mingw-w64's
# mingw-w64-crt/gdtoa/* and stdio/mingw_pformat.c are under the Lucent
# notice, gdtoa's qnan.c and strtodnrp.c under David Gay's). A member's name
# is its source file's, after the archive's own prefix.
MEMBER_LICENCES = {
    "libmingwex.a": [
        ("LicenseRef-Lucent", r"dmisc|dtoa|g__fmt|g_dfmt|g_ffmt|g_xfmt|gdtoa|gethex|gmisc|hd_init|hexnan|misc|smisc"
                              r"|strtodg|strtof|strtopx|sum|ulp|mingw_pformat"),
        ("LicenseRef-David-Gay", r"qnan|strtodnrp"),
    ],
}
# What a Debian copyright file says of each licence it grants (whitespace
# aside), so that a library's licence is one its own copyright file names.
LICENCE_WORDS = {
    "LGPL-2.1-or-later": "version 2.1 of the License, or (at your option) any later version",
    "GPL-3.0-or-later": "either version 3, or (at your option) any later version",
    "GCC-exception-3.1": "GCC RUNTIME LIBRARY EXCEPTION Version 3.1",
    "ZPL-2.1": "License: ZPL-2.1",
    "MIT": "License: expat",
    "BSD-3-Clause": "License: BSD-3-clause",
    # SPDX has no id for gdtoa's notices: Debian's names for them
    "LicenseRef-Lucent": "License: Lucent",
    "LicenseRef-David-Gay": "License: David-Gay",
    "Apache-2.0": "the Apache Software License 2.0",
    "LLVM-exception": "LLVM Exceptions to the Apache 2.0 License",
}
# Debian's cross toolchains, whose libraries are linked only where the
# machine's Debian release does not release the architecture; what the
# notices say of them.
CROSS_SOURCES = {"cross-toolchain-base", "cross-toolchain-base-ports", f"gcc-{host.gcc_major()}-cross",
                 f"gcc-{host.gcc_major()}-cross-ports"}
CROSS_ORIGIN = f"from Debian's cross toolchain: Debian {host.os_release()['VERSION_ID']} does not release {{}} itself"
# The C library, by the file of it that every static program links.
C_LIBRARY = {"Linux": "libc.a", "Windows": "libmsvcrt.a"}
# The Debian architecture of an ELF program: (machine, 64-bit, little-endian).
ELF_ARCHITECTURES = {(62, True, True): "amd64", (3, False, True): "i386", (183, True, True): "arm64",
                     (40, False, True): "armhf", (243, True, True): "riscv64", (21, True, True): "ppc64el",
                     (22, True, False): "s390x"}


def normalized(text):
    return " ".join(text.split())


def elf_architecture(program):
    """The Debian architecture of an ELF program, from its header."""
    if program[:4] != b"\x7fELF":
        fail("the program is no ELF file")
    little = program[5] == 1
    machine = int.from_bytes(program[18:20], "little" if little else "big")
    found = ELF_ARCHITECTURES.get((machine, program[4] == 2, little))
    if not found:
        fail(f"no Debian architecture is known for ELF machine {machine}")
    return found


class Dpkg:
    """What dpkg-query says of the files a build links: from the root of the
    target's unpacked packages (its own database) or from the machine."""

    def __init__(self, root):
        self.root = os.path.realpath(root) if root else None

    def inside(self, path):
        return bool(self.root) and os.path.realpath(path).startswith(self.root + "/")

    def owner(self, path):
        """The package of PATH: package, architecture, version, source,
        source_version, admindir, and path (as the package holds it)."""
        path = os.path.normpath(path)
        if self.inside(path):
            admindir = os.path.join(self.root, "var/lib/dpkg")
            names = ["/" + os.path.relpath(path, self.root), "/" + os.path.relpath(os.path.realpath(path), self.root)]
        else:
            admindir, names = None, [path, os.path.realpath(path)]
        command = ["dpkg-query"] + ([f"--admindir={admindir}"] if admindir else [])
        for name in dict.fromkeys(names):
            for line in run(command + ["-S", name]).stdout.splitlines():
                package, _, owned = line.partition(": ")
                if owned != name or line.startswith("diversion"):
                    continue
                fields = run(command + ["-W", "-f=${Package}\t${Architecture}\t${Version}\t${source:Package}\t"
                                        "${source:Version}\t${Origin}", package]).stdout.split("\t")
                if len(fields) != 6:
                    fail(f"dpkg-query cannot describe {package}")
                return dict(zip(("package", "architecture", "version", "source", "source_version", "origin"), fields),
                            admindir=admindir, path=name)
        return None

    def copyright(self, owner):
        """The text of the Debian copyright file of an owner's package."""
        base = self.root if owner["admindir"] else "/"
        path = os.path.join(base, "usr/share/doc", owner["package"].split(":")[0], "copyright")
        real = os.path.realpath(path)
        # a doc folder may link to another package's, absolutely, inside the root
        if owner["admindir"] and not real.startswith(self.root + "/"):
            real = os.path.join(self.root, os.path.relpath(real, "/"))
        if not os.path.isfile(real):
            fail(f"{owner['package']} has no copyright file at {path}")
        with open(real, encoding="utf-8") as f:
            return f.read()


def map_text(link_map):
    """A link's map, and where lld's map of a Windows program names members
    without their archive, the members its trace beside the map
    (packaging/link_trace.py) shows loaded, as ARCHIVE(MEMBER) with the
    path it read the archive from."""
    with open(link_map, encoding="utf-8", errors="replace") as m:
        text = m.read()
    trace = link_map.removesuffix(".map") + ".trace"
    if not os.path.isfile(trace):
        return text
    with open(trace, encoding="utf-8", errors="replace") as t:
        said = t.read()
    read = {}
    for path in re.findall(r"^\S+: Reading (/\S+\.a)$", said, re.MULTILINE):
        read.setdefault(os.path.basename(path), set()).add(os.path.normpath(path))
    loaded = []
    for archive, member in re.findall(r"^\S+: Loaded ([^\s()/]+\.a)\(([^\s()]+)\) for ", said, re.MULTILINE):
        paths = read.get(archive, set())
        if len(paths) != 1:
            fail(f"the link's trace loads {archive}({member}), but reads {archive} from {sorted(paths)}")
        loaded.append(f"{next(iter(paths))}({member})")
    if not loaded:
        fail(f"{trace} shows no archive member loaded")
    return text + "\n" + "\n".join(loaded) + "\n"


def map_files(link_map):
    """The library and start files a link's map shows linked in: GNU ld's
    and lld's alike."""
    text = map_text(link_map)
    files = set(re.findall(r"(/[^\s():]+\.a)\(", text))  # archive members
    files |= set(re.findall(r"^LOAD (/\S+\.o)$", text, re.MULTILINE))  # GNU ld's object files
    files |= set(re.findall(r"\s(/[^\s():]+\.o):\(", text))  # lld's object files
    return sorted(os.path.normpath(path) for path in files)


def linked_libraries(facts):
    """{name: what the check expects of it} for each library the link map
    shows linked, from dpkg-query and the table above: the package fields,
    spdx, notices, dep5, holder, files (as the package holds them), cross,
    copyright (its Debian copyright file's text), and c_library, the owner
    of the C library's file."""
    dpkg = Dpkg(facts["sysroot"] or None)
    build = os.path.realpath(facts["build"])
    found, c_library = {}, None
    for path in map_files(os.path.join(facts["linked_libraries"], "basel.map")):
        if os.path.realpath(path).startswith(build + "/") and not dpkg.inside(path):
            continue  # our own objects
        owner = dpkg.owner(path)
        if not owner:
            fail(f"no Debian package holds {path}, which the map shows linked")
        if os.path.basename(path) == C_LIBRARY[facts["system"]]:
            c_library = owner
        name = next((entry for entry in LIBRARIES if owner["source"] in entry[1]
                     and re.fullmatch(entry[2], os.path.basename(path))), None)
        if not name:
            fail(f"{path}, which the map shows linked, comes from {owner['source']}, which the check does not know")
        name, _, _, spdx, notices, dep5, holder = name
        library = found.setdefault(name, {**owner, "spdx": spdx, "notices": notices, "dep5": dep5, "holder": holder,
                                          "files": set(), "cross": owner["source"] in CROSS_SOURCES,
                                          "copyright": dpkg.copyright(owner)})
        if (library["package"], library["version"]) != (owner["package"], owner["version"]):
            fail(f"the map shows {name} linked from both {library['package']} and {owner['package']}")
        library["files"].add(owner["path"])
    if not c_library:
        fail(f"the map shows no {C_LIBRARY[facts['system']]} linked")
    link_map = map_text(os.path.join(facts["linked_libraries"], "basel.map"))
    for library in found.values():
        library["spdx"] = linked_licence(library["spdx"], library["files"], link_map)
    order = [entry[0] for entry in LIBRARIES]
    return dict(sorted(found.items(), key=lambda item: order.index(item[0]))), c_library


def linked_licence(spdx, files, link_map):
    """The licence of a library linked from FILES: SPDX, the table's, and
    each licence of the members the map shows linked that it leaves out."""
    terms = [spdx]
    for archive, licences in MEMBER_LICENCES.items():
        if not any(os.path.basename(path) == archive for path in files):
            continue
        linked = set(re.findall(rf"/{re.escape(archive)}\((?:[^()\s]*_a-)?([^()\s/]+)\.o\)", link_map))
        terms += [term for term, names in licences if any(re.fullmatch(names, member) for member in linked)]
    return " AND ".join(terms)


def licence_named(copyright_text, spdx):
    """The first term of an SPDX expression that a copyright file does not name, or None."""
    for term in re.split(r" (?:AND|WITH) ", spdx):
        if normalized(LICENCE_WORDS[term]) not in normalized(copyright_text):
            return term
    return None
