"""A PATH of a minimal Debian system's commands, and those of the packages
named, as this machine's dpkg has them:

    minimal_path.py DIR [PACKAGE...]

DIR gets a link to each command (in /usr/bin, /usr/sbin, /bin or /sbin,
alternatives too) of the packages a minimal system holds, as debootstrap's
minbase installs them (every package of Priority required, and apt), of the
PACKAGEs named, and of everything each of them depends on. A PACKAGE this
machine has not installed is refused: the command would not be what the
package gives.
"""
import os
import re
import subprocess
import sys

BIN = ["/usr/bin", "/usr/sbin", "/bin", "/sbin"]


def main():
    out, named = sys.argv[1], sys.argv[2:]
    listing = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${binary:Package}\t${Priority}\t"
                              "${db:Status-Abbrev}\t"
                              "${Pre-Depends}\t${Depends}\n"], check=True, capture_output=True, text=True,
                             env=dict(os.environ, LC_ALL="C")).stdout
    # each package's installed instances, one an architecture: their names
    # as dpkg-query -L takes them, and their relations
    installed, instances, required = {}, {}, {"apt"}
    for line in listing.splitlines():
        package, instance, priority, status, pre, depends = line.split("\t")
        if not status.startswith("ii"):
            continue
        installed.setdefault(package, []).append(", ".join(d for d in (pre, depends) if d))
        instances.setdefault(package, []).append(instance)
        if priority == "required":
            required.add(package)
    absent = [package for package in named if package not in installed]
    if absent:
        sys.exit(f"minimal_path.py: this machine has not installed {', '.join(absent)}")
    wanted, todo = set(), sorted(required | set(named))
    while todo:
        package = todo.pop()
        if package in wanted or package not in installed:
            continue
        wanted.add(package)
        for field in installed[package]:
            for relation in filter(None, (r.strip() for r in field.split(","))):
                names = [re.sub(r"[ (:].*", "", alternative.strip()) for alternative in relation.split("|")]
                chosen = next((name for name in names if name in installed), None)
                if chosen:
                    todo.append(chosen)
    files = subprocess.run(["dpkg-query", "-L", *sorted(i for package in wanted for i in instances[package])],
                           check=True, capture_output=True, text=True, env=dict(os.environ, LC_ALL="C")).stdout
    given = {os.path.realpath(path) for path in files.splitlines()
             if path.startswith("/") and os.path.dirname(path) in BIN}
    os.makedirs(out, exist_ok=True)
    for folder in BIN:
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            link = os.path.join(out, name)
            if os.path.realpath(path) in given and os.access(path, os.X_OK) and not os.path.lexists(link):
                os.symlink(path, link)


main()
