"""Reads the version resource and the application manifest back from a
Windows program and checks what they say.

    pe_resources.py EXE SOURCE_DIR MACHINE

MACHINE is the target, as the packages name it (x86, x64, arm64): the
image's machine must be its own, and the manifest must name it. The
version is that of SOURCE_DIR's newest release in CHANGELOG.md; the
description, the vendor and the copyright are written below.

Every field of the fixed version info, the one string table and its
Translation entry, every string, and the manifest with its namespaces, as
they must be.

Exit 77 means pefile is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "tests"))
from testlib import changelog_releases  # noqa: E402  (CHANGELOG.md, as the package checks read it)

try:
    import pefile
except ImportError:
    if os.environ.get("BASEL_REQUIRE_TOOLS") == "1":
        print("FAIL: the Python module pefile is not installed (and BASEL_REQUIRE_TOOLS=1)")
        sys.exit(1)
    print("SKIP: the Python module pefile is not installed")
    sys.exit(77)

RT_MANIFEST = 24
# The manifest Windows reads when it starts a program.
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
# Every Windows the manifest declares, oldest first.
SUPPORTED_OS = [
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  # Vista
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # 10 and 11
]
# What the program is and who makes it, as its resource must say.
DESCRIPTION = "Partial sum of the reciprocal squares, by recursion"
VENDOR = "the basel authors"
# U.S. English, and the Unicode code page, in the string table's key and in
# the Translation entry alike.
LANGUAGE, CODE_PAGE = 0x0409, 1200
VS_FFI_FILEFLAGSMASK, VOS_NT_WINDOWS32, VFT_APP = 0x3F, 0x00040004, 1
# Each target's machine in the PE header, and the manifest's name for it.
MACHINES = {"x86": (0x14C, "x86"), "x64": (0x8664, "amd64"), "arm64": (0xAA64, "arm64")}


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def version_info(pe):
    """The string tables by their key, and the Translation entries."""
    tables, translations = {}, []
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                tables[table.LangID.decode().upper()] = {k.decode(): v.decode() for k, v in table.entries.items()}
            for var in getattr(entry, "Var", []):
                for key, value in var.entry.items():
                    if key == b"Translation" or key == "Translation":
                        translations.append(value)
    return tables, translations


def manifest(pe):
    resources = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for kind in resources.entries if resources else []:
        if kind.id != RT_MANIFEST:
            continue
        for name in kind.directory.entries:
            if name.id == CREATEPROCESS_MANIFEST_RESOURCE_ID:
                data = name.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def expect(what, found, wanted):
    if found != wanted:
        fail(f"{what} is {found!r}, expected {wanted!r}")


def check_version(pe, version):
    major, minor, patch = (int(part) for part in version.split("."))
    fixed = pe.VS_FIXEDFILEINFO[0]
    for field, wanted in (("Signature", 0xFEEF04BD), ("StrucVersion", 0x10000),
                          ("FileVersionMS", major << 16 | minor), ("FileVersionLS", patch << 16),
                          ("ProductVersionMS", major << 16 | minor), ("ProductVersionLS", patch << 16),
                          ("FileFlagsMask", VS_FFI_FILEFLAGSMASK), ("FileFlags", 0), ("FileOS", VOS_NT_WINDOWS32),
                          ("FileType", VFT_APP), ("FileSubtype", 0), ("FileDateMS", 0), ("FileDateLS", 0)):
        expect(f"the fixed version info's {field}", hex(getattr(fixed, field)), hex(wanted))

    tables, translations = version_info(pe)
    key = f"{LANGUAGE:04X}{CODE_PAGE:04X}"
    expect("the string tables", sorted(tables), [key])
    expect("the Translation entries", [t.lower() for t in translations], [f"0x{LANGUAGE:04x} 0x{CODE_PAGE:04x}"])
    expect("the version strings", tables[key], {
        "CompanyName": VENDOR,
        "FileDescription": DESCRIPTION,
        "FileVersion": version,
        "InternalName": "basel",
        "LegalCopyright": f"Copyright (c) 2026 {VENDOR}. MIT licence.",
        "OriginalFilename": "basel.exe",
        "ProductName": "basel",
        "ProductVersion": version,
    })


def check_manifest(pe, version, architecture):
    text = manifest(pe)
    if text is None:
        fail("no application manifest (RT_MANIFEST, ID 1)")
    root = ElementTree.fromstring(text)
    expect("the manifest's root", (root.tag, root.get("manifestVersion")), (f"{{{ASM_V1}}}assembly", "1.0"))
    identities = [dict(e.attrib) for e in root.findall(f"{{{ASM_V1}}}assemblyIdentity")]
    expect("the assembly identity", identities, [{"type": "win32", "name": "basel", "version": f"{version}.0",
                                                   "processorArchitecture": architecture}])
    levels = [dict(e.attrib) for e in root.findall(
        f"{{{ASM_V3}}}trustInfo/{{{ASM_V3}}}security/{{{ASM_V3}}}requestedPrivileges/{{{ASM_V3}}}requestedExecutionLevel")]
    expect("the requested execution level", levels, [{"level": "asInvoker", "uiAccess": "false"}])
    systems = [e.get("Id") for e in root.findall(
        f"{{{COMPATIBILITY}}}compatibility/{{{COMPATIBILITY}}}application/{{{COMPATIBILITY}}}supportedOS")]
    expect("the supported Windows versions", systems, SUPPORTED_OS)


def main():
    exe, source_dir, target = sys.argv[1:4]
    releases = changelog_releases(source_dir)
    if not releases:
        fail(f"{source_dir}/CHANGELOG.md names no release")
    version = releases[0][0]
    if target not in MACHINES:
        fail(f"no expectation for the target {target!r}")
    machine, architecture = MACHINES[target]
    pe = pefile.PE(exe)
    expect("the image's machine", hex(pe.FILE_HEADER.Machine), hex(machine))
    check_version(pe, version)
    check_manifest(pe, version, architecture)
    print(f"ok: version {version}, {len(SUPPORTED_OS)} supported Windows versions, asInvoker")


if __name__ == "__main__":
    main()
