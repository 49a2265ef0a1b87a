#!/usr/bin/env python3
"""Checks winget's and Scoop's manifests against their published schemas
and against the zips they name.

    manifests_test.py DIST URL HOMEPAGE
    manifests_test.py --make FACTS URL

URL and HOMEPAGE are the settings the manifests are made with
(BASEL_DOWNLOAD_URL and BASEL_HOMEPAGE), empty where unset; the second form
takes HOMEPAGE from the environment, as the presets read it and CI sets
it, not from the build's own record of it. The first form
checks the release in DIST, whose folder URL stands for: a zip's address is
URL/<zip>. The second makes the build's zip with cpack and the manifests of
it with windows_manifests.py, once with URL and once with the file:// address
of the same folder, which winget refuses.

Without a homepage or an https URL no manifest may be made: Scoop's schema
requires a homepage and winget's an http(s) InstallerUrl. Otherwise every
winget manifest (1.6.0: version, installer and default locale) and the Scoop
manifest pass their own schemas (packaging/schemas, validated with ajv);
each installer's hash is its zip's, each path to the program names a file in
that zip, and each architecture is the machine of the program there (its PE
header, read with pefile). The version is the same in the folder's name, in
every manifest, in the zips' names and in the programs' version resource,
and it is CHANGELOG.md's newest release. Each Windows zip of the release is
named once, by one architecture.

Every field a user's tool reads is one the check knows, and holds a value of
the check's own: the identifier, the manifest version, the locale, the
publisher, the name, the descriptions and the program's name are the
literals below; the homepage is HOMEPAGE; the licence is ours and that of
the runtime each zip's program embeds, by its machine, as the table below
gives them, over every zip the manifest names.
"""

import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from testlib import changelog_releases, fail, make_packages, missing, run

try:
    import pefile
except ImportError:
    missing("pefile (Debian's python3-pefile)")

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAS = os.path.join(HERE, "..", "schemas")
# Each manifest's schema, by its ManifestType.
SCHEMA_OF = {
    "version": "winget-1.6.0/manifest.version.1.6.0.json",
    "installer": "winget-1.6.0/manifest.installer.1.6.0.json",
    "defaultLocale": "winget-1.6.0/manifest.defaultLocale.1.6.0.json",
    "scoop": "scoop/schema.json",
}
VALIDATOR = os.path.join(HERE, "sbom", "schema.mjs")

# The PE header's machine, and winget's and Scoop's names for it (winget's
# installer schema: Architecture; Scoop's schema: architecture's keys).
MACHINES = {0x14C: ("x86", "32bit"), 0x8664: ("x64", "64bit"), 0xAA64: ("arm64", "arm64")}

ZIP_NAME = r"basel-(?P<version>[^-]+)-windows-[^-]+\.zip"

