"""What the Python tests share: how they fail or skip, packages made afresh
with cpack, and the files inside them."""

import glob
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def missing(tool):
    """Exit 77 for a missing tool; with BASEL_REQUIRE_TOOLS=1, fail."""
    if os.environ.get("BASEL_REQUIRE_TOOLS") == "1":
        fail(f"{tool} is required here")
    print(f"skip: no {tool}")
    sys.exit(77)


def make_packages(build, config, work):
    """The packages cpack makes of BUILD's CONFIG into WORK, by path."""
    done = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-C", config, "-B", work],
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"cpack failed: {done.stdout}{done.stderr}")
    packages = sorted(p for p in glob.glob(os.path.join(work, "*")) if re.search(r"\.(deb|rpm|tar\.gz|zip)$", p))
    if not packages:
        fail(f"cpack made no package in {work}")
    return packages


def members(package):
    """{path under the package's top: bytes} of every file in a package."""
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
    else:
        tar = tarfile.open(package)
        strip = lambda name: name.split("/", 1)[1]  # noqa: E731
    with tar:
        for member in tar.getmembers():
            if member.isfile():
                files[strip(member.name)] = tar.extractfile(member).read()
    return files


def program_of(files):
    found = [name for name in files if re.search(r"(^|/)(bin/basel|basel\.exe)$", name)]
    if len(found) != 1:
        fail(f"not one program in the package: {found}")
    return files[found[0]]
