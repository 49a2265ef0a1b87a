#!/usr/bin/env python3
"""Checks each package whole, as cpack makes it afresh.

    package_metadata_test.py FACTS SOURCE_DIR SOURCE_DATE_EPOCH

FACTS is the build's package-facts-<config>.json, which says where the build
is. The settings are the environment's, as the presets read them and CI
sets them, each empty where unset: BASEL_HOMEPAGE, BASEL_BUG_URL,
BASEL_MAINTAINER, BASEL_DOWNLOAD_URL (where the release is published) and
BASEL_SIGNING_FINGERPRINT (its key's), not the build's own record of them,
so that a build that puts one setting's value in another's place fails.
SOURCE_DATE_EPOCH is the one the build was configured with, empty where
unset; what stands in for an unset one comes from SOURCE_DIR's commit (its
author, its time), as git gives them. The version is that of CHANGELOG.md's
newest release.

- Its file name carries its target, from the table below, whose names no
  two targets share; the build makes exactly the packages named there.
- It holds exactly the files package-files.txt lists for its kind.
- Every member is root's, and has the mode a user needs once it is
  extracted: folders and the program 0755, every other file 0644.
- The .deb's control file has exactly the fields we mean, with the values
  we mean: a Depends, say, fails. Its changelog is signed by the same
  maintainer. The RPM requires nothing but rpm's own features.
- Its README ends with the release's notes, a line for each setting, exactly
  when the build was given one. It writes the version throughout, and the
  download address, where set, in its commands.
- Every file's time is SOURCE_DATE_EPOCH, or the commit's time: also for a
  build folder whose files are older, as a reused one's are.
- The RPM's header has the values of RPM_TAGS, and its changelog and the
  .deb's give every release of CHANGELOG.md, version, date and text; the
  .deb's urgencies are Debian's.
- The zip's members are compressed.
- Every package holds the same program, byte for byte: rpmbuild, say,
  must not strip it again.

Exit 77 means a tool is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
"""

import contextlib
import datetime
import email.utils
import glob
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
import time
import zipfile

from testlib import (changelog_releases, fail, listed_files, make_packages, members, missing, program_of, run_c,
                     source_commit)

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
    ("Windows", "aarch64"): ["basel-{v}-windows-arm64.zip"],
}
DEBIAN_FIELDS = ["Architecture", "Built-Using", "Description", "Installed-Size", "Maintainer", "Package", "Priority",
                 "Section", "Static-Built-Using", "Version"]
SUMMARY = "partial sum of the reciprocal squares, by recursion"
# What the RPM's License names: ours, then the licences of what the static
# program embeds (licenses/NOTICE.txt): glibc's, then libstdc++'s and libgcc's.
LICENCES = ["MIT", "LGPL-2.1-or-later", "GPL-3.0-or-later WITH GCC-exception-3.1"]
# The RPM's header where no setting has a say; the build host is a word, not
# the builder's host name, so that anyone's build gives the same bytes.
RPM_TAGS = {"NAME": "basel", "RELEASE": "1", "SUMMARY": "Partial sum of the reciprocal squares, by recursion",
            "LICENSE": " AND ".join(LICENCES), "BUILDHOST": "reproducible"}
# Debian policy's urgencies (5.6.17), with a comment in parentheses allowed
URGENCY = re.compile(r"(low|medium|high|emergency|critical)( \(.*\))?")
# the release's notes that end a package's README: a line for each setting given, in this order
NOTES = [("homepage", "- The project: <{}>"), ("download_url", "- Downloads: <{}>"),
         ("fingerprint", "- The release key's fingerprint: `{}` (`gpg --show-keys` and `gpgv` print its digits in "
                         "one piece)"), ("bug_url", "- Report bugs at <{}>"), ("maintainer", "- Made by `{}`")]
