#!/usr/bin/env python3
"""Rewrites a .tar.gz or .zip so that nothing in it depends on who built it.

CPack records the builder's uid and gid (and, in a zip, Unix owner fields) for
every entry. Here each entry is owned by 0/0, numerically, the zip loses its
owner fields, and its DOS times are taken as UTC from its own Unix times
rather than in the builder's time zone. Names, order, modes, times and
contents stay as they were.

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


def normalize_tar(path):
    with tarfile.open(path, "r:gz") as old:
        entries = [(member, old.extractfile(member).read() if member.isfile() else None)
                   for member in old.getmembers()]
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
        for info in old.infolist():
            entry = zipfile.ZipInfo(info.filename, utc_date_time(info.extra, info.date_time))
            entry.create_system = info.create_system
            entry.external_attr = info.external_attr
            entry.compress_type = info.compress_type
            entry.extra = b"".join(block for field, block in extra_fields(info.extra)
                                   if field not in UNIX_OWNER_FIELDS)
            new.writestr(entry, old.read(info), compresslevel=9)
    return out.getvalue()


def main(paths):
    for path in paths:
        if path.endswith(".tar.gz"):
            data = normalize_tar(path)
        elif path.endswith(".zip"):
            data = normalize_zip(path)
        else:
            sys.exit(f"normalize_archive.py: {path}: not a .tar.gz or a .zip")
        with open(path + ".tmp", "wb") as file:
            file.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main(sys.argv[1:])
