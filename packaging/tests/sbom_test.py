#!/usr/bin/env python3
"""Checks the CycloneDX SBOM beside each package, made afresh with cpack.

    sbom_test.py FACTS SOURCE COMPILER LINKER

FACTS is the build's package-facts-<config>.json, which says where the
build, its link map and its root of the target's unpacked libraries are;
SOURCE the source tree; COMPILER and LINKER the programs the build links
with. Each SBOM must be valid CycloneDX (the CycloneDX project's
validator), and hold:

- the package and its program, each with the hash (and any size) of its
  bytes, at the source's version, under the licence of its LICENSE, named
  as the package's own metadata names them, with the commit of the source;
  the package, in the SBOM and in the RPM's License, is under ours and each
  embedded library's licence;
- the program's purl, pkg:generic/basel at the source's version;
- exactly one component for each library the link map shows linked, with
  the version, architecture and source that dpkg-query gives for the
  package of its files, a purl of that package that packageurl-js reads
  with the distro of the machine's Debian release and the source in
  upstream (as syft writes it),
  the licence testlib.py gives it (its table's, with those of the members
  the map shows linked, gdtoa's), which that package's copyright file must
  name too, and the cross toolchain's origin where dpkg-query says it comes from one;
- the dependencies package -> basel -> each library, and no other;
- the compiler, linker and C library, as dpkg-query names their packages;
- a serial number of its own, which no other package's SBOM shares.
"""

import hashlib
import json
import os
import re
import shutil
import sys
import tempfile

from testlib import (CROSS_ORIGIN, Dpkg, elf_architecture, fail, host, linked_libraries, licence_named,
                     make_packages, members, missing, program_of, run, source_commit)

HERE = os.path.dirname(os.path.abspath(__file__))
# Our licence, by the first line of LICENSE: its SPDX name, and its name in
# Debian's copyright format.
OUR_LICENCES = {"MIT License": ("MIT", "Expat")}
# The hashes CycloneDX names, as Python's hashlib knows them.
# The purl's distro of each Debian release the builds link the libraries
# of, as syft writes it (ID-VERSION_ID of os-release), by the codename of
# the machine's release.
DISTROS = {"bookworm": "debian-12", "trixie": "debian-13"}
HASHES = {"MD5": "md5", "SHA-1": "sha1", "SHA-256": "sha256", "SHA-384": "sha384", "SHA-512": "sha512",
          "SHA3-256": "sha3_256", "SHA3-384": "sha3_384", "SHA3-512": "sha3_512"}


def source_facts(source):
    """(version, SPDX licence, Debian licence, commit or None) of the source tree."""
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as f:
        project = re.search(r"^project\(\s*basel\s+VERSION\s+(\S+)", f.read(), re.MULTILINE)
    if not project:
        fail(f"{source}/CMakeLists.txt gives no project version")
    with open(os.path.join(source, "LICENSE"), encoding="utf-8") as f:
        first = f.readline().strip()
    if first not in OUR_LICENCES:
        fail(f"{source}/LICENSE is no licence the check knows ({first!r})")
    if not shutil.which("git") and os.path.exists(os.path.join(source, ".git")):
        missing("git")
    commit = source_commit(source)[0]
    return (project.group(1),) + OUR_LICENCES[first] + (commit,)


def metadata_of(package):
    """(version, licence or None) of a package, as its own metadata gives them."""
    if package.endswith(".deb"):
        version = run(["dpkg-deb", "-f", package, "Version"]).stdout.strip()
        return re.sub(r"^[0-9]+:|-[^-]*$", "", version), None
    if package.endswith(".rpm"):
        version, _, licence = run(["rpm", "-qp", "--qf", "%{VERSION}\t%{LICENSE}", package]).stdout.partition("\t")
        return version, licence
    return None, None


def tool(path, what):
    owner = Dpkg(None).owner(os.path.realpath(path))
    if not owner:
        fail(f"no Debian package holds {os.path.realpath(path)}, the {what}")
    return ("application", owner["package"], owner["version"])


