#!/usr/bin/env python3
"""Checks the release's winget and Scoop manifests against the zips they name
and against the published rules of both formats.

    manifests_test.py DIST

Every field that winget (manifest 1.6.0: version, installer and default
locale) and Scoop require is present and of the form their schemas accept;
each installer's hash is its zip's, each path to the program names a file in
that zip, and each architecture is the machine of the program there (its PE
header, read with pefile). The version is the same in the folder's name, in
every manifest, in the zips' names and in the programs' version resource.
Each Windows zip of the release is named once, by one architecture.
"""

import glob
import hashlib
import io
import json
import os
import re
import sys
import zipfile
from urllib.parse import urlparse

try:
    import pefile
    import yaml
except ImportError as missing_module:
    # the release is checked where every tool is promised: no skip
    print(f"FAIL: {missing_module.name} is required here (Debian's python3-{missing_module.name})")
    sys.exit(1)

# The PE header's machine, and winget's and Scoop's names for it (winget's
# installer schema: Architecture; Scoop's schema: architecture's keys).
MACHINES = {0x14C: ("x86", "32bit"), 0x8664: ("x64", "64bit"), 0xAA64: ("arm64", "arm64")}

# From winget's published 1.6.0 schemas (manifest.version, .installer and
# .defaultLocale): the fields each requires, and the forms of some of them.
WINGET_REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                      "ShortDescription", "ManifestType", "ManifestVersion"],
}
WINGET_INSTALLER_REQUIRED = ["Architecture", "InstallerUrl", "InstallerSha256"]
UINT16 = r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
WINGET_FORMS = {
    "ManifestVersion": rf"{UINT16}(\.{UINT16}){{2}}",
    "PackageIdentifier": r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}',
    "PackageVersion": r'[^\\/:*?"<>|\x01-\x1f]+',
    "DefaultLocale": r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*",
    "PackageLocale": r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*",
    "InstallerSha256": r"[A-Fa-f0-9]{64}",
}
# Scoop's manifest schema: version's form, and the hash's (a bare SHA-256).
SCOOP_REQUIRED = ["version", "description", "license", "architecture", "bin"]
SCOOP_VERSION = r"[\w\-.+_]+"
SCOOP_HASH = r"[a-fA-F0-9]{64}"

ZIP_NAME = r"basel-(?P<version>[^-]+)-windows-[^-]+\.zip"


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def need(manifest, where, fields):
    for field in fields:
        if manifest.get(field) in (None, "", []):
            fail(f"{where} has no {field}")


def formed(manifest, where, fields):
    for field in fields:
        if field in manifest and not re.fullmatch(WINGET_FORMS[field], str(manifest[field])):
            fail(f"{where}'s {field} {manifest[field]!r} is not of the form winget's 1.6.0 schema accepts")


def no_duplicate_keys(pairs):
    keys = [key for key, _ in pairs]
    repeated = sorted({key for key in keys if keys.count(key) > 1})
    if repeated:
        fail(f"the Scoop manifest names {repeated} more than once")
    return dict(pairs)


class Zip:
    """A zip of the release named by a manifest: its hash, and what the
    program at a path inside it is."""

    def __init__(self, dist, url):
        self.name = os.path.basename(urlparse(url).path)
        self.path = os.path.join(dist, self.name)
        if not os.path.isfile(self.path):
            fail(f"{url} names no zip of the release")
        with open(self.path, "rb") as package:
            self.sha256 = hashlib.sha256(package.read()).hexdigest()
        named = re.fullmatch(ZIP_NAME, self.name)
        self.version = named.group("version") if named else None

    def program(self, member):
        """The machine and the version resource's product version of MEMBER."""
        with zipfile.ZipFile(self.path) as archive:
            if member not in archive.namelist():
                fail(f"{self.name} holds no {member}")
            data = archive.read(member)
        try:
            pe = pefile.PE(data=data)
        except pefile.PEFormatError as error:
            fail(f"{self.name}'s {member} is no Windows program: {error}")
        strings = {}
        for info in getattr(pe, "FileInfo", None) or []:
            for entry in info:
                for table in getattr(entry, "StringTable", []):
                    strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
        fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
        numbers = (f"{fixed.ProductVersionMS >> 16}.{fixed.ProductVersionMS & 0xFFFF}.{fixed.ProductVersionLS >> 16}"
                   if fixed else None)
        return pe.FILE_HEADER.Machine, {strings.get("ProductVersion"), strings.get("FileVersion"), numbers}


def program_agrees(archive, member, architecture, scheme, version, where):
    """The program MEMBER of ARCHIVE is of ARCHITECTURE (in SCHEME, 0 for
    winget's names, 1 for Scoop's) and of VERSION."""
    machine, versions = archive.program(member)
    if machine not in MACHINES:
        fail(f"{archive.name}'s {member} is for machine {machine:#x}, which the check has no name for")
    if MACHINES[machine][scheme] != architecture:
        fail(f"{where} says {architecture}, but {archive.name}'s program is {MACHINES[machine][scheme]} "
             f"(machine {machine:#x})")
    if archive.version != version:
        fail(f"{where} names {archive.name}, which is not of version {version}")
    if versions != {version}:
        fail(f"{archive.name}'s program says it is version {sorted(map(str, versions))}, the manifests {version}")


