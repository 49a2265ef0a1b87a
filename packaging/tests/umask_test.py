#!/usr/bin/env python3
"""The packages cpack makes under a group-writable umask are, byte for byte,
those it makes under the usual one, with their checksums and SBOMs; and the
.deb's ar members have the mode, owner and time of every .deb's.

    umask_test.py BUILD CONFIG WORK SOURCE_DATE_EPOCH
"""

import io
import os
import shutil
import sys
import tarfile

from testlib import fail, make_packages

UMASKS = (0o022, 0o002)
# every ar member of a .deb: mode, uid and gid as dpkg-deb --build writes them
AR_MODE, AR_OWNER = "100644", ("0", "0")


def made(build, config, work, mask):
    old = os.umask(mask)
    try:
        make_packages(build, config, work)
    finally:
        os.umask(old)
    return {name: os.path.join(work, name) for name in os.listdir(work) if os.path.isfile(os.path.join(work, name))}


def ar_members(path):
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(b"!<arch>\n"):
        fail(f"{path} is not an ar archive")
    at = 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        yield (header[:16].decode().strip(), header[16:28].decode().strip(), header[28:34].decode().strip(),
               header[34:40].decode().strip(), header[40:48].decode().strip(), data[at + 60:at + 60 + size])
        at += 60 + size + size % 2


def check_deb(path, epoch):
    names = []
    for name, time, uid, gid, mode, data in ar_members(path):
        names.append(name)
        if mode != AR_MODE or (uid, gid) != AR_OWNER or (epoch and time != epoch):
            fail(f"{os.path.basename(path)}: ar member {name} has mode {mode}, owner {uid}/{gid}, time {time}; "
                 f"wanted {AR_MODE}, {'/'.join(AR_OWNER)}, {epoch or 'any'}")
        if name.startswith(("control.tar", "data.tar")):
            with tarfile.open(fileobj=io.BytesIO(data)) as inner:
                for member in inner.getmembers():
                    wanted = 0o755 if member.isdir() or member.name.endswith("/bin/basel") else 0o644
                    if member.mode != wanted or (member.uid, member.gid) != (0, 0):
                        fail(f"{os.path.basename(path)}: {name}'s {member.name} has mode {oct(member.mode)}, "
                             f"owner {member.uid}/{member.gid}; wanted {oct(wanted)}, 0/0")
    if names[:1] != ["debian-binary"] or len(names) != 3:
        fail(f"{os.path.basename(path)}: ar members {names}")


def main(build, config, work, epoch):
    shutil.rmtree(work, ignore_errors=True)
    runs = [made(build, config, os.path.join(work, oct(mask)), mask) for mask in UMASKS]
    usual, writable = runs
    if sorted(usual) != sorted(writable):
        fail(f"under umask 0002 cpack makes {sorted(writable)}, under 0022 {sorted(usual)}")
    for name in sorted(usual):
        with open(usual[name], "rb") as a, open(writable[name], "rb") as b:
            if a.read() != b.read():
                fail(f"{name} made under umask 0002 differs from the one made under 0022")
    debs = [path for name, path in writable.items() if name.endswith(".deb")]
    for path in debs:
        check_deb(path, epoch)
    print(f"pass: {len(usual)} files the same under umasks 0022 and 0002; {len(debs)} .deb checked")


if __name__ == "__main__":
    main(*sys.argv[1:])