# what the source README writes for the version, which every package's copy
# gives as the version, and for the download address, where one is set; each
# written alone in backquotes is the README naming it, which every copy keeps
VERSION_MARK, DOWNLOAD_MARK = "<version>", "<download address>"
# a link to a maintainers' document, which stays in the source archive
DOC_LINK = re.compile(r"\[[^]]*\]\((doc/[^)]*)\)")


def as_gpg_prints(fingerprint):
    """A v4 key's fingerprint as gpg --verify prints it: ten groups of four,
    two spaces after the fifth."""
    groups = [fingerprint[at:at + 4] for at in range(0, len(fingerprint), 4)]
    return " ".join(groups[:5]) + "  " + " ".join(groups[5:])
# a time long before any commit of ours, as a reused build folder's files may have
OLD = 946684800
# the kind of package-files.txt that each package is, by its name's end
KINDS = {".tar.gz": "linux", ".rpm": "linux", ".deb": "deb", ".zip": "windows"}
# where a kind's paths stand in the package as members() gives them
PREFIXES = {".tar.gz": "", ".rpm": "usr/", ".deb": "usr/", ".zip": ""}


def check_files(package, files, has_commit, machine):
    ending = next(end for end in KINDS if package.endswith(end))
    wanted = {PREFIXES[ending] + path for path in listed_files(KINDS[ending], has_commit, machine=machine)}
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


def check_time(package, name, mtime, epoch):
    if mtime != epoch:
        fail(f"{package}: {name} has the time {mtime}, expected {epoch} (SOURCE_DATE_EPOCH or the commit's)")


def check_tar(package, tar, epoch):
    for member in tar.getmembers():
        if not (member.isdir() or member.isfile()):
            fail(f"{package}: {member.name} is neither a file nor a folder")
        check_mode(package, member.name, member.mode, member.isdir(), member.uid, member.gid,
                   (member.uname, member.gname))
        check_time(package, member.name, member.mtime, epoch)


def check_zip(package, epoch):
    """Unix modes, the time in UTC to the two seconds a zip's time has, and
    every file deflated, as users download it."""
    wanted = time.gmtime(epoch - epoch % 2)[:6]
    with zipfile.ZipFile(package) as archive:
        for info in archive.infolist():
            if info.create_system != 3:
                fail(f"{package}: {info.filename} records no Unix mode")
            mode = info.external_attr >> 16
            check_mode(package, info.filename, mode, info.is_dir())
            if info.date_time != wanted:
                fail(f"{package}: {info.filename} has the time {info.date_time}, expected {wanted} (UTC)")
            if not info.is_dir() and info.compress_type != zipfile.ZIP_DEFLATED:
                fail(f"{package}: {info.filename} is stored with method {info.compress_type}, not deflated")


def check_changelog(package, entries, releases):
    """ENTRIES, as the package's changelog reads back, are RELEASES, CHANGELOG.md's."""
    found = [(version, date) for version, date, _ in entries]
    wanted = [(version, date) for version, date, _ in releases]
    if found != wanted:
        fail(f"{package}: its changelog has the entries {found}, CHANGELOG.md the releases {wanted}")
    for (version, _, items), (_, _, wanted_items) in zip(entries, releases):
        for number, (item, wanted_item) in enumerate(zip(items + [None] * len(wanted_items), wanted_items), 1):
            if item != wanted_item:
                fail(f"{package}: its changelog's {version} gives as change {number} {item!r}, "
                     f"CHANGELOG.md {wanted_item!r}")
        if len(items) != len(wanted_items):
            fail(f"{package}: its changelog's {version} has {len(items)} changes, CHANGELOG.md {len(wanted_items)}")


