#!/usr/bin/env python3
"""Rewrites a .tar.gz, .zip or .deb so that nothing in it depends on who
built it, nor where.

CPack records the builder's uid and gid (and, in a zip, Unix owner fields) for
every entry, and takes the entries of a tarball or zip in the order the file
system lists them. Here each entry is owned by 0/0, numerically, the zip loses
its owner fields, and its DOS times are taken as UTC from its own Unix times
rather than in the builder's time zone; the entries are sorted by name, one
folder at a time, so that each folder comes before what it holds, as
`tar --sort=name` does. Names, modes, times and contents stay as they were.

In a .deb, CPack gives its ar members (debian-binary, control.tar.*,
data.tar.*) the modes of the files it wrote them from, which the builder's
umask decides; they become 100644, owned by 0/0, at SOURCE_DATE_EPOCH's time
when it is set. The members themselves are left as they are: CPack already
writes them sorted and owned by root.

    normalize_archive.py ARCHIVE...
"""

import gzip
import io
import os
import struct
import sys
import tarfile
import time
import zipfile

UNIX_OWNER_FIELDS = {0x7875, 0x7855}  # Info-ZIP's "ux" and its older "Ux"
EXTENDED_TIMESTAMP = 0x5455  # "UT"
AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60  # name 16, time 12, uid 6, gid 6, mode 8, size 10, "`\n"


def sort_key(name):
    """NAME's folders and itself, in turn: a folder sorts before all it holds,
    and before a sibling whose name it begins (a/ and a/b before a-b)."""
    return name.rstrip("/").split("/")


def normalize_tar(path):
    with tarfile.open(path, "r:gz") as old:
        entries = [(member, old.extractfile(member).read() if member.isfile() else None)
                   for member in old.getmembers()]
        entries.sort(key=lambda entry: sort_key(entry[0].name))
        tar_format = old.format
    out = io.BytesIO()
    # no file name and no time in the gzip header, as gzip -n
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tar_format) as new:
            for member, data in entries:
                member.uid = member.gid = 0
                member.uname = member.gname = ""
                for key in ("uid", "gid", "uname", "gname"):
                    member.pax_headers.pop(key, None)
                new.addfile(member, io.BytesIO(data) if data is not None else None)
    return out.getvalue()


def extra_fields(extra):
    at = 0
    while at + 4 <= len(extra):
        field, size = struct.unpack_from("<HH", extra, at)
        yield field, extra[at:at + 4 + size]
        at += 4 + size


def utc_date_time(extra, date_time):
    for field, block in extra_fields(extra):
        if field == EXTENDED_TIMESTAMP and len(block) >= 9 and block[4] & 1:
            return time.gmtime(struct.unpack_from("<I", block, 5)[0])[:6]
    return date_time


def normalize_zip(path):
    out = io.BytesIO()
    with zipfile.ZipFile(path) as old, zipfile.ZipFile(out, "w") as new:
        for info in sorted(old.infolist(), key=lambda info: sort_key(info.filename)):
            entry = zipfile.ZipInfo(info.filename, utc_date_time(info.extra, info.date_time))
            entry.create_system = info.create_system
            entry.external_attr = info.external_attr
            entry.compress_type = info.compress_type
            entry.extra = b"".join(block for field, block in extra_fields(info.extra)
                                   if field not in UNIX_OWNER_FIELDS)
            new.writestr(entry, old.read(info), compresslevel=9)
    return out.getvalue()


def normalize_deb(path):
    with open(path, "rb") as file:
        data = bytearray(file.read())
    if not data.startswith(AR_MAGIC):
        sys.exit(f"basel: {path}: not an ar archive")
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    at = len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + AR_HEADER]
        if len(header) != AR_HEADER or header[58:60] != b"`\n":
            sys.exit(f"basel: {path}: a broken ar header at byte {at}")
        if epoch:
            header[16:28] = epoch.encode().ljust(12)
        header[28:34] = b"0".ljust(6)
        header[34:40] = b"0".ljust(6)
        header[40:48] = b"100644".ljust(8)
        data[at:at + AR_HEADER] = header
        size = int(header[48:58])
        at += AR_HEADER + size + size % 2  # members start at even offsets
    return bytes(data)


def main(paths):
    for path in paths:
        if path.endswith(".tar.gz"):
            data = normalize_tar(path)
        elif path.endswith(".zip"):
            data = normalize_zip(path)
        elif path.endswith(".deb"):
            data = normalize_deb(path)
        else:
            sys.exit(f"basel: {path}: not a .tar.gz, .zip or .deb")
        with open(path + ".tmp", "wb") as file:
            file.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv[1:])
