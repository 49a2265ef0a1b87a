#!/usr/bin/env python3
"""Writes the winget manifest set and the Scoop manifest for the Windows zips
in DIST, each zip with its real SHA-256 and the program's path inside it.

    windows_manifests.py FACTS DIST URL

FACTS is a build's package-facts-<config>.json, which describes the project:
its summary, vendor and homepage. The licence is that of what the zips
hold, ours and what each program embeds, as the SBOM beside each zip
(<zip>.cdx.json) gives it: one manifest describes every zip. URL is the base the zips are
downloaded from (BASEL_DOWNLOAD_URL): a zip's address is URL/<zip>. Scoop's
schema requires a homepage and winget's an http(s) InstallerUrl, so without
a homepage or an https URL no manifest is made: it would be refused.
Writes DIST/winget/manifests/b/basel/basel/<version>/ (the version, installer
and default-locale files) and DIST/scoop/basel.json.
"""

import hashlib
import json
import os
import re
import sys
import zipfile

from linked_libraries import combined

IDENTIFIER = "basel.basel"
MANIFEST_VERSION = "1.6.0"
# winget's and Scoop's names for each zip's machine
MACHINES = {"x86": ("x86", "32bit"), "x64": ("x64", "64bit"), "arm64": ("arm64", "arm64")}


def quoted(value):
    """A YAML scalar, quoted as JSON is, which YAML reads the same."""
    return json.dumps(value)


def package_licence(dist, name):
    """The licence of the zip NAME as a whole, as its SBOM states it."""
    path = os.path.join(dist, f"{name}.cdx.json")
    try:
        with open(path, encoding="utf-8") as sbom:
            stated = json.load(sbom)["metadata"]["component"]["licenses"]
    except (OSError, ValueError, KeyError) as error:
        sys.exit(f"basel: the Windows manifests: {path} gives no licence of {name}: {error!r}")
    if len(stated) != 1 or not (stated[0].get("expression") or stated[0].get("license", {}).get("id")):
        sys.exit(f"basel: the Windows manifests: {path} gives {name} no one licence: {stated}")
    return stated[0].get("expression") or stated[0]["license"]["id"]


def main():
    with open(sys.argv[1], encoding="utf-8") as facts:
        facts = json.load(facts)
    dist, url = sys.argv[2], sys.argv[3].rstrip("/")
    homepage = facts.get("homepage")
    if not homepage:
        sys.exit("basel: the Windows manifests: the build has no homepage (BASEL_HOMEPAGE), "
                 "which Scoop's schema requires")
    if not re.fullmatch(r"https://[^/\s]+(/\S*)?", url, re.IGNORECASE):
        sys.exit(f"basel: the Windows manifests: {url} is not an https address (BASEL_DOWNLOAD_URL), "
                 "which winget's schema requires of InstallerUrl")
    zips = sorted(name for name in os.listdir(dist) if re.fullmatch(r"basel-[^-]+-windows-(x86|x64|arm64)\.zip", name))
    if not zips:
        sys.exit("basel: the Windows manifests: no Windows zip in the release")
    versions = {re.fullmatch(r"basel-([^-]+)-windows-.*", name).group(1) for name in zips}
    if len(versions) != 1:
        sys.exit(f"basel: the Windows manifests: the zips carry several versions: {sorted(versions)}")
    version = versions.pop()

    installers, licences = [], []
    for name in zips:
        machine = re.fullmatch(r"basel-[^-]+-windows-(x86|x64|arm64)\.zip", name).group(1)
        with open(os.path.join(dist, name), "rb") as package:
            digest = hashlib.sha256(package.read()).hexdigest()
        with zipfile.ZipFile(os.path.join(dist, name)) as archive:
            programs = [entry for entry in archive.namelist() if entry.endswith("/basel.exe")]
        if len(programs) != 1:
            sys.exit(f"basel: the Windows manifests: {name} holds no single basel.exe: {programs}")
        folder = programs[0].rsplit("/", 1)[0]
        licences.append(package_licence(dist, name))
        installers.append({"zip": name, "machine": machine, "sha256": digest, "folder": folder,
                           "url": f"{url}/{name}"})

    licence = combined(licences)
    winget = os.path.join(dist, "winget", "manifests", "b", "basel", "basel", version)
    os.makedirs(winget, exist_ok=True)
    head = [f"PackageIdentifier: {IDENTIFIER}", f"PackageVersion: {quoted(version)}"]
    tail = [f"ManifestVersion: {MANIFEST_VERSION}", ""]
    files = {
        f"{IDENTIFIER}.yaml": head + ["DefaultLocale: en-US", "ManifestType: version"] + tail,
        f"{IDENTIFIER}.installer.yaml": head + ["InstallerType: zip", "NestedInstallerType: portable", "Installers:"]
        + [line for i in installers for line in (
            f"  - Architecture: {MACHINES[i['machine']][0]}",
            f"    InstallerUrl: {quoted(i['url'])}",
            f"    InstallerSha256: {i['sha256'].upper()}",
            "    NestedInstallerFiles:",
            f"      - RelativeFilePath: {quoted(i['folder'] + chr(92) + 'basel.exe')}",
            "        PortableCommandAlias: basel")]
        + ["ManifestType: installer"] + tail,
        f"{IDENTIFIER}.locale.en-US.yaml": head + ["PackageLocale: en-US", f"Publisher: {quoted(facts['vendor'])}",
                                                   "PackageName: basel", f"License: {quoted(licence)}",
                                                   f"ShortDescription: {quoted(facts['summary'])}"]
        + [f"PackageUrl: {quoted(homepage)}", "ManifestType: defaultLocale"] + tail,
    }
    for name, lines in files.items():
        with open(os.path.join(winget, name), "w", encoding="utf-8") as manifest:
            manifest.write("\n".join(lines))

    scoop = {"version": version, "description": facts["summary"], "homepage": homepage, "license": licence}
    scoop["architecture"] = {MACHINES[i["machine"]][1]: {"url": i["url"], "hash": i["sha256"],
                                                         "extract_dir": i["folder"]} for i in installers}
    scoop["bin"] = "basel.exe"
    os.makedirs(os.path.join(dist, "scoop"), exist_ok=True)
    with open(os.path.join(dist, "scoop", "basel.json"), "w", encoding="utf-8") as manifest:
        manifest.write(json.dumps(scoop, indent=4) + "\n")


if __name__ == "__main__":
    main()