def rpm_changelog(query):
    """[(version, date, [item])] of the RPM's changelog, as rpm reads it back."""
    entries = []
    for entry in run_c(query + ["--qf", "[%{CHANGELOGTIME}\x1f%{CHANGELOGNAME}\x1f%{CHANGELOGTEXT}\x1e]"]).split("\x1e"):
        if not entry:
            continue
        stamp, name, text = entry.split("\x1f")
        version = re.search(r" - (\S+)-1$", name)
        items = []
        for line in text.splitlines():
            if line.startswith("- "):
                items.append(line[2:].strip())
            elif line.strip() and items:
                items[-1] += " " + line.strip()
            elif line.strip():
                items.append(line.strip())
        date = datetime.datetime.fromtimestamp(int(stamp), datetime.timezone.utc).date().isoformat()
        entries.append((version.group(1) if version else name, date, items))
    return entries


def check_rpm(package, settings):
    """Every file root's with the mode users need and the release's time, no
    Requires but rpm's own features, the header of RPM_TAGS and the
    settings, and CHANGELOG.md's releases in its changelog."""
    query = ["rpm", "-qp", "--nosignature", package]
    files = run_c(query + ["--qf", "[%{FILEMODES} %{FILEMTIMES} %{FILEUSERNAME} %{FILEGROUPNAME} %{FILENAMES}\n]"])
    for line in files.splitlines():
        mode, mtime, user, group, name = line.split(" ", 4)
        check_mode(package, name, int(mode), int(mode) & 0o170000 == 0o040000, owner=(user, group))
        check_time(package, name, int(mtime), settings["epoch"])
    # The licence and the notices are licences, which rpm keeps even with
    # --excludedocs; every other file under the documents' folder is a document.
    flags = run_c(query + ["--qf", "[%{FILEFLAGS:fflags} %{FILEMODES} %{FILENAMES}\n]"])
    for line in flags.splitlines():
        flag, mode, name = line.split(" ", 2)
        if int(mode) & 0o170000 != 0o100000 or not name.startswith("/usr/share/doc/"):
            continue
        # rpm marks a licence under the documents' folder as a document too
        licence = os.path.basename(name) == "LICENSE" or "/licenses/" in name
        if ("l" in flag) != licence or "d" not in flag:
            fail(f"{package}: {name} is marked {flag!r}, expected {'dl' if licence else 'd'!r} "
                 "(l: %license, d: %doc)")
    requires = run_c(query + ["--requires"]).split("\n")
    if [r for r in requires if r and not r.startswith("rpmlib(")]:
        fail(f"{package} requires {requires}")
    # rpm prints (none) for a field the header lacks
    wanted = dict(RPM_TAGS, VERSION=settings["version"], BUILDTIME=str(settings["epoch"]),
                  URL=settings["homepage"] or "(none)", PACKAGER=settings["maintainer"] or "(none)")
    found = dict(zip(wanted, run_c(query + ["--qf", "\x1f".join(f"%{{{tag}}}" for tag in wanted)]).split("\x1f")))
    for tag, value in wanted.items():
        if found[tag] != value:
            fail(f"{package}: {tag} is {found[tag]!r}, expected {value!r}")
    check_changelog(package, rpm_changelog(query), settings["releases"])


def deb_changelog(package, text, maintainer):
    """[(version, date, [item])] of the Debian changelog TEXT, as
    dpkg-parsechangelog reads it; each entry signed by MAINTAINER, with an
    urgency of Debian's."""
    entries = []
    with tempfile.NamedTemporaryFile("w", suffix=".changelog") as written:
        written.write(text)
        written.flush()
        parsed = run_c(["dpkg-parsechangelog", "-l", written.name, "--format", "rfc822", "--all"])
    for stanza in parsed.strip().split("\n\n"):
        fields, field = {}, None
        for line in stanza.splitlines():
            if line.startswith(" ") and field:
                fields[field] += "\n" + line[1:]
            else:
                field, _, value = line.partition(":")
                fields[field] = value.strip()
        if fields.get("Source") != "basel":
            fail(f"{package}: a changelog entry is of the package {fields.get('Source')!r}")
        if not URGENCY.fullmatch(fields.get("Urgency", "")):
            fail(f"{package}: the changelog entry {fields.get('Version')} has the urgency {fields.get('Urgency')!r}, "
                 "none of Debian policy's low, medium, high, emergency, critical")
        if fields.get("Maintainer") != maintainer:
            fail(f"{package}: the changelog entry {fields.get('Version')} is signed by {fields.get('Maintainer')!r}, "
                 f"expected {maintainer!r}")
        items = []
        # the entry's heading, then its lines, "." for an empty one
        for line in fields.get("Changes", "").splitlines()[2:]:
            line = line.strip()
            if line.startswith("* "):
                items.append(line[2:].strip())
            elif line not in ("", ".") and items:
                items[-1] += " " + line
            elif line not in ("", "."):
                items.append(line)
        date = email.utils.parsedate_to_datetime(fields["Date"]).astimezone(datetime.timezone.utc).date()
        entries.append((fields.get("Version"), date.isoformat(), items))
    return entries