def licences(component):
    """A component's licence as one SPDX expression."""
    found = component.get("licenses", [])
    if len(found) != 1:
        return None
    return found[0].get("expression") or found[0].get("license", {}).get("id")


def properties(component, name):
    return [p["value"] for p in component.get("properties", []) if p["name"] == name]


def check_hashes(bom, name, data_of):
    """Every hash and size the SBOM states is that of the bytes it names."""
    def walk(node, where):
        if isinstance(node, list):
            for item in node:
                walk(item, where)
            return
        if not isinstance(node, dict):
            return
        ref = node.get("bom-ref", where)
        sizes = [p for p in node.get("properties", []) if re.search(r"size|bytes|length", p.get("name", ""), re.I)]
        if node.get("hashes") or sizes:
            data = data_of.get(ref)
            if data is None:
                fail(f"the SBOM of {name} gives {ref} a hash or size, which the check cannot hold to any bytes")
            for entry in node.get("hashes", []):
                algorithm = HASHES.get(entry["alg"])
                if not algorithm:
                    fail(f"the SBOM of {name} gives {ref} a {entry['alg']} hash, which the check cannot compute")
                if hashlib.new(algorithm, data).hexdigest() != entry["content"].lower():
                    fail(f"the SBOM of {name} gives {ref} a {entry['alg']} that is not its bytes'")
            for size in sizes:
                if size["value"] != str(len(data)):
                    fail(f"the SBOM of {name} gives {ref} {size['name']} {size['value']}, not {len(data)}")
        for key, value in node.items():
            walk(value, ref)

    walk(bom, None)
    for ref in data_of:
        item = bom["metadata"]["component"] if ref == "package" else next(
            (c for c in bom["components"] if c.get("bom-ref") == ref), {})
        if not any(h["alg"] == "SHA-256" for h in item.get("hashes", [])):
            fail(f"the SBOM of {name} gives {ref} no SHA-256")


def parsed_purls(bom, name):
    """{purl: its components, as packageurl-js reads it} of every purl in BOM."""
    purls = sorted({c["purl"] for c in bom["components"] if "purl" in c})
    done = run(["node", os.path.join(HERE, "sbom", "purl.mjs")] + purls)
    if done.returncode == 77:
        missing("packageurl-js (npm ci --prefix packaging/tests/sbom)")
    if done.returncode != 0:
        fail(f"the SBOM of {name}: {done.stderr.strip()}")
    return dict(zip(purls, json.loads(done.stdout)))


def check_library(bom_name, ref, component, want, architecture, purls):
    say = f"the SBOM of {bom_name}: {ref}"
    if component.get("type") != "library" or component.get("name") != ref:
        fail(f"{say} is not the library {ref}")
    if component.get("version") != want["version"]:
        fail(f"{say} has version {component.get('version')}, but dpkg-query gives {want['package']} "
             f"{want['version']}")
    # the binary package, and its source in upstream, with the source's
    # version where it is another
    if host.suite() not in DISTROS:
        fail(f"the check knows no purl distro for Debian's {host.suite()}")
    distro = DISTROS[host.suite()]
    upstream = want["source"] + ("" if want["source_version"] == want["version"] else f"@{want['source_version']}")
    expected = {"type": "deb", "namespace": "debian", "name": want["package"], "version": want["version"],
                "qualifiers": {"arch": want["architecture"], "distro": distro, "upstream": upstream},
                "subpath": None}
    if want["origin"] == want["source"]:
        # ours, source and all
        expected = {"type": "generic", "namespace": None, "name": want["package"], "version": want["version"],
                    "qualifiers": {}, "subpath": None}
    elif want["origin"]:
        # no package of Debian's: the Debian source package it was built from
        expected = {"type": "deb", "namespace": "debian", "name": want["source"], "version": want["source_version"],
                    "qualifiers": {"arch": "source", "distro": distro}, "subpath": None}
    got = purls.get(component.get("purl"))
    if got != expected:
        fail(f"{say} has purl {component.get('purl')}, read as {got}, but dpkg-query gives {expected}")
    package = f"{want['package']} {want['version']} {want['architecture']}"
    source = f"{want['source']} {want['source_version']}"
    if properties(component, "basel:debian-package") != [package] or \
            properties(component, "basel:debian-source") != [source]:
        fail(f"{say} names another package or source than {package} ({source})")
    linked_from = set(properties(component, "basel:linked-from"))
    if not want["files"] <= linked_from:
        fail(f"{say} is not linked from {sorted(want['files'] - linked_from)}, which the map shows linked")
    if licences(component) != want["spdx"]:
        fail(f"{say} is under {licences(component)}, not {want['spdx']}, which what the map shows linked is under")
    unnamed = licence_named(want["copyright"], want["spdx"])
    if unnamed:
        fail(f"{say}: {want['package']}'s copyright file does not name {unnamed}")
    origin = CROSS_ORIGIN.format(architecture)
    description = component.get("description", "")
    if want["cross"] != (origin in description) or (not want["cross"] and "cross" in description):
        fail(f"{say} is described as {description!r}, but its source {want['source']} is "
             + (f"Debian's cross toolchain for {architecture}" if want["cross"] else "no cross toolchain"))


