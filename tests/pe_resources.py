"""Reads the version resource and the application manifest back from a
Windows program and checks what they say.

    pe_resources.py EXE VERSION

Exit 77 means pefile is missing; with BASEL_REQUIRE_TOOLS=1 that fails.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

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
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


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


def main():
    exe, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(exe)

    strings = version_strings(pe)
    if not strings:
        fail("no version resource")
    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "ProductName": "basel",
        "OriginalFilename": "basel.exe",
    }
    for key, value in expected.items():
        if strings.get(key) != value:
            fail(f"{key} is {strings.get(key)!r}, expected {value!r}")
    if not strings.get("FileDescription"):
        fail("no FileDescription")
    if "the basel authors" not in strings.get("LegalCopyright", ""):
        fail(f"LegalCopyright is {strings.get('LegalCopyright')!r}")
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF, fixed.FileVersionLS >> 16]
    if ".".join(map(str, numbers)) != version:
        fail(f"the fixed file version is {numbers}, expected {version}")

    text = manifest(pe)
    if text is None:
        fail("no application manifest (RT_MANIFEST, ID 1)")
    root = ElementTree.fromstring(text)
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        fail(f"the requested execution level is {levels}, expected ['asInvoker']")
    machine = {0x14C: "x86", 0x8664: "amd64"}.get(pe.FILE_HEADER.Machine)
    architectures = [e.get("processorArchitecture") for e in root.iter() if e.tag.endswith("}assemblyIdentity")]
    if architectures != [machine]:
        fail(f"the manifest is for {architectures}, the image for {machine}")
    systems = {e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")}
    if WINDOWS_10_AND_11 not in systems:
        fail(f"the manifest does not declare Windows 10 and 11: {sorted(systems)}")

    print(f"ok: version {version}, {len(systems)} supported Windows versions, asInvoker")


if __name__ == "__main__":
    main()
