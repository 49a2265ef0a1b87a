#!/usr/bin/env python3
"""Writes DIR/PACKAGE.cdx.json, the CycloneDX 1.6 SBOM of a package, and its .sha256.

It names the package and its SHA-256, the program in it and the program's
SHA-256, each library the program embeds (from the build's embedded.json),
which of them links which, and the toolchain. Nothing in it depends on when
or where it is made: its time is SOURCE_DATE_EPOCH's, and its serial number
is derived from the rest of its content.

    sbom.py PACKAGE EMBEDDED_JSON PROGRAM VERSION DIR

PROGRAM is the program's path in the package, under its top folder.
"""

import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import time
import uuid
import zipfile
from urllib.parse import quote


def ar_members(data):
    """(name, bytes) of each member of an ar archive, as a .deb is."""
    if not data.startswith(b"!<arch>\n"):
        sys.exit(f"basel: the SBOM: {sys.argv[1]} is no ar archive")
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        yield name, data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)


def cpio_members(data):
    """(name, bytes) of each member of a cpio archive in the newc form, as rpm2cpio writes."""
    at = 0
    while data[at:at + 6] in (b"070701", b"070702"):
        fields = [int(data[at + 6 + 8 * i:at + 14 + 8 * i], 16) for i in range(13)]
        size, name_size = fields[6], fields[11]
        name_at = at + 110
        name = data[name_at:name_at + name_size - 1].decode()
        body_at = (name_at + name_size + 3) & ~3
        if name == "TRAILER!!!":
            return
        yield name, data[body_at:body_at + size]
        at = (body_at + size + 3) & ~3


def program_bytes(package, program):
    """The bytes of the member whose path ends in PROGRAM, in a .deb, .rpm, .tar.gz or .zip."""
    def wanted(name):
        return name == program or name.endswith("/" + program)

    if package.endswith(".rpm"):
        payload = subprocess.run(["rpm2cpio", package], capture_output=True, check=True).stdout
        found = [body for name, body in cpio_members(payload) if wanted(name.lstrip("./"))]
        return found[0] if len(found) == 1 else None
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            found = [name for name in archive.namelist() if wanted(name)]
            return archive.read(found[0]) if len(found) == 1 else None
    if package.endswith(".deb"):
        with open(package, "rb") as deb:
            members = dict(ar_members(deb.read()))
        data = next((body for name, body in members.items() if name.startswith("data.tar")), None)
        tar = tarfile.open(fileobj=io.BytesIO(data), mode="r:*")
    else:
        tar = tarfile.open(package, mode="r:*")
    with tar:
        found = [member for member in tar.getmembers() if member.isfile() and wanted(member.name.lstrip("./"))]
        return tar.extractfile(found[0]).read() if len(found) == 1 else None


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def purl(component):
    return (f"pkg:deb/debian/{quote(component['package'])}@{quote(component['version'])}"
            f"?arch={component['architecture']}")


def licence(spdx):
    return [{"license": {"id": spdx}}] if " " not in spdx else [{"expression": spdx}]


def main():
    package, embedded_json, program, version, folder = sys.argv[1:6]
    with open(embedded_json, encoding="utf-8") as facts:
        embedded = json.load(facts)
    with open(package, "rb") as packaged:
        package_hash = sha256(packaged.read())
    program_data = program_bytes(package, program)
    if program_data is None:
        sys.exit(f"basel: the SBOM: {package} holds no single {program}")
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))

    name = os.path.basename(package)
    components = [{
        "type": "application",
        "bom-ref": "basel",
        "name": "basel",
        "version": version,
        "description": "the program, statically linked",
        "hashes": [{"alg": "SHA-256", "content": sha256(program_data)}],
        "licenses": licence("MIT"),
        "properties": [{"name": "basel:path", "value": program}]
        + ([{"name": "basel:commit", "value": embedded["commit"]}] if embedded.get("commit") else []),
    }]
    for c in embedded["components"]:
        properties = [
            {"name": "basel:debian-package", "value": f"{c['package']} {c['version']} {c['architecture']}"},
            {"name": "basel:debian-source", "value": f"{c['source']} {c['source_version']}"},
            {"name": "basel:bytes-in-program", "value": str(c["bytes"])},
        ] + [{"name": "basel:linked-from", "value": path} for path in c["files"]]
        components.append({
            "type": "library",
            "bom-ref": c["name"],
            "name": c["name"],
            "version": c["version"],
            "description": c["description"],
            "licenses": licence(c["spdx"]),
            "purl": purl(c),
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
            },
        },
        "components": components,
        "dependencies": [{"ref": "package", "dependsOn": ["basel"]},
                         {"ref": "basel", "dependsOn": embedded["links"]}]
                        + [{"ref": c["name"], "dependsOn": c["links"]} for c in embedded["components"]],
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
