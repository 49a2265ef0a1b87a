#!/usr/bin/env python3
"""Makes the Debian and the RPM changelog from CHANGELOG.md, the one place the
release notes are written: every release in it, newest first, each item as
it stands there. The Unreleased section is left out, and the newest release
must be the version being packaged.

    changelogs.py CHANGELOG VERSION MAINTAINER VENDOR OUT
    changelogs.py --releasable CHANGELOG CMAKELISTS

Writes OUT/changelog (Debian's form, each entry signed by MAINTAINER, at
midnight UTC of its day) and OUT/rpm-changelog (RPM's, under VENDOR, release 1).

--releasable says whether the source may be released as it stands, before
anything is built: the version its CMakeLists.txt declares (project()) must
be CHANGELOG's newest release, and the Unreleased section must list no
change, which the packages would otherwise ship under a number whose notes
lack it. Exit 1 says which is wrong.
"""

import datetime
import os
import re
import sys

HEADING = re.compile(r"^## \[([^]]+)\](?: - (\d{4}-\d\d-\d\d))?$")
# the version in CMakeLists.txt's project(), its one home
PROJECT_VERSION = re.compile(r"^project\(\s*basel\s+VERSION\s+([^\s)]+)", re.MULTILINE)


def fail(message):
    sys.exit(f"basel: the changelogs: {message}")


def sections(path):
    """[(heading, date or None, [item lines])], Unreleased among them; an
    item's first line starts with '- ', and its lines go on indented."""
    found, current = [], None
    with open(path, encoding="utf-8") as changelog:
        for line in changelog.read().splitlines():
            heading = HEADING.match(line)
            if heading:
                current = (heading.group(1), heading.group(2), [])
                found.append(current)
            elif current and (line.startswith("- ") or (line.startswith("  ") and current[2])):
                current[2].append(line)
    return found


def releases(path):
    """[(version, date, [item lines])], newest first."""
    found = []
    for version, date, items in sections(path):
        if version != "Unreleased":
            if not date:
                fail(f"{path}: the release {version} has no date")
            found.append((version, datetime.date.fromisoformat(date), items))
    return found


def unreleased(path):
    """The items of the Unreleased section, a line each."""
    return [line for heading, _, items in sections(path) if heading == "Unreleased"
            for line in items if line.startswith("- ")]


def releasable(path, cmakelists):
    with open(cmakelists, encoding="utf-8") as f:
        declared = PROJECT_VERSION.search(f.read())
    if not declared:
        fail(f"{cmakelists} declares no version in project(basel VERSION ...)")
    version = declared.group(1)
    notes = releases(path)
    newest = notes[0][0] if notes else None
    pending = unreleased(path)
    if version in [number for number, _, _ in notes[1:]]:
        fail(f"the project's version, {version} ({cmakelists}), is an older release of {path}, whose newest is "
             f"{newest}: a release is made only of a version not yet released")
    if pending and version == newest:
        fail(f"{path}'s Unreleased section lists {len(pending)} changes, which {version}, released already, does "
             f"not have: move them under a new version's heading, dated, and declare that version in {cmakelists}'s "
             f"project() (first: {pending[0][2:]!r})")
    if version != newest:
        fail(f"the project's version is {version} ({cmakelists}), but {path}'s newest release is "
             f"{newest or 'none'}: give {version} a heading of its own, dated, with its changes")
    print(f"basel {version} is {path}'s newest release, and nothing is left unreleased")


def main():
    if sys.argv[1:2] == ["--releasable"]:
        releasable(*sys.argv[2:4])
        return
    path, version, maintainer, vendor, out = sys.argv[1:6]
    notes = releases(path)
    if not notes or notes[0][0] != version:
        fail(f"{path}'s newest release is {notes[0][0] if notes else 'none'}, the project {version}")
    debian, rpm = [], []
    for number, date, items in notes:
        if not items:
            fail(f"{path}: the release {number} lists no change")
        stamp = datetime.datetime.combine(date, datetime.time(), datetime.timezone.utc)
        debian += [f"basel ({number}) unstable; urgency=medium", ""]
        debian += [f"  * {line[2:]}" if line.startswith("- ") else f"  {line}" for line in items]
        debian += ["", f" -- {maintainer}  {stamp.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
        # rpmbuild expands macros in %changelog: the text is taken as it is
        rpm.append(f"* {stamp.strftime('%a %b %d %Y')} {vendor} - {number}-1".replace("%", "%%"))
        rpm += [line.replace("%", "%%") for line in items]
        rpm.append("")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "changelog"), "w", encoding="utf-8") as written:
        written.write("\n".join(debian[:-1]) + "\n")
    with open(os.path.join(out, "rpm-changelog"), "w", encoding="utf-8") as written:
        written.write("\n".join(rpm[:-1]) + "\n")


if __name__ == "__main__":
    main()
