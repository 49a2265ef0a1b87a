#!/usr/bin/env python3
"""Makes the Debian and the RPM changelog from CHANGELOG.md, the one place the
release notes are written: every release in it, newest first, each item as
it stands there. The Unreleased section is left out, and the newest release
must be the version being packaged.

    changelogs.py CHANGELOG VERSION MAINTAINER VENDOR OUT

Writes OUT/changelog (Debian's form, each entry signed by MAINTAINER, at
midnight UTC of its day) and OUT/rpm-changelog (RPM's, under VENDOR, release 1).
"""

import datetime
import os
import re
import sys

HEADING = re.compile(r"^## \[([^]]+)\](?: - (\d{4}-\d\d-\d\d))?$")


def fail(message):
    sys.exit(f"basel: the changelogs: {message}")


def releases(path):
    """[(version, date, [item lines])]; an item's first line starts with '- '."""
    found, current = [], None
    with open(path, encoding="utf-8") as changelog:
        for line in changelog.read().splitlines():
            heading = HEADING.match(line)
            if heading:
                current = None
                if heading.group(1) != "Unreleased":
                    if not heading.group(2):
                        fail(f"{path}: the release {heading.group(1)} has no date")
                    current = (heading.group(1), datetime.date.fromisoformat(heading.group(2)), [])
                    found.append(current)
            elif current and (line.startswith("- ") or (line.startswith("  ") and current[2])):
                current[2].append(line)
    return found


def main():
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