# What users' tools show of the package: winget's identifier and manifest
# version, and the words both give it.
IDENTIFIER = "basel.basel"
MANIFEST_VERSION = "1.6.0"
LOCALE = "en-US"
PUBLISHER = "the basel authors"
NAME = "basel"
DESCRIPTION = "Partial sum of the reciprocal squares, by recursion"
PROGRAM = "basel.exe"
# What a zip is under, by its program's machine: ours (MIT, LICENSE), and
# the licences of the runtime its program embeds, as those libraries' Debian
# copyright files give them. MinGW-w64's C runtime is ZPL-2.1, with gdtoa's
# code under the Lucent and David Gay notices, and winpthreads MIT and
# BSD-3-Clause; GCC's libstdc++ and libgcc are under GPL-3.0-or-later with
# the runtime exception; on arm64, LLVM's libc++, libunwind and compiler-rt
# under Apache-2.0 with the LLVM exception, and our own stack protector MIT.
MINGW_CRT = ["ZPL-2.1", "LicenseRef-Lucent", "LicenseRef-David-Gay"]
GCC_RUNTIME = ["GPL-3.0-or-later WITH GCC-exception-3.1", "MIT", "BSD-3-Clause"]
ZIP_LICENCES = {
    0x14C: ["MIT"] + GCC_RUNTIME + MINGW_CRT,
    0x8664: ["MIT"] + GCC_RUNTIME + MINGW_CRT,
    0xAA64: ["MIT"] + MINGW_CRT + ["Apache-2.0 WITH LLVM-exception"],
}
# Each manifest's fields, every one of which the check reads; one it does
# not know fails, as a field whose value nothing holds to anything.
FIELDS = {
    "version": {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"},
    "installer": {"PackageIdentifier", "PackageVersion", "InstallerType", "NestedInstallerType", "Installers",
                  "ManifestType", "ManifestVersion"},
    "installers": {"Architecture", "InstallerUrl", "InstallerSha256", "NestedInstallerFiles"},
    "nested": {"RelativeFilePath", "PortableCommandAlias"},
    "defaultLocale": {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                      "ShortDescription", "PackageUrl", "ManifestType", "ManifestVersion"},
    "scoop": {"version", "description", "homepage", "license", "architecture", "bin"},
    "scoop architecture": {"url", "hash", "extract_dir"},
}


def known_fields(what, entry):
    """ENTRY has the fields of FIELDS[WHAT] alone."""
    if not isinstance(entry, dict) or set(entry) != FIELDS[what]:
        got = sorted(entry) if isinstance(entry, dict) else entry
        fail(f"the {what} manifest's fields are {got}, not {sorted(FIELDS[what])}")


def licence_agrees(where, stated, machines):
    """STATED, a manifest's licence, is that of every zip it names: ours
    and each runtime's of the table, by the zips' MACHINES."""
    terms = stated.split(" AND ") if isinstance(stated, str) else [stated]
    want = {term for machine in machines for term in ZIP_LICENCES[machine]}
    if len(set(terms)) != len(terms) or set(terms) != want:
        fail(f"{where} gives the licence {stated!r}, but the zips it names ({', '.join(f'{m:#x}' for m in machines)}) "
             f"are under {' AND '.join(sorted(want))}")


def released_version():
    """CHANGELOG.md's newest release, which the manifests must name."""
    releases = changelog_releases(os.path.join(HERE, "..", ".."))
    if not releases:
        fail("CHANGELOG.md names no release")
    return releases[0][0]


def allowed(url, homepage):
    """Why the settings allow no manifest, or None where they allow them."""
    if not homepage:
        return "BASEL_HOMEPAGE is not set"
    if not url.lower().startswith("https://"):
        return f"BASEL_DOWNLOAD_URL {url!r} is no https address"
    return None


def node(arguments):
    if not shutil.which("node"):
        missing("node")
    done = run(["node", VALIDATOR] + arguments)
    if done.returncode == 77:
        missing("the schema validator (npm ci --prefix packaging/tests/sbom)")
    return done


def validated(kind, files):
    """FILES pass the schema of KIND, or the check fails with ajv's account."""
    done = node([os.path.join(SCHEMAS, SCHEMA_OF[kind])] + files)
    if done.returncode != 0:
        fail(f"{', '.join(os.path.basename(f) for f in files)} fail {SCHEMA_OF[kind]}:\n{done.stderr.strip()}")


def fail_on_duplicates(pairs):
    keys = [key for key, _ in pairs]
    repeated = sorted({key for key in keys if keys.count(key) > 1})
    if repeated:
        fail(f"the Scoop manifest names {repeated} more than once")
    return dict(pairs)


class Zip:
    """A zip of the release named by a manifest: its hash, and what the
    program at a path inside it is."""

    def __init__(self, dist, prefix, url):
        # the release's folder is where PREFIX stands for, and each zip is
        # published in it, not below
        self.name = url[len(prefix) + 1:] if url.startswith(prefix + "/") else ""
        self.path = os.path.join(dist, self.name)
        if "/" in self.name or not os.path.isfile(self.path):
            fail(f"{url} is no zip of the release published at {prefix}/")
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
    return machine


def check_winget(dist, prefix, homepage):
    """The zips the winget set names, by architecture, and its version."""
    folders = glob.glob(os.path.join(dist, "winget/manifests/b/basel/basel/*"))
    if len(folders) != 1:
        fail(f"not one winget manifest set: {folders}")
    version = os.path.basename(folders[0])
    paths = sorted(glob.glob(f"{folders[0]}/*"))
    parsed = node(["--parse"] + paths)
    if parsed.returncode != 0:
        fail(f"the winget manifests do not read as YAML: {parsed.stderr.strip()}")
    files = {os.path.basename(path): manifest for path, manifest in json.loads(parsed.stdout).items()}
    kinds = {}
    for path in paths:
        manifest = files[os.path.basename(path)]
        kind = manifest.get("ManifestType") if isinstance(manifest, dict) else None
        kinds.setdefault(kind, []).append((os.path.basename(path), manifest))
    winget_kinds = sorted(kind for kind in SCHEMA_OF if kind != "scoop")
    if sorted(kinds, key=str) != winget_kinds or any(len(found) != 1 for found in kinds.values()):
        fail(f"the winget set has {sorted(files)}, not one each of {winget_kinds}")
    kinds = {kind: found[0] for kind, found in kinds.items()}
    for kind, (name, _) in kinds.items():
        validated(kind, [os.path.join(folders[0], name)])
    released = released_version()
    for kind, (name, manifest) in kinds.items():
        known_fields(kind, manifest)
        if manifest["PackageVersion"] != version or version != released:
            fail(f"{name}'s PackageVersion is {manifest['PackageVersion']!r}, its folder {version!r}, "
                 f"CHANGELOG.md's newest release {released!r}")
        if manifest["PackageIdentifier"] != IDENTIFIER or manifest["ManifestVersion"] != MANIFEST_VERSION:
            fail(f"{name} is {manifest['PackageIdentifier']!r}'s manifest of version {manifest['ManifestVersion']!r}, "
                 f"not {IDENTIFIER!r}'s of {MANIFEST_VERSION!r}")
        if name != f"{IDENTIFIER}{'' if kind == 'version' else '.' + kind}.yaml" and kind != "defaultLocale":
            fail(f"the {kind} manifest is named {name}")
    identifiers = {IDENTIFIER}

    default = kinds["version"][1]["DefaultLocale"]
    locale_name, locale = kinds["defaultLocale"]
    if locale["PackageLocale"] != default:
        fail(f"the version manifest's DefaultLocale is {default}, but the defaultLocale manifest is "
             f"{locale['PackageLocale']}'s")
    if locale_name != f"{identifiers.pop()}.locale.{default}.yaml":
        fail(f"the default locale {default}'s manifest is named {locale_name}")
    if default != LOCALE:
        fail(f"the default locale is {default!r}, not the {LOCALE!r} its words are in")
    words = {"Publisher": PUBLISHER, "PackageName": NAME, "ShortDescription": DESCRIPTION, "PackageUrl": homepage}
    wrong = {field: locale[field] for field, value in words.items() if locale[field] != value}
    if wrong:
        fail(f"the winget locale manifest says {wrong}, not {({field: words[field] for field in wrong})}")

    installer = kinds["installer"][1]
    named, machines = {}, []
    for entry in installer["Installers"]:
        known_fields("installers", entry)
        if (entry.get("InstallerType") or installer.get("InstallerType")) != "zip" or \
                (entry.get("NestedInstallerType") or installer.get("NestedInstallerType")) != "portable":
            fail("an installer is not a zip with a portable nested installer")
        architecture = entry["Architecture"]
        if architecture in named:
            fail(f"winget lists {architecture} more than once")
        archive = Zip(dist, prefix, entry["InstallerUrl"])
        if entry["InstallerSha256"].lower() != archive.sha256:
            fail(f"{entry['InstallerUrl']}: InstallerSha256 is not its zip's")
        nested = entry.get("NestedInstallerFiles") or installer.get("NestedInstallerFiles") \
            or fail("an installer names no nested file")
        if len(nested) != 1:
            fail(f"winget's {architecture} installer names {len(nested)} programs, not basel.exe alone")
        for file in nested:
            known_fields("nested", file)
            if file.get("PortableCommandAlias") != "basel":
                fail("the nested installer's alias is not basel")
            path = file["RelativeFilePath"]
            if path.rsplit("\\", 1)[-1] != PROGRAM:
                fail(f"winget's {architecture} installer runs {path}, not {PROGRAM}")
            machines.append(program_agrees(archive, path.replace("\\", "/"), architecture, 0, version,
                                           f"winget's {architecture} installer"))
        named[architecture] = archive.name
    licence_agrees("winget's locale manifest", locale["License"], machines)
    return named, version


def check_scoop(dist, prefix, version, homepage):
    """The zips the Scoop manifest names, by architecture."""
    path = os.path.join(dist, "scoop", "basel.json")
    with open(path, encoding="utf-8") as manifest:
        scoop = json.load(manifest, object_pairs_hook=fail_on_duplicates)
    validated("scoop", [path])
    known_fields("scoop", scoop)
    if scoop["version"] != version:
        fail(f"Scoop's version is {scoop['version']}, winget's {version}")
    words = {"description": DESCRIPTION, "homepage": homepage, "bin": PROGRAM}
    wrong = {field: scoop[field] for field, value in words.items() if scoop[field] != value}
    if wrong:
        fail(f"the Scoop manifest says {wrong}, not {({field: words[field] for field in wrong})}")
    # the schema lets a manifest name its download in several ways; ours
    # names one zip an architecture, and the program in it
    if not isinstance(scoop.get("architecture"), dict) or not scoop.get("bin"):
        fail("the Scoop manifest names no zip by architecture, or no program")
    named, machines = {}, []
    for architecture, entry in scoop["architecture"].items():
        known_fields("scoop architecture", entry)
        if not all(entry.get(field) for field in ("url", "hash", "extract_dir")):
            fail(f"Scoop's {architecture} has no url, hash or extract_dir")
        archive = Zip(dist, prefix, entry["url"])
        if entry["hash"].lower() != archive.sha256:
            fail(f"Scoop's {architecture} hash is not its zip's")
        machines.append(program_agrees(archive, f"{entry['extract_dir']}/{scoop['bin']}", architecture, 1, version,
                                       f"Scoop's {architecture}"))
        named[architecture] = archive.name
    licence_agrees("the Scoop manifest", scoop["license"], machines)
    return named


def made(dist):
    """The manifests' folders in DIST and every file in them, by path."""
    found = []
    for folder in ("winget", "scoop"):
        top = os.path.join(dist, folder)
        if os.path.lexists(top):
            found.append(top)
        for parent, _, files in os.walk(top):
            found += [os.path.join(parent, name) for name in files]
    return sorted(found)


def check_release(dist, url, homepage):
    """The manifests of the release in DIST, made with URL and HOMEPAGE."""
    refused = allowed(url, homepage)
    if refused:
        if made(dist):
            fail(f"the release has manifests, but {refused}, and users' tools refuse those made without: "
                 f"{made(dist)[:3]}")
        return f"no manifests, as {refused}"
    prefix = url.rstrip("/")
    winget, version = check_winget(dist, prefix, homepage)
    scoop = check_scoop(dist, prefix, version, homepage)
    zips = sorted(os.path.basename(z) for z in glob.glob(os.path.join(dist, "basel-*-windows-*.zip")))
    for manifest, named in (("winget", winget), ("Scoop", scoop)):
        if sorted(named.values()) != zips:
            fail(f"{manifest} names {sorted(named.values())}, the release has {zips}")
    return (f"winget ({', '.join(sorted(winget))}) and Scoop ({', '.join(sorted(scoop))}) pass their schemas and "
            f"name each of the {len(zips)} zips at {prefix}/ once, by its program's machine, with its hash, path "
            f"and version {version}")


def check_made(facts_file, url, homepage):
    """The manifests windows_manifests.py makes of the build's zip: with
    URL, and with the folder's file:// address, which winget refuses."""
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    if not shutil.which("cpack"):
        missing("cpack")
    maker = os.path.join(HERE, "..", "windows_manifests.py")
    with tempfile.TemporaryDirectory() as work:
        zips = [p for p in make_packages(facts["build"], facts["config"], os.path.join(work, "cpack"))
                if p.endswith(".zip")]
        if len(zips) != 1:
            fail(f"cpack made not one zip: {zips}")
        said = []
        for case, address in (("as set", url), ("file://", f"file://{work}/dist")):
            dist = os.path.join(work, "dist")
            shutil.rmtree(dist, ignore_errors=True)
            os.makedirs(dist)
            # and its SBOM, which states the licence of what it holds
            for made_file in (zips[0], f"{zips[0]}.cdx.json"):
                shutil.copy(made_file, dist)
            done = subprocess.run([sys.executable, maker, facts_file, dist, address], capture_output=True, text=True)
            refused = allowed(address, homepage)
            if refused and (done.returncode != 1 or not done.stderr.startswith("basel: ")):
                fail(f"{case}: windows_manifests.py exited {done.returncode}, but {refused}: {done.stderr}")
            if not refused and done.returncode != 0:
                fail(f"{case}: windows_manifests.py failed: {done.stderr}")
            said.append(f"{case}: {check_release(dist, address, homepage)}")
    return "; ".join(said)


def main():
    if sys.argv[1] == "--make":
        print(f"ok: {check_made(*sys.argv[2:4], os.environ.get('BASEL_HOMEPAGE', ''))}")
    else:
        print(f"ok: {check_release(*sys.argv[1:4])}")


if __name__ == "__main__":
    main()
