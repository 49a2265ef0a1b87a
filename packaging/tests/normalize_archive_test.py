#!/usr/bin/env python3
"""normalize_archive.py on small archives made here: a tarball and a zip whose
entries come in the order a shuffling file system might give, and a .deb
whose ar members carry a group-writable umask's modes and a builder's ids.

    normalize_archive_test.py NORMALIZE_ARCHIVE WORK
"""

import io
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile

from testlib import fail

# Entries as they are written (folders end in "/"), and the order wanted
# back: by name, one folder at a time, each folder before what it holds, so
# that a/ and all in it come before a-b.txt, and "B" before "a" as bytes sort.
WRITTEN = ["pkg/a-b.txt", "pkg/b/c.txt", "pkg/a/z.txt", "pkg/B.txt", "pkg/b/", "pkg/", "pkg/a/"]
SORTED = ["pkg/", "pkg/B.txt", "pkg/a/", "pkg/a/z.txt", "pkg/a-b.txt", "pkg/b/", "pkg/b/c.txt"]

# The .deb's ar members as CPack wrote them under umask 0002 by uid 1000, of
# an odd size (3) too, after which ar pads to an even offset; and each
# header's time, uid, gid and mode wanted back, with SOURCE_DATE_EPOCH set.
EPOCH = "1700000000"
AR_MEMBERS = [(b"debian-binary", b"2.0\n"), (b"control.tar.gz", b"abc"), (b"data.tar.gz", b"defgh")]
AR_WANTED = (EPOCH, "0", "0", "100644")


def content(name):
    return f"the file {name}\n".encode()


def make_tar(path):
    with tarfile.open(path, "w:gz") as archive:
        for name in WRITTEN:
            entry = tarfile.TarInfo(name.rstrip("/"))
            entry.mtime = 1600000000
            data = None
            if name.endswith("/"):
                entry.type, entry.mode = tarfile.DIRTYPE, 0o755
            else:
                data = content(name)
                entry.size, entry.mode = len(data), 0o644
            archive.addfile(entry, io.BytesIO(data) if data is not None else None)


def read_tar(path):
    with tarfile.open(path, "r:gz") as archive:
        return [(member.name + ("/" if member.isdir() else ""),
                 archive.extractfile(member).read() if member.isfile() else None) for member in archive.getmembers()]


def make_zip(path):
    with zipfile.ZipFile(path, "w") as archive:
        for name in WRITTEN:
            entry = zipfile.ZipInfo(name, (2020, 9, 13, 12, 26, 40))
            entry.external_attr = (0o40755 if name.endswith("/") else 0o100644) << 16
            archive.writestr(entry, b"" if name.endswith("/") else content(name))


def read_zip(path):
    with zipfile.ZipFile(path) as archive:
        return [(info.filename, None if info.is_dir() else archive.read(info)) for info in archive.infolist()]


def make_deb(path):
    with open(path, "wb") as file:
        file.write(b"!<arch>\n")
        for name, data in AR_MEMBERS:
            file.write(b"%-16s%-12s%-6s%-6s%-8s%-10d`\n" % (name, b"1234567890", b"1000", b"1000", b"100664", len(data)))
            file.write(data + (b"\n" if len(data) % 2 else b""))


def read_deb(path):
    """Each ar member's name, time, uid, gid, mode and content."""
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(b"!<arch>\n"):
        fail(f"{path} is no longer an ar archive")
    found, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        if len(header) != 60 or header[58:] != b"`\n":
            fail(f"{path}: a broken ar header at byte {at}: {header!r}")
        fields = [header[start:end].decode().strip() for start, end in ((16, 28), (28, 34), (34, 40), (40, 48))]
        size = int(header[48:58])
        found.append((header[:16].rstrip(), tuple(fields), data[at + 60:at + 60 + size]))
        at += 60 + size + size % 2
    return found


def normalize(script, path):
    done = subprocess.run([sys.executable, script, path], capture_output=True, text=True,
                          env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH))
    if done.returncode != 0:
        fail(f"normalize_archive.py {os.path.basename(path)} failed: {done.stdout}{done.stderr}")


def main(script, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    wanted = [(name, None if name.endswith("/") else content(name)) for name in SORTED]
    for suffix, make, read in ((".tar.gz", make_tar, read_tar), (".zip", make_zip, read_zip)):
        path = os.path.join(work, "fixture" + suffix)
        make(path)
        if [name for name, _ in read(path)] != WRITTEN:
            fail(f"the {suffix} fixture does not hold its entries in the order written")
        normalize(script, path)
        got = read(path)
        if got != wanted:
            fail(f"the {suffix} holds {[name for name, _ in got]} (or other contents), not {SORTED}")

    path = os.path.join(work, "fixture.deb")
    make_deb(path)
    normalize(script, path)
    got = read_deb(path)
    if [(name, data) for name, _, data in got] != AR_MEMBERS:
        fail(f"the .deb's ar members are {[(name, data) for name, _, data in got]}, not {AR_MEMBERS}")
    for name, fields, _ in got:
        if fields != AR_WANTED:
            fail(f"the .deb's {name.decode()} has time, uid, gid and mode {fields}, not {AR_WANTED}")
    print(f"pass: {', '.join(SORTED)} sorted in a tarball and a zip; the .deb's ar members {AR_WANTED}")


if __name__ == "__main__":
    main(*sys.argv[1:])
