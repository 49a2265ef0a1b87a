"""What the notices and the README say of the embedded C library's security
updates must be what the archive says: Debian's security suite, by the
Release file apt checked and keeps in the root the library comes from,
carries the library's architecture or not.

    security_updates.py FACTS README

FACTS is the build's package-facts-<config>.json, read only for where the
root of the target's libraries and the notices are. The C library's package
is the one NOTICE.txt names, for the program's architecture as its ELF
header gives it, at the version dpkg-query gives there.
"""
import glob
import json
import os
import re
import subprocess
import sys

# the NOTICE.txt entry of the C library: its version, package and source
GLIBC_ENTRY = re.compile(r"^- glibc (\S+): .*\n  Debian package (\S+) \S+ \(source (\S+) \S+\)\n"
                         r"(?:  .*\n)*", re.MULTILINE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "tests"))
# the package checks' own: the cross toolchains' sources, whose C library is
# no package of its architecture's own, and the Debian architecture of an
# ELF program by its header
from testlib import CROSS_SOURCES, ELF_ARCHITECTURES, fail  # noqa: E402


def security_suites(root):
    suites = {}
    for path in glob.glob(os.path.join(root, "var/lib/apt/lists/*Release")):
        with open(path, encoding="utf-8") as release:
            text = release.read()
        # the signed part's fields, before the first blank line after them
        body = text.split("\n\n", 1)[1] if text.startswith("-----BEGIN PGP SIGNED MESSAGE-----") else text
        fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", body.split("\n\n", 1)[0], re.MULTILINE))
        if fields.get("Codename", "").endswith("-security"):
            suites[fields["Codename"]] = fields.get("Architectures", "").split()
    return suites


def main():
    facts_path, readme_path = sys.argv[1:3]
    with open(facts_path, encoding="utf-8") as facts_file:
        facts = json.load(facts_file)
    with open(os.path.join(facts["linked_libraries"], "licenses/NOTICE.txt"), encoding="utf-8") as notice_file:
        notice = notice_file.read()
    entry = GLIBC_ENTRY.search(notice)
    if not entry:
        fail("NOTICE.txt names no glibc")
    version, package, source = entry.group(1), entry.group(2), entry.group(3)
    text = " ".join(entry.group(0).split())
    if source in CROSS_SOURCES:
        if "security" in text.lower():
            fail(f"NOTICE.txt speaks of the security updates of the cross toolchain's glibc: {text}")
        print(f"ok: glibc {version} is the cross toolchain's, and NOTICE.txt claims nothing of its updates")
        return
    with open(facts["program"], "rb") as program:
        header = program.read(20)
    little = header[5] == 1
    architecture = ELF_ARCHITECTURES.get((int.from_bytes(header[18:20], "little" if little else "big"),
                                          header[4] == 2, little))
    if header[:4] != b"\x7fELF" or not architecture:
        fail(f"{facts['program']} is no ELF program of a Debian architecture")
    root = facts["sysroot"] or "/"
    query = ["dpkg-query", f"--admindir={os.path.join(root, 'var/lib/dpkg')}", "-W", "-f=${Version}",
             f"{package.split(':')[0]}:{architecture}"]
    found = subprocess.run(query, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C")).stdout
    if found != version:
        fail(f"dpkg-query in {root} gives {package} for {architecture} as {found!r}, but NOTICE.txt names {version}")
    suites = security_suites(root)
    carried = [suite for suite, architectures in suites.items() if architecture in architectures]
    says_none = "NO SECURITY UPDATES" in text
    if carried and (says_none or not all(suite in text for suite in carried)):
        fail(f"{', '.join(carried)} carries {architecture}, but NOTICE.txt says: {text}")
    if not carried and not (says_none and version in text and architecture in text):
        fail(f"no security suite carries {architecture} ({suites or 'none is read'}), but NOTICE.txt says: {text}")

    # the README's licence section: a paragraph naming the architecture
    # says it embeds that glibc with no security updates, where it has none
    with open(readme_path, encoding="utf-8") as readme_file:
        readme = readme_file.read()
    licence = readme.split("\n## Licence\n", 1)[-1].split("\n## ", 1)[0]
    paragraphs = [" ".join(p.split()) for p in licence.split("\n\n")]
    naming = [p for p in paragraphs if re.search(rf"\b{re.escape(architecture)}\b", p)]
    if not carried and not any(version in p and "no security updates" in p.lower() for p in naming):
        fail(f"the README's licence section does not say that the {architecture} program's glibc {version} gets "
             "no security updates")
    for p in naming:
        sentences = [s for s in re.split(r"(?<=[.;:])\s+", p) if re.search(rf"\b{re.escape(architecture)}\b", s)]
        if not carried and any("security updates included" in s for s in sentences):
            fail(f"the README claims security updates for {architecture}: {p}")
        if carried and any("no security updates" in s.lower() for s in sentences):
            fail(f"{', '.join(carried)} carries {architecture}, but the README says it gets no security updates: {p}")
    print(f"ok: glibc {version} for {architecture}: "
          + (f"carried by {', '.join(carried)}" if carried else "no security updates, as the notices say"))


if __name__ == "__main__":
    main()