def check_sbom(package, bom, facts, source, expected, toolchain):
    name = os.path.basename(package)
    version, spdx, dep5, commit = source
    libraries, c_library = expected
    files = members(package)
    program = program_of(files)
    with open(package, "rb") as p:
        check_hashes(bom, name, {"package": p.read(), "basel": program})

    package_version, package_licence = metadata_of(package)
    top = bom["metadata"]["component"]
    if (top.get("type"), top.get("name"), top.get("version")) != ("file", name, version):
        fail(f"the SBOM of {name} names the package {top.get('name')} {top.get('version')}, not {name} {version}")
    # the package is under ours and each embedded library's licence, as the
    # table gives them: wherever it states a licence, the SBOM and the RPM
    whole = [spdx] + [library["spdx"] for library in libraries.values()]
    whole = {term for expression in whole for term in expression.split(" AND ")}
    for where, stated in (("the SBOM", licences(top)), ("its own metadata", package_licence)):
        if stated is not None and (set(stated.split(" AND ")) != whole
                                   or len(stated.split(" AND ")) != len(set(stated.split(" AND ")))):
            fail(f"{where} gives {name} the licence {stated!r}, but it holds what is under "
                 f"{' AND '.join(sorted(whole))}")
    if package_version not in (None, version):
        fail(f"{name}'s own metadata gives version {package_version}, but the source is {version}")
    if package.endswith(".deb"):
        copyright_text = files["usr/share/doc/basel/copyright"].decode()
        ours = re.search(r"^Files: \*\n(?:\S.*\n|\s.*\n)*?License: (.*)$", copyright_text, re.MULTILINE)
        if not ours or ours.group(1) != dep5:
            fail(f"{name}'s copyright file does not give its own files the licence {dep5}")

    components = {c.get("bom-ref"): c for c in bom["components"]}
    if len(components) != len(bom["components"]):
        fail(f"the SBOM of {name} lists a component twice")
    basel = components.pop("basel", None)
    if not basel:
        fail(f"the SBOM of {name} lists no component basel")
    if (basel.get("type"), basel.get("name"), basel.get("version"), licences(basel)) != \
            ("application", "basel", version, spdx):
        fail(f"the SBOM of {name} names the program {basel.get('name')} {basel.get('version')} under "
             f"{licences(basel)}, not basel {version} under {spdx}")
    purls = parsed_purls(bom, name)
    want_purl = {"type": "generic", "namespace": None, "name": "basel", "version": version, "qualifiers": {},
                 "subpath": None}
    if purls.get(basel.get("purl")) != want_purl:
        fail(f"the SBOM of {name} gives the program the purl {basel.get('purl')}, read as "
             f"{purls.get(basel.get('purl'))}, not {want_purl}")
    if properties(basel, "basel:path") != [facts["program_in_package"]]:
        fail(f"the SBOM of {name} puts the program at {properties(basel, 'basel:path')}")
    if properties(basel, "basel:commit") != ([commit] if commit else []):
        fail(f"the SBOM of {name} names commit {properties(basel, 'basel:commit')}, but the source is at {commit}")

    if set(components) != set(libraries):
        fail(f"the SBOM of {name} lists {sorted(components)}, but the link map shows {sorted(libraries)} linked")
    architecture = elf_architecture(program) if facts["system"] == "Linux" else None
    for ref, want in libraries.items():
        check_library(name, ref, components[ref], want, architecture, purls)

    graph = {}
    for dependency in bom.get("dependencies", []):
        if dependency["ref"] in graph:
            fail(f"the SBOM of {name} gives {dependency['ref']} two lists of dependencies")
        graph[dependency["ref"]] = dependency.get("dependsOn", [])
    want_graph = {"package": ["basel"], "basel": list(libraries)}
    if {ref: sorted(refs) for ref, refs in graph.items()} != {ref: sorted(refs) for ref, refs in want_graph.items()} \
            or any(len(set(refs)) != len(refs) for refs in graph.values()):
        fail(f"the SBOM of {name} has the dependencies {graph}, not {want_graph}")

    tools = sorted((t.get("type"), t.get("name"), t.get("version")) for t in bom["metadata"]["tools"]["components"])
    want_tools = sorted(toolchain + [("library", c_library["package"], c_library["version"])])
    if tools != want_tools:
        fail(f"the SBOM of {name} names the tools {tools}, but dpkg-query gives {want_tools}")
    print(f"ok: {name}.cdx.json, {len(libraries)} embedded libraries")


