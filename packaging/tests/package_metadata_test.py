#!/usr/bin/env python3
"""Checks each package whole, as cpack makes it afresh.

    package_metadata_test.py FACTS

FACTS is the build's package-facts-<config>.json, which says where the build
is and what it was given (its version, maintainer and homepage).

- Its file name carries its target, from the table below, whose names no
  two targets share; the build makes exactly the packages named there.
- It holds exactly the files package-files.txt lists for its kind.
- Every member is root's, and has the mode a user needs once it is
  extracted: folders and the program 0755, every other file 0644.
- The .deb's control file has exactly the fields we mean, with the values
  we mean: a Depends, say, fails. Its changelog is signed by the same
  maintainer. The RPM requires nothing but rpm's own features.
- Its README names the homepage in the release's notes exactly when the
  build was given one.
- Every package holds the same program, byte for byte: rpmbuild, say,
  must not strip it again.

Exit 77 means a tool is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
"""

import gzip
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from testlib import fail, listed_files, make_packages, members, missing, program_of

# Each target's packages, by CMAKE_SYSTEM_NAME and CMAKE_SYSTEM_PROCESSOR,
# with {v} for the version.
NAMES = {
    ("Linux", "x86_64"): ["basel-{v}-linux-x86_64.tar.gz", "basel_{v}_amd64.deb", "basel-{v}-1.x86_64.rpm"],
    ("Linux", "i686"): ["basel-{v}-linux-i686.tar.gz", "basel_{v}_i386.deb", "basel-{v}-1.i686.rpm"],
    ("Linux", "aarch64"): ["basel-{v}-linux-aarch64.tar.gz", "basel_{v}_arm64.deb", "basel-{v}-1.aarch64.rpm"],
    ("Linux", "armv7l"): ["basel-{v}-linux-armv7l.tar.gz", "basel_{v}_armhf.deb", "basel-{v}-1.armv7hl.rpm"],
    ("Linux", "riscv64"): ["basel-{v}-linux-riscv64.tar.gz", "basel_{v}_riscv64.deb", "basel-{v}-1.riscv64.rpm"],
    ("Linux", "ppc64le"): ["basel-{v}-linux-ppc64le.tar.gz", "basel_{v}_ppc64el.deb", "basel-{v}-1.ppc64le.rpm"],
    ("Linux", "s390x"): ["basel-{v}-linux-s390x.tar.gz", "basel_{v}_s390x.deb", "basel-{v}-1.s390x.rpm"],
    ("Windows", "i686"): ["basel-{v}-windows-x86.zip"],
    ("Windows", "x86_64"): ["basel-{v}-windows-x64.zip"],
}
DEBIAN_FIELDS = ["Architecture", "Built-Using", "Description", "Installed-Size", "Maintainer", "Package", "Priority",
                 "Section", "Static-Built-Using", "Version"]
SUMMARY = "partial sum of the reciprocal squares, by recursion"
# the kind of package-files.txt that each package is, by its name's end
KINDS = {".tar.gz": "linux", ".rpm": "linux", ".deb": "deb", ".zip": "windows"}
# where a kind's paths stand in the package as members() gives them
PREFIXES = {".tar.gz": "", ".rpm": "usr/", ".deb": "usr/", ".zip": ""}


def check_files(package, files, has_commit):
    ending = next(end for end in KINDS if package.endswith(end))
    wanted = {PREFIXES[ending] + path for path in listed_files(KINDS[ending], has_commit)}
    if set(files) != wanted:
        fail(f"{os.path.basename(package)} holds {sorted(set(files) - wanted)} beyond package-files.txt, "
             f"and lacks {sorted(wanted - set(files))}")


def check_names(made, system, processor, version):
    names = [name for names in NAMES.values() for name in names]
    if len(set(names)) != len(names):
        fail("two targets' packages share a name in the table")
    if (system, processor) not in NAMES:
        fail(f"no package names are known for {system} on {processor}: add its row")
    wanted = sorted(name.format(v=version) for name in NAMES[(system, processor)])
    if sorted(made) != wanted:
        fail(f"cpack made {sorted(made)}, expected {wanted}")


def check_mode(package, name, mode, is_dir, uid=0, gid=0, owner=("", "root")):
    program = re.search(r"(^|/)(bin/basel|basel\.exe)$", name)
    wanted = 0o755 if is_dir or program else 0o644
    if mode & 0o7777 != wanted:
        fail(f"{package}: {name} has mode {oct(mode & 0o7777)}, expected {oct(wanted)}")
    if (uid, gid) != (0, 0) or owner[0] not in ("", "root") or owner[1] not in ("", "root"):
        fail(f"{package}: {name} is owned by {uid}:{gid} ({owner[0]}:{owner[1]}), not root")


