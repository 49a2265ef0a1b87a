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