def check_deb(package, architecture, settings):
    fields = run_c(["dpkg-deb", "-f", package])
    found = dict(re.findall(r"^([A-Za-z0-9-]+): ?(.*)$", fields, re.MULTILINE))
    homepage, maintainer = settings["homepage"], settings["debian_maintainer"]
    expected = sorted(DEBIAN_FIELDS + (["Homepage"] if homepage else []))
    if sorted(found) != expected:
        fail(f"{package} has the control fields {sorted(found)}, expected {expected}")
    wanted = {"Package": "basel", "Version": settings["version"], "Architecture": architecture,
              "Maintainer": maintainer, "Section": "math", "Priority": "optional", "Description": SUMMARY}
    if homepage:
        wanted["Homepage"] = homepage
    for field, value in wanted.items():
        if found[field] != value:
            fail(f"{package}: {field} is {found[field]!r}, expected {value!r}")
    if not re.fullmatch(r"[1-9][0-9]*", found["Installed-Size"]):
        fail(f"{package}: Installed-Size is {found['Installed-Size']!r}")
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as tar:
        check_tar(package, tar, settings["epoch"])
        changelog = gzip.decompress(tar.extractfile("./usr/share/doc/basel/changelog.gz").read()).decode()
    check_changelog(package, deb_changelog(package, changelog, maintainer), settings["releases"])


def check_readme(package, files, settings, source_readme):
    """The README ends with the release's notes, a line for each setting
    given, exactly when one is; it uses no placeholder but names each as
    the source's README does; each link to a document under doc/ is that
    document's path in the source archive."""
    readmes = [text for name, text in files.items() if re.fullmatch(r"(.*/)?README\.md", name)]
    if len(readmes) != 1:
        fail(f"{package} holds {len(readmes)} READMEs, not one")
    text = readmes[0].decode()
    _, section, notes = text.partition("\n## This release\n")
    # a v4 key's fingerprint as gpg prints it; a longer one as it is
    shown, rows = dict(settings), dict(NOTES)
    if len(settings["fingerprint"]) == 40:
        shown["fingerprint"] = as_gpg_prints(settings["fingerprint"])
    else:
        rows["fingerprint"] = "- The release key's fingerprint: `{}`"
    wanted = [rows[key].format(shown[key]) for key, _ in NOTES if shown[key]]
    found = [line for line in notes.splitlines() if line.startswith("- ")]
    if bool(section) != bool(wanted) or found != wanted:
        fail(f"{package}: its README's notes on the release are {found}, expected {wanted}")
    marks = [(VERSION_MARK, settings["version"])]
    if settings["download_url"]:
        marks.append((DOWNLOAD_MARK, settings["download_url"]))
    for mark, value in marks:
        named = f"`{mark}`"
        if not source_readme.count(named) or text.count(named) != source_readme.count(named):
            fail(f"{package}: its README names {named} {text.count(named)} times, the source's "
                 f"{source_readme.count(named)}: the words that explain it must survive, and be there")
        if mark in text.replace(named, ""):
            fail(f"{package}: its README still writes {mark} for {value}")
    for path in DOC_LINK.findall(source_readme):
        if f"`{path}` in the source archive" not in text:
            fail(f"{package}: its README does not give {path} as its path in the source archive")
    if DOC_LINK.search(text):
        fail(f"{package}: its README links to {DOC_LINK.search(text).group(1)}, which no package holds")
    if settings["download_url"]:
        # its commands fetch from the address, quoted, with no doubled slash
        wanted = f"curl -fLO '{settings['download_url'].rstrip('/')}/basel_{settings['version']}_"
        if wanted not in text:
            fail(f"{package}: its README's commands do not fetch from the download address: no {wanted!r}")


