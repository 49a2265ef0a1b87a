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


def listed_files(kind, has_commit, has_notices=True):
    """The files package-files.txt lists for KIND: COMMIT.txt only with a
    commit, licenses/ only with notices."""
    wanted = set()
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "package-files.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if len(fields) != 2 or line.startswith("#") or kind not in fields[0].split(","):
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


def run_c(command, **options):
    """COMMAND's standard output, run under the C locale, so that no tool
    speaks a language of its user's; a failure fails the check."""
    done = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"), **options)
    if done.returncode != 0:
        fail(f"{' '.join(command)} failed: {done.stdout}{done.stderr}")
    return done.stdout


def source_commit(source_dir):
    """(time, "author <email>") of the commit SOURCE_DIR is, as git gives
    them where it is a checkout's top, or as `git archive` wrote them into
    cmake/source-commit.txt; (None, None) for neither."""
    try:
        top = subprocess.run(["git", "-C", source_dir, "rev-parse", "--show-toplevel"], capture_output=True,
                             text=True)
    except FileNotFoundError:  # no git: as the build, which then names no commit either
        return (None, None)
    if top.returncode == 0 and os.path.samefile(top.stdout.strip(), source_dir):
        line = run_c(["git", "-C", source_dir, "log", "-1", "--format=%ct %an <%ae>"]).strip()
    else:
        with open(os.path.join(source_dir, "cmake", "source-commit.txt"), encoding="utf-8") as f:
            line = f.readline().strip().partition(" ")[2]
    found = re.fullmatch(r"([0-9]+) (.+)", line)
    return (int(found.group(1)), found.group(2)) if found else (None, None)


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
