"""Records the start-up order of PROGRAM in a translated locale and in the C
one, and expects the same order: the listings of binutils, which the script
reads, are translated. A readelf that names no entry point must end the
script with its own diagnostic, not a traceback.

    startup_order_test.py SCRIPT PROGRAM

The French locale is made here, in a folder of the test's own (LOCPATH),
so the machine needs none installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "tests"))
from testlib import fail, missing  # noqa: E402


def main(script, program):
    for tool in ("localedef", "readelf", "nm", "valgrind"):
        if not shutil.which(tool):
            missing(tool)
    with tempfile.TemporaryDirectory() as work:
        made = subprocess.run(["localedef", "-i", "fr_FR", "-f", "UTF-8", os.path.join(work, "fr_FR.UTF-8")],
                              capture_output=True, text=True)
        if made.returncode != 0:
            fail(f"localedef could not make fr_FR.UTF-8: {made.stderr}")
        plain = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
        locales = {
            "C": dict(plain, LC_ALL="C"),
            "fr_FR.UTF-8": dict(plain, LOCPATH=work, LANG="fr_FR.UTF-8", LANGUAGE="fr"),
        }
        # without binutils' French messages the French run would prove nothing
        header = subprocess.run(["readelf", "-h", program], capture_output=True, text=True,
                                env=locales["fr_FR.UTF-8"]).stdout
        if "Entry point address" in header:
            missing("binutils' French messages (readelf -h prints English under fr_FR.UTF-8)")

        orders = {}
        for name, env in locales.items():
            out = os.path.join(work, f"{name}.order")
            done = subprocess.run([sys.executable, script, program, out], capture_output=True, text=True, env=env)
            if done.returncode != 0:
                fail(f"startup_order.py under {name} exited {done.returncode}: {done.stderr}")
            with open(out) as order:
                orders[name] = order.read().split()
        if not orders["C"]:
            fail("startup_order.py recorded no symbol under C")
        if orders["fr_FR.UTF-8"] != orders["C"]:
            fail(f"the order under fr_FR.UTF-8 is not the one under C: {orders['fr_FR.UTF-8'][:8]} "
                 f"against {orders['C'][:8]}")

        # a readelf whose header says nothing the script looks for
        stub = os.path.join(work, "bin")
        os.mkdir(stub)
        with open(os.path.join(stub, "readelf"), "w") as readelf:
            readelf.write("#!/bin/sh\necho 'ELF Header:'\n")
        os.chmod(os.path.join(stub, "readelf"), 0o755)
        env = dict(locales["C"], PATH=stub + os.pathsep + os.environ["PATH"])
        probe = ("import sys; sys.path.insert(0, sys.argv[1]); import startup_order; "
                 "startup_order.entry_point(sys.argv[2])")
        done = subprocess.run([sys.executable, "-c", probe, os.path.dirname(os.path.abspath(script)), program],
                              capture_output=True, text=True, env=env)
        if done.returncode != 1 or not done.stderr.startswith("basel: ") or "Traceback" in done.stderr \
                or "entry point" not in done.stderr:
            fail(f"a readelf without an entry point: exit {done.returncode}, stderr: {done.stderr!r}")
    print(f"ok: {len(orders['C'])} symbols in the same order under C and fr_FR.UTF-8; "
          "a header without an entry point is named")


if __name__ == "__main__":
    main(*sys.argv[1:])
