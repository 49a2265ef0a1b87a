"""The table of targets, cmake/targets.txt, and what is held to it.

    targets_test.py presets SOURCE_DIR   the committed presets of the cross
                                         targets, and the documents' lists
                                         of targets, are those the table gives
    targets_test.py machine SOURCE_DIR   its Debian names are dpkg's for its
                                         triplets, its ELF machines those of
                                         the package checks' own table, and
                                         the programs its workflows run come
                                         from the packages it names for them
    targets_test.py docs SOURCE_DIR      the documents' tables of targets
                                         name what it names

SOURCE_DIR is the tree whose table and files are checked.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "tests"))
from testlib import ELF_ARCHITECTURES, fail, missing  # noqa: E402


def load(source):
    sys.path.insert(0, os.path.join(source, "cmake"))
    import targets
    try:
        return targets, targets.rows(os.path.join(source, "cmake", "targets.txt"))
    except targets.TableError as error:
        fail(str(error))


def check_presets(source, targets, table):
    wrong = []
    try:
        files = targets.made(table, source)
    except targets.TableError as error:
        return [str(error)]
    for name, text in files.items():
        with open(os.path.join(source, name), encoding="utf-8") as committed:
            if committed.read() != text:
                wrong.append(f"{name} is not what cmake/targets.txt gives (cmake/targets.py presets writes it)")
    # the machine's own target is released by the host presets' workflow
    with open(os.path.join(source, "cmake", "presets", "host.json"), encoding="utf-8") as host:
        host_text = host.read()
    for row in table:
        if not row["toolchain"] and row["release"] and f'{{"name": "{row["release"]}", "steps": [' not in host_text:
            wrong.append(f"cmake/presets/host.json has no workflow {row['release']}, which releases {row['target']}")
    return wrong


def owners(pattern):
    """The packages that dpkg says installed the files PATTERN matches, without architectures; empty if none."""
    done = subprocess.run(["dpkg-query", "-S", pattern], capture_output=True, text=True,
                          env=dict(os.environ, LC_ALL="C"))
    found = set()
    for line in done.stdout.splitlines() if done.returncode == 0 else []:
        packages, _, _ = line.rpartition(": ")
        if not line.startswith("diversion "):
            found.update(name.split(":")[0] for name in packages.split(", ") if name)
    return found


def check_packages(source, targets, table):
    """Each program a Linux target's workflows run, where it is installed here, comes from a package that
    .ci/debian-packages.sh names for them: a package left out of a row would not be installed by CI."""
    if not shutil.which("dpkg-query"):
        missing("dpkg-query")

    def needed(workflow):
        done = subprocess.run(["bash", os.path.join(source, ".ci", "debian-packages.sh"), workflow],
                              capture_output=True, text=True, env=dict(os.environ, LC_ALL="C"))
        if done.returncode != 0:
            fail(f".ci/debian-packages.sh {workflow}: {done.stderr.strip()}")
        return set(done.stdout.split())

    wrong = []
    for row in table:
        if row["system"] != "Linux":
            continue
        # its own workflow (the host's has the presets' names) and its release
        workflows = ([row["target"]] if row["toolchain"] else []) + ([row["release"]] if row["release"] else [])
        compiler = targets.filled(row, "compiler").split()[0] if row["compiler"] else ""
        programs = [(f"*/bin/{name}", workflows) for name in (compiler, row["qemu"]) if name and
                    (name == row["qemu"] or name.startswith(row["triplet"]))]
        if row["release"]:
            programs += [(f"*/bin/{row['qemu_system']}", [row["release"]])] if row["qemu_system"] else []
            programs += [(row["firmware"], [row["release"]])] if row["firmware"] else []
        for pattern, runs in programs:
            made_by = owners(pattern)
            for workflow in runs if made_by else []:
                if not made_by & needed(workflow):
                    wrong.append(f"{row['target']}: {workflow} runs {pattern}, of {', '.join(sorted(made_by))}, "
                                 "which .ci/debian-packages.sh does not name for it (cmake/targets.txt's packages "
                                 "or kernel_packages)")
    return wrong


def check_machine(table):
    if not shutil.which("dpkg-architecture"):
        missing("dpkg-architecture")
    wrong = []
    for row in table:
        if row["system"] != "Linux":
            continue
        done = subprocess.run(["dpkg-architecture", "-t", row["triplet"], "-qDEB_HOST_ARCH"], capture_output=True,
                              text=True, env=dict(os.environ, LC_ALL="C"))
        if done.returncode != 0 or done.stdout.strip() != row["debian"]:
            wrong.append(f"{row['target']}: dpkg-architecture names {row['triplet']} "
                         f"{done.stdout.strip() or done.stderr.strip()!r}, the table {row['debian']}")
        known = {architecture for (machine, _, _), architecture in ELF_ARCHITECTURES.items()
                 if str(machine) == row["elf"]}
        if known != {row["debian"]}:
            wrong.append(f"{row['target']}: the package checks know ELF machine {row['elf']} as "
                         f"{', '.join(sorted(known)) or 'nothing'}, the table as {row['debian']}")
    return wrong


def cells(text, first):
    """The cells of each row of a Markdown table whose first cell matches FIRST."""
    found = []
    for line in text.splitlines():
        if line.startswith("| "):
            row = [cell.strip() for cell in line.strip().strip("|").split("|")]
            if re.fullmatch(first, row[0]):
                found.append(row)
    return found


def names(cell):
    """The names of a cell's list: a, b and c, without what is in parentheses."""
    return [word for word in re.split(r",\s*|\s+and\s+", re.sub(r"\s*\([^)]*\)", "", cell)) if word]