def main():
    facts_file, source, compiler, linker = sys.argv[1:5]
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    tools = ["cpack", "dpkg-query", "dpkg-deb", "node"] + (["rpm", "rpm2cpio", "cpio"] if facts["system"] == "Linux"
                                                            else [])
    for needed in tools:
        if not shutil.which(needed):
            missing(needed)
    with open(os.path.join(facts["linked_libraries"], "basel.map"), encoding="utf-8", errors="replace") as m:
        # lld's map of an ELF program, or of a Windows one
        lld_map = m.readline().split()[:3] in (["VMA", "LMA", "Size"], ["Address", "Size", "Align"])
    if lld_map != ("lld" in os.path.basename(os.path.realpath(linker))):
        fail(f"the link map is {'' if lld_map else 'not '}lld's, but the linker is {linker}")
    toolchain = [tool(compiler, "compiler"), tool(linker, "linker")]
    expected = linked_libraries(facts)
    ours = source_facts(source)

    with tempfile.TemporaryDirectory() as work:
        packages = make_packages(facts["build"], facts["config"], work)
        sboms = []
        for package in packages:
            sbom = f"{package}.cdx.json"
            if not os.path.isfile(sbom):
                fail(f"{os.path.basename(package)} has no SBOM beside it")
            with open(f"{sbom}.sha256", encoding="utf-8") as checksum, open(sbom, "rb") as raw:
                if checksum.read().split() != [hashlib.sha256(raw.read()).hexdigest(), os.path.basename(sbom)]:
                    fail(f"{sbom}.sha256 does not match it")
            sboms.append(sbom)
        validated = run(["node", os.path.join(HERE, "sbom", "validate.mjs")] + sboms)
        if validated.returncode == 77:
            missing("the CycloneDX validator (npm ci --prefix packaging/tests/sbom)")
        if validated.returncode != 0:
            fail(validated.stderr)
        serials = {}
        for package, sbom in zip(packages, sboms):
            with open(sbom, encoding="utf-8") as f:
                bom = json.load(f)
            check_sbom(package, bom, facts, ours, expected, toolchain)
            serials.setdefault(bom.get("serialNumber"), []).append(os.path.basename(sbom))
        shared = [names for names in serials.values() if len(names) > 1]
        if shared:
            fail(f"SBOMs share a serial number: {shared}")


if __name__ == "__main__":
    main()
