#!/usr/bin/env python3
"""The table of targets, cmake/targets.txt, for Python; and the presets of
the cross targets and the documents' lists of targets, made from it.

    targets.py presets          writes cmake/presets/linux.json and windows.json,
                                and the documents' text between their markers
    targets.py presets --check  fails if any differs from what the table gives

A document's list is the text between its marker comment lines: in
Markdown <!-- targets: begin --> and <!-- targets: end -->, in the manual
page .\\" targets: begin NAME (its lists are two) and .\\" targets: end.
What else a document says is its own.

Imported, rows() gives each row as a dict by its header's column names, with
None for "-" and the title whole.
"""
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "targets.txt")


class TableError(Exception):
    pass


def rows(path=TABLE):
    with open(path, encoding="utf-8") as table:
        lines = table.read().splitlines()
    # the column names: the comment line "# target ..."
    headers = [line[1:].split() for line in lines if line.startswith("# target ")]
    if len(headers) != 1:
        raise TableError(f"{path}: no single header line (# target ...)")
    columns = headers[0]
    found = []
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith("#"):
            continue
        words = line.split(None, len(columns) - 1)
        if len(words) != len(columns):
            raise TableError(f"{path}:{number}: {len(words)} columns, not {len(columns)}")
        row = {name: (None if value == "-" else value) for name, value in zip(columns, words)}
        # a row a column short reads its title into the columns before it: its shape says so
        if row.get("system") not in ("Linux", "Windows") or not all(
                (row.get(name) or "0").isdigit() for name in ("elf", "page_kib", "thread_min_kib", "libraries")):
            raise TableError(f"{path}:{number}: not a row of a Linux or Windows target, with numbers where "
                             f"the header has them: {line}")
        for column in ("packages", "kernel_packages"):
            for package in (row.get(column) or "").split(",") if row.get(column) else []:
                if not re.fullmatch(r"[a-z0-9][a-z0-9+.-]*(@(GCC|LLVM)@[a-z0-9+.-]*)?(:[a-z0-9]+)?", package):
                    raise TableError(f"{path}:{number}: {column}: {package!r} is no Debian package's name")
        if any(row["target"] == other["target"] for other in found):
            raise TableError(f"{path}:{number}: {row['target']} is in the table twice")
        found.append(row)
    return found


def release_title(title):
    """The target as a release's display name words it: without how it runs here."""
    return title.split(", run under ")[0]


def _quoted(text):
    return json.dumps(text, ensure_ascii=False)


def _lines(items):
    return ",\n".join(items)


def presets(table):
    """The text of cmake/presets/linux.json and windows.json, by file name."""
    made = {}
    for system, name, base in (("Linux", "linux.json", "base"), ("Windows", "windows.json", "windows")):
        targets = [row for row in table if row["system"] == system and row["toolchain"]]
        configure, build, test, package, workflow = [], [], [], [], []
        for row in targets:
            t, released = row["target"], row["release"]
            q = _quoted(t)
            configure.append(f'    {{"name": {q}, "inherits": "{base}", "displayName": {_quoted(row["title"])}, '
                             f'"toolchainFile": "${{sourceDir}}/cmake/toolchains/{row["toolchain"]}"}}')
            configs = [(f"{t}-debug", "Debug"), (f"{t}-release", "Release")]
            for preset, config in configs:
                build.append(f'    {{"name": {_quoted(preset)}, "configurePreset": {q}, "configuration": "{config}"}}')
                test.append(f'    {{"name": {_quoted(preset)}, "inherits": "test-base", "configurePreset": {q}, '
                            f'"configuration": "{config}"}}')
            steps = (f'    {{"name": {q}, "steps": [\n      {{"type": "configure", "name": {q}}},\n'
                     + ",\n".join(f'      {{"type": "build", "name": {_quoted(p)}}}, {{"type": "test", "name": {_quoted(p)}}}'
                                  for p, _ in configs))
            if system == "Linux" and released:
                # a shipped configure preset of its own, put before the target's
                r = _quoted(released)
                shipped = f"Release for users of {release_title(row['title'])}: static, hardened"
                configure.append(f'    {{"name": {r}, "inherits": ["shipped", {q}], "displayName": '
                                 f'{_quoted(shipped)}}}')
                build.append(f'    {{"name": {r}, "configurePreset": {r}, "configuration": "Release"}}')
                test.append(f'    {{"name": {r}, "inherits": "test-base", "configurePreset": {r}, '
                            f'"configuration": "Release"}}')
                package.append(f'    {{"name": {r}, "configurePreset": {r}, "configurations": ["Release"]}}')
                workflow.append(steps + "]}")
                workflow.append(f'    {{"name": {r}, "steps": [\n'
                                f'      {{"type": "configure", "name": {r}}}, {{"type": "build", "name": {r}}},\n'
                                f'      {{"type": "test", "name": {r}}}, {{"type": "package", "name": {r}}}]}}')
            elif system == "Windows" and released:
                # the workflow itself packages its Release program
                if released != t:
                    raise TableError(f"{t}: a Windows target is released by its own workflow, not {released}")
                package.append(f'    {{"name": {q}, "configurePreset": {q}, "configurations": ["Release"]}}')
                workflow.append(steps + f',\n      {{"type": "package", "name": {q}}}]}}')
            else:
                workflow.append(steps + "]}")
        sections = [("configurePresets", configure), ("buildPresets", build), ("testPresets", test),
                    ("packagePresets", package), ("workflowPresets", workflow)]
        made[name] = ('{\n  "version": 6,\n  "include": ["bases.json"],\n'
                      + ",\n".join(f'  "{kind}": [\n{_lines(items)}\n  ]' for kind, items in sections if items)
                      + "\n}\n")
    return made