def check_docs(source, table):
    def read(path):
        with open(os.path.join(source, path), encoding="utf-8") as doc:
            return doc.read()

    wrong = []
    released = [row for row in table if row["release"]]
    linux = [row for row in released if row["system"] == "Linux"]
    windows = [row for row in released if row["system"] == "Windows"]

    # README.md: the processors of each kind of package
    readme = read("README.md")
    for platform, shown in (("Debian, Ubuntu", [row["debian"] for row in linux]),
                            ("Fedora, RHEL, openSUSE", [row["rpm"] for row in linux]),
                            ("any Linux", [row["archive"] for row in linux]),
                            ("Windows", [row["archive"] for row in windows])):
        rows = cells(readme, re.escape(platform))
        listed = names(rows[0][2]) if rows and len(rows[0]) == 3 else None
        if listed is None or listed != shown:
            wrong.append(f"README.md: the packages for {platform} are for {listed}, the table's for {shown}")

    # packaging/README.md: each release workflow and its packages
    packages = {row[0].strip("`"): row[2] for row in cells(read("packaging/README.md"), r"`[a-z0-9-]+`")
                if len(row) == 3}
    for row in released:
        if row["system"] == "Linux":
            files = [f"basel-<version>-linux-{row['archive']}.tar.gz", f"basel_<version>_{row['debian']}.deb",
                     f"basel-<version>-1.{row['rpm']}.rpm"]
        else:
            files = [f"basel-<version>-windows-{row['archive']}.zip"]
        shown = ", ".join(f"`{name}`" for name in files)
        if packages.get(row["release"]) != shown:
            wrong.append(f"packaging/README.md: {row['release']} makes {packages.get(row['release'])}, "
                         f"the table's {shown}")
    for workflow in packages:
        if workflow.startswith(("release", "windows")) and workflow not in {row["release"] for row in released}:
            wrong.append(f"packaging/README.md: {workflow} releases no target of the table")

    # doc/development.md: each cross target's workflow, compiler and emulator
    development = {row[0].strip("`"): row for row in cells(read("doc/development.md"), r"`[a-z0-9-]+`")
                   if len(row) == 5}
    for row in table:
        if not row["toolchain"]:
            continue
        shown = development.get(row["target"])
        if not shown:
            wrong.append(f"doc/development.md: the table of targets has no {row['target']}")
            continue
        if row["qemu"] and row["system"] == "Linux" and (shown[2] != f"{row['triplet']}-g++"
                                                         or shown[3] != f"under {row['qemu']}"):
            wrong.append(f"doc/development.md: {row['target']} is built by {shown[2]} and run {shown[3]}, "
                         f"the table's {row['triplet']}-g++ under {row['qemu']}")
        if row["system"] == "Windows" and row["triplet"] not in shown[2]:
            wrong.append(f"doc/development.md: {row['target']} is built by {shown[2]}, not for {row['triplet']}")
    cross = {row["target"] for row in table if row["toolchain"]}
    for workflow, shown in development.items():
        if shown[1].startswith(("Linux", "Windows")) and "natively" not in shown[3] and workflow not in cross:
            wrong.append(f"doc/development.md: {workflow} is no target of the table")

    # doc/basel.1.in: the Linux targets the program is built for
    # the page as it reads, without its comments (the lists' markers)
    page = " ".join(" ".join(line for line in read("doc/basel.1.in").splitlines()
                             if not line.startswith('.\\"')).split())
    built = re.search(r"It is built for ([^.]*)\.", page)
    shown = [row["prose"].replace("_", " ") for row in linux]
    if not built or names(built.group(1)) != shown:
        wrong.append(f"doc/basel.1.in: built for {names(built.group(1)) if built else 'nothing'}, the table's "
                     f"Linux targets are {shown}")
    return wrong


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("presets", "machine", "docs"):
        fail(f"usage: {sys.argv[0]} presets|machine|docs SOURCE_DIR")
    mode, source = sys.argv[1:]
    targets, table = load(source)
    if mode == "presets":
        wrong = check_presets(source, targets, table)
    elif mode == "machine":
        wrong = check_machine(table) + check_packages(source, targets, table)
    else:
        wrong = check_docs(source, table)
    if wrong:
        fail("\n".join(wrong))
    print(f"ok: {mode} as cmake/targets.txt gives them, for {len(table)} targets")


if __name__ == "__main__":
    main()
