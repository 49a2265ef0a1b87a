#!/usr/bin/env python3
"""Installs the build into PREFIX and expects there exactly the files that
package-files.txt lists for a plain install of its system.

    install_test.py FACTS PREFIX

FACTS is the build's package-facts-<config>.json. COMMIT.txt is expected only
where the build knows its commit, and licenses/ only where it makes the
notices of the libraries its program embeds (a static one).
"""

import json
import os
import shutil
import subprocess
import sys

from testlib import fail, listed_files


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        facts = json.load(f)
    prefix = sys.argv[2]
    shutil.rmtree(prefix, ignore_errors=True)
    done = subprocess.run(["cmake", "--install", facts["build"], "--config", facts["config"], "--prefix", prefix],
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"cmake --install failed: {done.stdout}{done.stderr}")
    installed = {os.path.relpath(os.path.join(folder, name), prefix)
                 for folder, _, names in os.walk(prefix) for name in names}
    kind = "windows" if facts["system"] == "Windows" else "linux"
    wanted = listed_files(kind, bool(facts["commit"]), facts["notices"] == "YES", facts["windows_machine"])
    if installed != wanted:
        fail(f"the install tree holds {sorted(installed - wanted)} beyond package-files.txt, "
             f"and lacks {sorted(wanted - installed)}")
    print(f"ok: the install tree holds the {len(wanted)} files package-files.txt lists")


if __name__ == "__main__":
    main()
