"""What the Python tests share: how they fail or skip, and packages made
afresh with cpack."""

import glob
import os
import re
import subprocess
import sys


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