def check_winget(dist):
    """The zips the winget set names, by architecture, and its version."""
    folders = glob.glob(os.path.join(dist, "winget/manifests/b/basel/basel/*"))
    if len(folders) != 1:
        fail(f"not one winget manifest set: {folders}")
    version = os.path.basename(folders[0])
    files = {}
    for path in glob.glob(f"{folders[0]}/*.yaml"):
        with open(path, encoding="utf-8") as manifest:
            files[os.path.basename(path)] = yaml.safe_load(manifest)
    kinds = {}
    for name, manifest in files.items():
        kinds.setdefault(manifest.get("ManifestType"), []).append((name, manifest))
    if sorted(kinds) != sorted(WINGET_REQUIRED) or any(len(found) != 1 for found in kinds.values()):
        fail(f"the winget set has {sorted(files)}, not one each of {sorted(WINGET_REQUIRED)}")
    kinds = {kind: found[0] for kind, found in kinds.items()}
    identifiers = set()
    for kind, (name, manifest) in kinds.items():
        need(manifest, name, WINGET_REQUIRED[kind])
        formed(manifest, name, ["ManifestVersion", "PackageIdentifier", "PackageVersion", "DefaultLocale",
                                "PackageLocale"])
        # YAML reads an unquoted 1.0 as a number; winget wants a string
        if manifest["PackageVersion"] != version:
            fail(f"{name}'s PackageVersion is {manifest['PackageVersion']!r}, its folder {version!r}")
        identifiers.add(manifest["PackageIdentifier"])
    if len(identifiers) != 1:
        fail(f"the winget set names several packages: {sorted(identifiers)}")

    default = kinds["version"][1]["DefaultLocale"]
    locale_name, locale = kinds["defaultLocale"]
    if locale["PackageLocale"] != default:
        fail(f"the version manifest's DefaultLocale is {default}, but the defaultLocale manifest is "
             f"{locale['PackageLocale']}'s")
    if locale_name != f"{identifiers.pop()}.locale.{default}.yaml":
        fail(f"the default locale {default}'s manifest is named {locale_name}")

    installer = kinds["installer"][1]
    named = {}
    for entry in installer["Installers"]:
        need(entry, "an installer", WINGET_INSTALLER_REQUIRED)
        formed(entry, "an installer", ["InstallerSha256"])
        if (entry.get("InstallerType") or installer.get("InstallerType")) != "zip" or \
                (entry.get("NestedInstallerType") or installer.get("NestedInstallerType")) != "portable":
            fail("an installer is not a zip with a portable nested installer")
        architecture = entry["Architecture"]
        if architecture in named:
            fail(f"winget lists {architecture} more than once")
        archive = Zip(dist, entry["InstallerUrl"])
        if entry["InstallerSha256"].lower() != archive.sha256:
            fail(f"{entry['InstallerUrl']}: InstallerSha256 is not its zip's")
        nested = entry.get("NestedInstallerFiles") or installer.get("NestedInstallerFiles") \
            or fail("an installer names no nested file")
        for file in nested:
            if file.get("PortableCommandAlias") != "basel":
                fail("the nested installer's alias is not basel")
            program_agrees(archive, file["RelativeFilePath"].replace("\\", "/"), architecture, 0, version,
                           f"winget's {architecture} installer")
        named[architecture] = archive.name
    return named, version


def check_scoop(dist, version):
    """The zips the Scoop manifest names, by architecture."""
    with open(os.path.join(dist, "scoop", "basel.json"), encoding="utf-8") as manifest:
        scoop = json.load(manifest, object_pairs_hook=no_duplicate_keys)
    need(scoop, "the Scoop manifest", SCOOP_REQUIRED)
    if not re.fullmatch(SCOOP_VERSION, scoop["version"]):
        fail(f"Scoop's version {scoop['version']!r} is not of the form its schema accepts")
    if scoop["version"] != version:
        fail(f"Scoop's version is {scoop['version']}, winget's {version}")
    named = {}
    for architecture, entry in scoop["architecture"].items():
        need(entry, f"Scoop's {architecture}", ["url", "hash", "extract_dir"])
        if not re.fullmatch(SCOOP_HASH, entry["hash"]):
            fail(f"Scoop's {architecture} hash {entry['hash']!r} is not a SHA-256")
        archive = Zip(dist, entry["url"])
        if entry["hash"].lower() != archive.sha256:
            fail(f"Scoop's {architecture} hash is not its zip's")
        program_agrees(archive, f"{entry['extract_dir']}/{scoop['bin']}", architecture, 1, version,
                       f"Scoop's {architecture}")
        named[architecture] = archive.name
    return named


def main():
    dist = sys.argv[1]
    winget, version = check_winget(dist)
    scoop = check_scoop(dist, version)
    zips = sorted(os.path.basename(z) for z in glob.glob(os.path.join(dist, "basel-*-windows-*.zip")))
    for manifest, named in (("winget", winget), ("Scoop", scoop)):
        if sorted(named.values()) != zips:
            fail(f"{manifest} names {sorted(named.values())}, the release has {zips}")
    print(f"ok: winget ({', '.join(sorted(winget))}) and Scoop ({', '.join(sorted(scoop))}) name each of the "
          f"{len(zips)} zips once, by its program's machine, with its hash, path and version {version}")


if __name__ == "__main__":
    main()