def check_tar(package, tar):
    for member in tar.getmembers():
        if not (member.isdir() or member.isfile()):
            fail(f"{package}: {member.name} is neither a file nor a folder")
        check_mode(package, member.name, member.mode, member.isdir(), member.uid, member.gid,
                   (member.uname, member.gname))


def check_zip(package):
    with zipfile.ZipFile(package) as archive:
        for info in archive.infolist():
            if info.create_system != 3:
                fail(f"{package}: {info.filename} records no Unix mode")
            mode = info.external_attr >> 16
            check_mode(package, info.filename, mode, info.is_dir())


def check_rpm(package):
    """Every file root's with the mode users need, and no Requires but rpm's own features."""
    query = ["rpm", "-qp", "--nosignature", package]
    files = subprocess.run(query + ["--qf", "[%{FILEMODES} %{FILEUSERNAME} %{FILEGROUPNAME} %{FILENAMES}\n]"],
                           capture_output=True, text=True, check=True).stdout
    for line in files.splitlines():
        mode, user, group, name = line.split(" ", 3)
        check_mode(package, name, int(mode), int(mode) & 0o170000 == 0o040000, owner=(user, group))
    requires = subprocess.run(query + ["--requires"], capture_output=True, text=True, check=True).stdout.split("\n")
    if [r for r in requires if r and not r.startswith("rpmlib(")]:
        fail(f"{package} requires {requires}")


def check_deb(package, version, maintainer, architecture, homepage):
    fields = subprocess.run(["dpkg-deb", "-f", package], capture_output=True, text=True, check=True).stdout
    found = dict(re.findall(r"^([A-Za-z0-9-]+): ?(.*)$", fields, re.MULTILINE))
    expected = sorted(DEBIAN_FIELDS + (["Homepage"] if homepage else []))
    if sorted(found) != expected:
        fail(f"{package} has the control fields {sorted(found)}, expected {expected}")
    wanted = {"Package": "basel", "Version": version, "Architecture": architecture, "Maintainer": maintainer,
              "Section": "math", "Priority": "optional", "Description": SUMMARY}
    if homepage:
        wanted["Homepage"] = homepage
    for field, value in wanted.items():
        if found[field] != value:
            fail(f"{package}: {field} is {found[field]!r}, expected {value!r}")
    if not re.fullmatch(r"[1-9][0-9]*", found["Installed-Size"]):
        fail(f"{package}: Installed-Size is {found['Installed-Size']!r}")
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        check_tar(package, tar)
        # Each changelog entry is signed by the maintainer, who must be the
        # one the control file names.
        changelog = gzip.decompress(tar.extractfile("./usr/share/doc/basel/changelog.gz").read()).decode()
        signers = re.findall(r"^ -- (.*?)  ", changelog, re.MULTILINE)
        if not signers or set(signers) != {maintainer}:
            fail(f"{package}: the changelog is signed by {signers}, expected {maintainer!r}")


def check_readme(package, files, homepage):
    """The README ends with the release's notes exactly when a setting gives them."""
    readmes = [text for name, text in files.items() if re.fullmatch(r"(.*/)?README\.md", name)]
    if len(readmes) != 1:
        fail(f"{package} holds {len(readmes)} READMEs, not one")
    notes = readmes[0].decode().partition("\n## This release\n")[2]
    if homepage and f"- The project: <{homepage}>" not in notes.splitlines():
        fail(f"{package}: its README's notes do not name the homepage {homepage}: {notes!r}")
    if not homepage and "The project:" in notes:
        fail(f"{package}: its README names a homepage that no setting gave: {notes!r}")


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        facts = json.load(f)
    build, config, system, processor, version = (facts[key] for key in ("build", "config", "system", "processor",
                                                                        "version"))
    maintainer, homepage = facts["debian_maintainer"], facts["homepage"]
    for tool in ("cpack", "dpkg-deb") + (("rpm", "rpm2cpio", "cpio") if system == "Linux" else ()):
        if not shutil.which(tool):
            missing(tool)
    with tempfile.TemporaryDirectory() as work:
        made = [os.path.basename(package) for package in make_packages(build, config, work)]
        check_names(made, system, processor, version)
        programs = {}
        for name in sorted(made):
            package = os.path.join(work, name)
            if name.endswith(".zip"):
                check_zip(package)
            elif name.endswith(".rpm"):
                check_rpm(package)
            elif name.endswith(".deb"):
                architecture = re.fullmatch(r"basel_[^_]+_([a-z0-9]+)\.deb", name).group(1)
                check_deb(package, version, maintainer, architecture, homepage)
            else:
                with tarfile.open(package) as tar:
                    check_tar(package, tar)
            files = members(package)
            check_files(package, files, bool(facts["commit"]))
            check_readme(package, files, homepage)
            programs[name] = program_of(files)
            print(f"ok: {name}")
        # every package of the target holds the same program, as the build made it
        if len(set(programs.values())) != 1:
            fail(f"the packages hold different programs: {sorted(programs)}")


if __name__ == "__main__":
    main()
