#!/usr/bin/env python3
"""Writes DIR/PACKAGE.cdx.json, the CycloneDX 1.6 SBOM of a package, and its .sha256.

It names the package, its SHA-256 and its licence (that of all it holds,
as embedded.json gives it), the program in it and the program's
SHA-256, each library the program embeds (from the build's embedded.json),
and the toolchain. Each library's purl is that of the Debian package it is
linked from, as syft writes them and grype reads them: the binary
package, its architecture, the release (distro=debian-<VERSION_ID> of
os-release) and, in upstream, the source package, by which Debian's
security tracker and OSV key their advisories. The program's purl is pkg:generic: it is no package
of Debian's, nor of any registry's. The program depends on each library; what each library
calls in turn is not known, so the SBOM states no dependencies of theirs.
Nothing in it depends on when or where it is made: its time is
SOURCE_DATE_EPOCH's, and its serial number is derived from the rest of its
content.

    sbom.py FACTS PACKAGE DIR

FACTS is the build's package-facts-<config>.json: the version, the
program's path in the package (under its top folder), the licence, and
where the build put what the program embeds.
"""

import hashlib
import json
import os
import sys
import time
import uuid
from urllib.parse import quote

from host import os_release
from package_files import members, program as program_in


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def distro(sysroot):
    """The purl's distro of the Debian release the libraries come from, as
    syft names it (ID-VERSION_ID of os-release): that of the root of the
    target's unpacked packages where it has one, else the machine's."""
    for root in ([sysroot] if sysroot else []) + ["/"]:
        fields = os_release(root, required=False)
        if fields is None:
            continue
        if fields.get("ID") != "debian" or not fields.get("VERSION_ID"):
            sys.exit(f"basel: the SBOM: the libraries come from {fields.get('ID')} "
                     f"{fields.get('VERSION_ID')}, not a Debian release (the os-release of {root})")
        return f"debian-{fields['VERSION_ID']}"
    sys.exit("basel: the SBOM: no os-release says which Debian release the libraries come from")


def purl(component, release):
    # a package of another origin than Debian's (the Arm64 toolchain's own)
    # is named by the Debian source package it was built from, or, where its
    # source is of that origin too (ours), as a package of its own
    if component.get("origin") and component["source"] == component["origin"]:
        return f"pkg:generic/{quote(component['package'], safe='')}@{quote(component['version'], safe='')}"
    if component.get("origin"):
        return (f"pkg:deb/debian/{quote(component['source'], safe='')}@{quote(component['source_version'], safe='')}"
                f"?arch=source&distro={quote(release, safe='')}")
    # the source's version where it is not the binary package's, as syft
    # writes it (a cross toolchain's packages are built from another version)
    upstream = component["source"] + ("" if component["source_version"] == component["version"]
                                      else f"@{component['source_version']}")
    qualifiers = {"arch": component["architecture"], "distro": release, "upstream": upstream}
    return (f"pkg:deb/debian/{quote(component['package'], safe='')}@{quote(component['version'], safe='')}?"
            + "&".join(f"{key}={quote(value, safe='')}" for key, value in sorted(qualifiers.items())))


def licence(spdx):
    # CycloneDX's id is SPDX's list alone: a LicenseRef- is an expression
    return [{"license": {"id": spdx}}] if " " not in spdx and not spdx.startswith("LicenseRef-") \
        else [{"expression": spdx}]


def main():
    facts_file, package, folder = sys.argv[1:4]
    with open(facts_file, encoding="utf-8") as facts:
        facts = json.load(facts)
    program, version = facts["program_in_package"], facts["version"]
    with open(os.path.join(facts["linked_libraries"], "embedded.json"), encoding="utf-8") as embedded:
        embedded = json.load(embedded)
    with open(package, "rb") as packaged:
        package_hash = sha256(packaged.read())
    program_data = program_in(members(package), program)
    if program_data is None:
        sys.exit(f"basel: the SBOM: {package} holds no single {program}")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))

    name = os.path.basename(package)
    release = distro(facts["sysroot"])
    components = [{
        "type": "application",
        "bom-ref": "basel",
        "name": "basel",
        "version": version,
        "description": "the program, statically linked",
        "hashes": [{"alg": "SHA-256", "content": sha256(program_data)}],
        "licenses": licence(facts["licence"]),
        "purl": f"pkg:generic/basel@{quote(version, safe='')}",
        "properties": [{"name": "basel:path", "value": program}]
        + ([{"name": "basel:commit", "value": embedded["commit"]}] if embedded.get("commit") else []),
    }]
    for c in embedded["components"]:
        properties = [
            {"name": "basel:debian-package", "value": f"{c['package']} {c['version']} {c['architecture']}"},
            {"name": "basel:debian-source", "value": f"{c['source']} {c['source_version']}"},
        ] + [{"name": "basel:linked-from", "value": path} for path in c["files"]]
        components.append({
            "type": "library",
            "bom-ref": c["name"],
            "name": c["name"],
            "version": c["version"],
            "description": c["description"],
            "licenses": licence(c["spdx"]),
            "purl": purl(c, release),
            "properties": properties,
        })
    tools = [{"type": "application", "name": t["package"] or os.path.basename(t["path"]),
              "version": t["version"] or "unknown", "description": f"the {t['name']}, {t['path']}"}
             for t in embedded["toolchain"]]
    library = next((c for c in embedded["components"] if c["name"] in ("glibc", "mingw-w64-crt")), None)
    if library:
        tools.append({"type": "library", "name": library["package"], "version": library["version"],
                      "description": f"the C library, {library['name']}"})

    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch)),
            "tools": {"components": tools},
            "component": {
                "type": "file",
                "bom-ref": "package",
                "name": name,
                "version": version,
                "hashes": [{"alg": "SHA-256", "content": package_hash}],
                # the package: ours and what the program embeds
                "licenses": licence(embedded["licence"]),
            },
        },
        "components": components,
        # a component left out of the graph has unknown dependencies; an
        # empty dependsOn would say it had none
        "dependencies": [{"ref": "package", "dependsOn": ["basel"]},
                         {"ref": "basel", "dependsOn": [c["name"] for c in embedded["components"]]}],
    }
    content = json.dumps(bom, indent=2, sort_keys=True)
    bom["serialNumber"] = f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, 'sha256:' + sha256(content.encode()))}"
    text = json.dumps(bom, indent=2, sort_keys=True) + "\n"

    out = os.path.join(folder, f"{name}.cdx.json")
    with open(out, "w", encoding="utf-8") as sbom:
        sbom.write(text)
    with open(f"{out}.sha256", "w", encoding="utf-8") as checksum:
        checksum.write(f"{sha256(text.encode())}  {os.path.basename(out)}\n")


if __name__ == "__main__":
    main()
