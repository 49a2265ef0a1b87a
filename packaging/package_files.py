"""The files inside a package, for the SBOM maker and the checks alike: one
reader of every format the release ships, each through the tool that knows
it (dpkg-deb, rpm2cpio and cpio) or Python's own for tar and zip."""

import io
import os
import re
import subprocess
import tarfile
import tempfile
import zipfile

PACKAGE = re.compile(r"\.(deb|rpm|tar\.gz|zip)$")


def members(package):
    """{path: bytes} of every file in a package: under its top folder for
    an archive, under / (usr/bin/basel) for a .deb or an RPM."""
    files = {}
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            for info in archive.infolist():
                if not info.is_dir():
                    files[info.filename.split("/", 1)[1]] = archive.read(info)
        return files
    if package.endswith(".rpm"):
        with tempfile.TemporaryDirectory() as root:
            payload = subprocess.run(["rpm2cpio", package], capture_output=True, check=True).stdout
            subprocess.run(["cpio", "-idm", "--quiet"], input=payload, cwd=root, check=True)
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as member:
                        files[os.path.relpath(path, root)] = member.read()
        return files
    if package.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True, check=True).stdout
        tar = tarfile.open(fileobj=io.BytesIO(data))
        strip = lambda name: name[2:] if name.startswith("./") else name  # noqa: E731
    elif package.endswith(".tar.gz"):
        tar = tarfile.open(package)
        strip = lambda name: name.split("/", 1)[1]  # noqa: E731
    else:
        raise ValueError(f"{package} is no package of a kind the release ships")
    with tar:
        for member in tar.getmembers():
            if member.isfile():
                files[strip(member.name)] = tar.extractfile(member).read()
    return files


def program(files, path):
    """The bytes of the one file whose path is PATH or ends in /PATH, or None."""
    found = [name for name in files if name == path or name.endswith("/" + path)]
    return files[found[0]] if len(found) == 1 else None
