#!/usr/bin/env python3
"""The table of targets, cmake/targets.txt, for Python; and the presets of
the cross targets, made from it.

    targets.py presets          writes cmake/presets/linux.json and windows.json
    targets.py presets --check  fails if either differs from what the table gives

Imported, rows() gives each row as a dict by its header's column names, with
None for "-" and the title whole.
"""
import json
import os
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


def main(argv):
    if len(argv) not in (2, 3) or argv[1] != "presets" or argv[2:] not in ([], ["--check"]):
        print(f"usage: {argv[0]} presets [--check]", file=sys.stderr)
        return 2
    try:
        made = presets(rows())
    except TableError as error:
        print(f"FAIL: {error}")
        return 1
    folder = os.path.join(HERE, "presets")
    differ = []
    for name, text in made.items():
        path = os.path.join(folder, name)
        if argv[2:] == ["--check"]:
            with open(path, encoding="utf-8") as committed:
                if committed.read() != text:
                    differ.append(f"cmake/presets/{name}")
        else:
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)
    if differ:
        print(f"FAIL: {', '.join(differ)} not as cmake/targets.txt gives them: run cmake/targets.py presets")
        return 1
    if argv[2:] == ["--check"]:
        print("ok: the presets of the cross targets are those of cmake/targets.txt")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