@contextlib.contextmanager
def aged(paths):
    """PATHS given an old time while the packages are made, as a build folder
    used for long keeps its files, then their own times back."""
    kept = {path: os.stat(path) for path in paths}
    try:
        for path in paths:
            os.utime(path, (OLD, OLD))
        yield
    finally:
        for path, stat in kept.items():
            os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns))


def main():
    facts_file, source_dir, source_date_epoch = sys.argv[1:4]
    homepage, bug_url, maintainer, download_url, fingerprint = (os.environ.get(f"BASEL_{name}", "") for name in (
        "HOMEPAGE", "BUG_URL", "MAINTAINER", "DOWNLOAD_URL", "SIGNING_FINGERPRINT"))
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    build, config, system, processor = (facts[key] for key in ("build", "config", "system", "processor"))
    releases = changelog_releases(source_dir)
    if not releases:
        fail(f"{source_dir}/CHANGELOG.md names no release")
    version = releases[0][0]
    tools = ["cpack", "dpkg-deb", "dpkg-parsechangelog"] + (["rpm", "rpm2cpio", "cpio"] if system == "Linux" else [])
    for tool in tools:
        if not shutil.which(tool):
            missing(tool)
    _, commit_time, author = source_commit(source_dir)
    settings = {"homepage": homepage, "bug_url": bug_url, "maintainer": maintainer, "version": version,
                "download_url": download_url, "fingerprint": fingerprint,
                # Debian requires a maintainer: the commit's author stands in
                "debian_maintainer": maintainer or author,
                "epoch": int(source_date_epoch) if source_date_epoch else commit_time,
                "releases": releases}
    if settings["epoch"] is None:
        fail(f"neither SOURCE_DATE_EPOCH nor a commit of {source_dir} gives the packages' time")
    with open(os.path.join(source_dir, "README.md"), encoding="utf-8") as f:
        source_readme = f.read()
    # the README each package ships, as the build wrote it
    readmes = glob.glob(os.path.join(build, "readme", "*", "README.md"))
    if not readmes:
        fail(f"no README written in {build}/readme to make old")
    with tempfile.TemporaryDirectory() as work:
        with aged(readmes):
            made = [os.path.basename(package) for package in make_packages(build, config, work)]
        check_names(made, system, processor, version)
        programs = {}
        for name in sorted(made):
            package = os.path.join(work, name)
            if name.endswith(".zip"):
                check_zip(package, settings["epoch"])
            elif name.endswith(".rpm"):
                check_rpm(package, settings)
            elif name.endswith(".deb"):
                architecture = re.fullmatch(r"basel_[^_]+_([a-z0-9]+)\.deb", name).group(1)
                check_deb(package, architecture, settings)
            else:
                with tarfile.open(package) as tar:
                    check_tar(package, tar, settings["epoch"])
            files = members(package)
            check_files(package, files, bool(facts["commit"]), facts["windows_machine"])
            check_readme(package, files, settings, source_readme)
            programs[name] = program_of(files)
            print(f"ok: {name}")
        # every package of the target holds the same program, as the build made it
        if len(set(programs.values())) != 1:
            fail(f"the packages hold different programs: {sorted(programs)}")


if __name__ == "__main__":
    main()