def llvm_release():
    """The LLVM release the Arm64 Windows toolchain is built with, as its script declares it."""
    return subprocess.run(["bash", os.path.join(HERE, "mingw-arm64-toolchain.sh"), "--llvm-release"],
                          check=True, capture_output=True, text=True).stdout.strip()


def _words(cell):
    return cell.replace("_", " ")


def filled(row, column):
    """A cell of COLUMN, with the row's triplet and qemu for @TRIPLET@ and @QEMU@."""
    return _words(row[column]).replace("@TRIPLET@", row["triplet"]).replace("@QEMU@", row["qemu"] or "-")


def _listed(names):
    """a, b and c"""
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def _table(header, rows):
    return "".join(f"| {' | '.join(cells)} |\n" for cells in [header, ["---"] * len(header)] + rows)


def lists(table):
    """Each document's lists of targets, by the document's path and the list's name."""
    released = [row for row in table if row["release"]]
    linux = [row for row in released if row["system"] == "Linux"]
    windows = [row for row in released if row["system"] == "Windows"]

    def archive(row):
        return row["archive"] + (f" ({_words(row['archive_note'])})" if row["archive_note"] else "")

    readme = _table(["platform", "package", "processors"], [
        ["Debian, Ubuntu", "`basel_<version>_<arch>.deb`", ", ".join(row["debian"] for row in linux)],
        ["Fedora, RHEL, openSUSE", "`basel-<version>-1.<arch>.rpm`", ", ".join(row["rpm"] for row in linux)],
        ["any Linux", "`basel-<version>-linux-<arch>.tar.gz`", ", ".join(row["archive"] for row in linux)],
        ["Windows", "`basel-<version>-windows-<arch>.zip`", ", ".join(archive(row) for row in windows)]])

    def files(row):
        if row["system"] == "Linux":
            names = [f"basel-<version>-linux-{row['archive']}.tar.gz", f"basel_<version>_{row['debian']}.deb",
                     f"basel-<version>-1.{row['rpm']}.rpm"]
        else:
            names = [f"basel-<version>-windows-{row['archive']}.zip"]
        return ", ".join(f"`{name}`" for name in names)

    releases = _table(["workflow", "target", "packages"],
                      [[f"`{row['release']}`", _words(row["released_as"]), files(row)] for row in released])
    llvm = llvm_release()
    development = _table(
        ["workflow", "target", "compiler", "tests run", "Debian packages it needs beyond every workflow's"],
        [[f"`{row['target']}`", _words(row["named"]), filled(row, "compiler"), filled(row, "runs"),
          ", ".join(row["packages"].replace("@GCC@", "<N>").replace("@LLVM@", llvm).split(","))]
         for row in table if row["toolchain"]])
    # a table ends at a blank line: the end marker must not be read as its last row
    return {("README.md", ""): readme + "\n",
            ("packaging/README.md", ""): releases + "\n",
            ("doc/development.md", ""): development + "\n",
            ("doc/basel.1.in", "linux"): _listed([_words(row["prose"]) for row in linux]) + ".\n",
            ("doc/basel.1.in", "windows"): _listed([_words(row["prose"]) for row in windows]) + ",\n"}


def documents(table, source):
    """The text of each document that lists the targets, as the table gives its lists, by path."""
    made = {}
    wanted = lists(table)
    for path in sorted({path for path, _ in wanted}):
        with open(os.path.join(source, path), encoding="utf-8") as document:
            text = document.read()
        out, rest, found = [], text, set()
        while True:
            # a marker is a comment line of its own: <!-- ... --> in Markdown, .\" in the manual page
            begin = re.search(r"^(?:<!-- targets: begin -->|\.\\\" targets: begin ([a-z]+))\n", rest, re.M)
            if not begin:
                break
            end = re.search(r"^(?:<!-- targets: end -->|\.\\\" targets: end)$", rest[begin.end():], re.M)
            name = begin.group(1) or ""
            if not end or (path, name) not in wanted or name in found:
                raise TableError(f"{path}: its marker 'targets: begin {name}' has no end, or names no list of "
                                 "the targets, or a list twice")
            found.add(name)
            out.append(rest[:begin.end()] + wanted[(path, name)])
            rest = rest[begin.end() + end.start():]
        missing = {name for other, name in wanted if other == path} - found
        if missing:
            raise TableError(f"{path}: no markers (targets: begin, targets: end) for its list "
                             f"{', '.join(sorted(missing)) or 'of targets'}")
        made[path] = "".join(out) + rest
    return made


def made(table, source):
    """Every file the table writes, by its path in SOURCE."""
    files = {f"cmake/presets/{name}": text for name, text in presets(table).items()}
    files.update(documents(table, source))
    return files


def main(argv):
    if len(argv) not in (2, 3) or argv[1] != "presets" or argv[2:] not in ([], ["--check"]):
        print(f"usage: {argv[0]} presets [--check]", file=sys.stderr)
        return 2
    source = os.path.dirname(HERE)
    try:
        files = made(rows(), source)
    except TableError as error:
        print(f"FAIL: {error}")
        return 1
    differ = []
    for name, text in files.items():
        path = os.path.join(source, name)
        if argv[2:] == ["--check"]:
            with open(path, encoding="utf-8") as committed:
                if committed.read() != text:
                    differ.append(name)
        else:
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
    if differ:
        print(f"FAIL: {', '.join(differ)} not as cmake/targets.txt gives them: run cmake/targets.py presets")
        return 1
    if argv[2:] == ["--check"]:
        print("ok: the presets of the cross targets and the documents' lists of targets are those of "
              "cmake/targets.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
