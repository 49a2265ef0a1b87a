#!/usr/bin/env python3
"""Checks the release's winget and Scoop manifests against the zips they name.

    manifests_test.py DIST

Every field that winget (manifest 1.6: version, installer and default
locale) and Scoop require is present; each installer's hash is its zip's,
and each path to the program names a file in that zip.
"""

import glob
import hashlib
import json
import os
import sys
import zipfile
from urllib.parse import urlparse

import yaml


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def need(manifest, where, fields):
    for field in fields:
        if manifest.get(field) in (None, "", []):
            fail(f"{where} has no {field}")


def zip_of(dist, url):
    path = os.path.join(dist, os.path.basename(urlparse(url).path))
    if not os.path.isfile(path):
        fail(f"{url} names no zip of the release")
    with open(path, "rb") as package:
        return path, hashlib.sha256(package.read()).hexdigest()


def holds(path, member):
    with zipfile.ZipFile(path) as archive:
        return member in archive.namelist()


def main():
    dist = sys.argv[1]
    folders = glob.glob(os.path.join(dist, "winget/manifests/b/basel/basel/*"))
    if len(folders) != 1:
        fail(f"not one winget manifest set: {folders}")
    files = {os.path.basename(f): yaml.safe_load(open(f, encoding="utf-8")) for f in glob.glob(f"{folders[0]}/*.yaml")}
    kinds = {m.get("ManifestType"): (name, m) for name, m in files.items()}
    if sorted(kinds) != ["defaultLocale", "installer", "version"]:
        fail(f"the winget set has {sorted(kinds)}, not version, installer and defaultLocale")
    for kind, (name, manifest) in kinds.items():
        need(manifest, name, ["PackageIdentifier", "PackageVersion", "ManifestVersion"])
    need(kinds["version"][1], "the version manifest", ["DefaultLocale"])
    need(kinds["defaultLocale"][1], "the locale manifest", ["PackageLocale", "Publisher", "PackageName", "License",
                                                            "ShortDescription"])
    installer = kinds["installer"][1]
    need(installer, "the installer manifest", ["Installers"])
    machines = set()
    for entry in installer["Installers"]:
        need(entry, "an installer", ["Architecture", "InstallerUrl", "InstallerSha256"])
        if (entry.get("InstallerType") or installer.get("InstallerType")) != "zip" or \
                (entry.get("NestedInstallerType") or installer.get("NestedInstallerType")) != "portable":
            fail("an installer is not a zip with a portable nested installer")
        path, digest = zip_of(dist, entry["InstallerUrl"])
        if entry["InstallerSha256"].lower() != digest:
            fail(f"{entry['InstallerUrl']}: InstallerSha256 is not its zip's")
        for nested in entry.get("NestedInstallerFiles") or fail("an installer names no nested file"):
            if nested.get("PortableCommandAlias") != "basel":
                fail("the nested installer's alias is not basel")
            if not holds(path, nested["RelativeFilePath"].replace("\\", "/")):
                fail(f"{os.path.basename(path)} holds no {nested['RelativeFilePath']}")
        machines.add(entry["Architecture"])

    scoop = json.load(open(os.path.join(dist, "scoop", "basel.json"), encoding="utf-8"))
    need(scoop, "the Scoop manifest", ["version", "description", "license", "architecture", "bin"])
    for machine, entry in scoop["architecture"].items():
        need(entry, f"Scoop's {machine}", ["url", "hash", "extract_dir"])
        path, digest = zip_of(dist, entry["url"])
        if entry["hash"].lower() != digest:
            fail(f"Scoop's {machine} hash is not its zip's")
        if not holds(path, f"{entry['extract_dir']}/{scoop['bin']}"):
            fail(f"{os.path.basename(path)} holds no {entry['extract_dir']}/{scoop['bin']}")
    zips = len(glob.glob(os.path.join(dist, "basel-*-windows-*.zip")))
    if len(machines) != zips or len(scoop["architecture"]) != zips:
        fail(f"the manifests cover {sorted(machines)} and {sorted(scoop['architecture'])}, the release {zips} zips")
    print(f"ok: winget and Scoop cover {', '.join(sorted(machines))}, with the zips' hashes and paths")


if __name__ == "__main__":
    main()
