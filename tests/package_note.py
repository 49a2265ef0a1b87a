"""Reads the package note back from a Linux program and checks what it says.

    package_note.py PROGRAM SOURCE_DIR

The program must hold exactly one note of type 0xcafe1a7e from "FDO", in
a section named .note.package of type SHT_NOTE that is loaded and lies in a
PT_NOTE segment (where core dump tools look), and its JSON must name basel,
the version of SOURCE_DIR's newest release in CHANGELOG.md and the
processor of the program's own ELF header, by the table below, with nothing
else than the four keys we write.
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "tests"))
from testlib import changelog_releases  # noqa: E402  (CHANGELOG.md, as the package checks read it)

SHT_NOTE = 7
SHF_ALLOC = 2
PT_NOTE = 4
NOTE_PACKAGE = 0xCAFE1A7E
# Each Linux target's processor, as the note names it, by its ELF header's
# e_machine, class (64-bit) and byte order (little-endian).
PROCESSORS = {(62, True, True): "x86_64", (3, False, True): "i686", (183, True, True): "aarch64",
              (40, False, True): "armv7l", (243, True, True): "riscv64", (21, True, True): "ppc64le",
              (22, True, False): "s390x"}


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def notes(data, offset, size, order):
    """Each (owner, type, descriptor) in a run of notes."""
    end = offset + size
    while offset < end:
        namesz, descsz, kind = struct.unpack_from(order + "III", data, offset)
        offset += 12
        name = data[offset:offset + namesz].rstrip(b"\0").decode()
        offset += (namesz + 3) & ~3
        yield name, kind, data[offset:offset + descsz]
        offset += (descsz + 3) & ~3


def main():
    program, source_dir = sys.argv[1:3]
    releases = changelog_releases(source_dir)
    if not releases:
        fail(f"{source_dir}/CHANGELOG.md names no release")
    version = releases[0][0]
    with open(program, "rb") as file:
        data = file.read()
    if data[:4] != b"\x7fELF":
        fail(f"{program} is not an ELF file")
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    header = order + ("HHIQQQIHHHHHH" if wide else "HHIIIIIHHHHHH")
    (_, machine, _, _, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
     shstrndx) = struct.unpack_from(header, data, 16)
    processor = PROCESSORS.get((machine, wide, order == "<"))
    if processor is None:
        fail(f"{program} is of no Linux target in the table: e_machine {machine}, "
             f"{64 if wide else 32}-bit, {'little' if order == '<' else 'big'}-endian")
    section = order + ("IIQQQQIIQQ" if wide else "IIIIIIIIII")
    sections = [struct.unpack_from(section, data, shoff + i * shentsize) for i in range(shnum)]
    names = sections[shstrndx][4]

    def name_of(entry):
        start = names + entry[0]
        return data[start:data.index(b"\0", start)].decode()

    found = [entry for entry in sections if name_of(entry) == ".note.package"]
    if len(found) != 1:
        fail(f"{program} has {len(found)} sections named .note.package, not one")
    _, kind, flags, address, offset, size, _, _, align, _ = found[0]
    if kind != SHT_NOTE or not flags & SHF_ALLOC or align < 4:
        fail(f".note.package has type {kind}, flags {flags:#x}, alignment {align}: "
             "not a loaded note aligned to 4 bytes")

    segment = order + ("IIQQQQQQ" if wide else "IIIIIIII")
    in_note_segment = False
    for i in range(phnum):
        fields = struct.unpack_from(segment, data, phoff + i * phentsize)
        # the 64-bit layout puts p_flags second, the 32-bit one sixth
        p_type, p_offset, p_filesz = (fields[0], fields[2], fields[5]) if wide else fields[0:2] + (fields[4],)
        if p_type == PT_NOTE and p_offset <= offset and offset + size <= p_offset + p_filesz:
            in_note_segment = True
    if not in_note_segment:
        fail(".note.package lies in no PT_NOTE segment, where core dump tools look")

    packages = [(owner, desc) for owner, kind, desc in notes(data, offset, size, order) if kind == NOTE_PACKAGE]
    if len(packages) != 1 or packages[0][0] != "FDO":
        fail(f".note.package holds {packages}, not one package note from FDO")
    descriptor = packages[0][1]
    if not descriptor.endswith(b"\0"):
        fail(f"the note's JSON does not end with a NUL: {descriptor!r}")
    metadata = json.loads(descriptor.rstrip(b"\0"))
    wanted = {"type": "upstream", "name": "basel", "version": version, "architecture": processor}
    if metadata != wanted:
        fail(f"the note says {metadata}, expected {wanted}")
    print(f"ok: {program} says it is basel {version} for {processor}")


if __name__ == "__main__":
    main()
