#!/usr/bin/env python3
"""The rules of the release's settings (packaging/settings.py), as the
configure and packaging/make-release apply them.

    settings_test.py SOURCE_DIR CMAKE GENERATOR CXX_COMPILER WORK

- each row of the table below is accepted or refused as it says, a refusal
  naming the setting, its value and the rule (a pattern of its message),
  with the status 2; an empty value, an unset setting, is accepted;
- a configure of SOURCE_DIR given a maintainer and a homepage that would
  add a line to the .deb's control file and to rpmbuild's input, and a
  SOURCE_DATE_EPOCH that is no number, fails, naming each, and writes no
  CPack configuration;
- one given a percent-encoded homepage writes it for rpmbuild with
  each % doubled, which rpmbuild reads back as the address.
"""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS = os.path.join(HERE, "..", "settings.py")

# (setting, value, None where accepted or a pattern of the refusal)
ROWS = [
    ("BASEL_DOWNLOAD_URL", "https://downloads.basel.test/releases", None),
    ("BASEL_DOWNLOAD_URL", "https://downloads.basel.test/releases/", None),
    ("BASEL_DOWNLOAD_URL", "https://Downloads.Basel.test:8443/r/v1.2.3/%7Euser/x_y-z", None),
    ("BASEL_DOWNLOAD_URL", "https://downloads.basel.test", None),
    ("BASEL_DOWNLOAD_URL", "", None),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r$(touch${IFS}PWNED)", r"its path holds '\$'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r`touch PWNED`", r"its path holds '`'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r?a=1&b=2", r"its path holds '\?'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r#top", r"its path holds '#'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r'x", r"its path holds \"'\""),
    ("BASEL_DOWNLOAD_URL", 'https://x.test/r"x', r"its path holds '\"'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/a b", r"its path holds ' ' \(space\)"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r;x|y", r"its path holds ';'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r%zz", r"its path holds '%'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/a//b", r"empty segment"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/a/../b", r"the segment '\.\.'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r\ncurl evil.test", r"control character '\\n'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r\x1b[2J", r"control character '\\x1b'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test/r\u2028x", r"control character"),
    ("BASEL_DOWNLOAD_URL", "http://downloads.basel.test/r", r"its scheme is http, not https"),
    ("BASEL_DOWNLOAD_URL", "file:///srv/release", r"its scheme is file, not https"),
    ("BASEL_DOWNLOAD_URL", "HTTPS://x.test/r", r"its scheme is HTTPS, not https"),
    ("BASEL_DOWNLOAD_URL", "downloads.basel.test/r", r"does not start with https://"),
    ("BASEL_DOWNLOAD_URL", "https://user@x.test/r", r"names a user"),
    ("BASEL_DOWNLOAD_URL", "https://x.test:0/r", r"its port '0'"),
    ("BASEL_DOWNLOAD_URL", "https://x.test:99999/r", r"its port '99999'"),
    ("BASEL_DOWNLOAD_URL", "https://-x.test/r", r"is no host name"),
    ("BASEL_DOWNLOAD_URL", "https://x_y.test/r", r"holds '_'"),
    ("BASEL_DOWNLOAD_URL", "https://[::1]/r", r"holds '\['"),
    ("BASEL_DOWNLOAD_URL", "https:///r", r"its host is empty"),
    ("BASEL_HOMEPAGE", "https://homepage.basel.test/", None),
    ("BASEL_HOMEPAGE", "https://h.test/\n%post\ntouch /tmp/PWNED", r"control character '\\n'"),
    ("BASEL_HOMEPAGE", "https://h.test/%{lua:os.execute('x')}", r"its path holds '%'"),
    ("BASEL_BUG_URL", "https://bugs.basel.test/reports", None),
    ("BASEL_BUG_URL", "https://bugs.basel.test/reports\n.SH EVIL", r"control character '\\n'"),
    ("BASEL_BUG_URL", "https://bugs.basel.test/\\fBx", r"its path holds '\\\\'"),
    ("BASEL_MAINTAINER", "Release Maker <maker@basel.test>", None),
    ("BASEL_MAINTAINER", "Jean-Luc O'Brien Jr. <j.l+o_b@mail.basel-project.test>", None),
    ("BASEL_MAINTAINER", "Zoë Ångström <z@basel.test>", None),
    ("BASEL_MAINTAINER", "A <a@b.test>\nPre-Depends: evil-package", r"control character '\\n'"),
    ("BASEL_MAINTAINER", "A <a@b.test>\r", r"control character '\\r'"),
    ("BASEL_MAINTAINER", "Maker <maker@basel.test", r"not of the form Name <address>"),
    ("BASEL_MAINTAINER", "maker@basel.test", r"not of the form Name <address>"),
    ("BASEL_MAINTAINER", "<maker@basel.test>", r"not of the form Name <address>"),
    ("BASEL_MAINTAINER", "%(touch PWNED) <m@basel.test>", r"its name holds '%'"),
    ("BASEL_MAINTAINER", "A `b` <m@basel.test>", r"its name holds '`'"),
    ("BASEL_MAINTAINER", 'A "b" <m@basel.test>', r"its name holds '\"'"),
    ("BASEL_MAINTAINER", "A, B <m@basel.test>", r"its name holds ','"),
    ("BASEL_MAINTAINER", "A $B <m@basel.test>", r"its name holds '\$'"),
    ("BASEL_MAINTAINER", "A\\B <m@basel.test>", r"its name holds '\\\\'"),
    ("BASEL_MAINTAINER", " A <m@basel.test>", r"space at an end"),
    ("BASEL_MAINTAINER", "A\u00a0B <m@basel.test>", r"no-break space"),
    ("BASEL_MAINTAINER", "A <m\"x@basel.test>", r"before the @"),
    ("BASEL_MAINTAINER", "A <m@basel>", r"has no dot"),
    ("BASEL_MAINTAINER", "A <m@basel.test;x>", r"holds ';'"),
    ("BASEL_MAINTAINER", "A <basel.test>", r"is not local@host"),
    ("BASEL_SIGNING_FINGERPRINT", "0123456789ABCDEF0123456789ABCDEF01234567", None),
    ("BASEL_SIGNING_FINGERPRINT", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", None),
    ("BASEL_SIGNING_FINGERPRINT", "0123456789ABCDEF", r"40 or 64 hexadecimal digits"),
    ("BASEL_SIGNING_FINGERPRINT", "`id`", r"40 or 64 hexadecimal digits"),
    ("SOURCE_DATE_EPOCH", "1700000000", None),
    ("SOURCE_DATE_EPOCH", "315532800", None),
    ("SOURCE_DATE_EPOCH", "2147483647", None),
    ("SOURCE_DATE_EPOCH", "12abc", r"not a whole number"),
    ("SOURCE_DATE_EPOCH", "-1", r"not a whole number"),
    ("SOURCE_DATE_EPOCH", "1.7e9", r"not a whole number"),
    ("SOURCE_DATE_EPOCH", "01700000000", r"not a whole number"),
    ("SOURCE_DATE_EPOCH", " 1700000000", r"not a whole number"),
    ("SOURCE_DATE_EPOCH", "315532799", r"outside 315532800 .* to 2147483647"),
    ("SOURCE_DATE_EPOCH", "2147483648", r"outside 315532800 .* to 2147483647"),
    ("SOURCE_DATE_EPOCH", "99999999999999999999", r"outside"),
    ("COMMIT_TIME", "0", r"outside"),
    ("CHECKOUT", "/work/h-release-safe", None),
    ("CHECKOUT", "/home/me/src/basel-1.2.3+x,y=z@a~b", None),
    ("CHECKOUT", "/home/me/my projects/basel", r"holds ' ' \(space\): rpmbuild"),
    ("CHECKOUT", "/home/me/100%/basel", r"holds '%'"),
    ("CHECKOUT", "/home/me/x$y/basel", r"holds '\$'"),
]


def fail(message):
    sys.exit(f"FAIL: {message}")


def check(arguments):
    return subprocess.run([sys.executable, SETTINGS, "--who", "test"] + arguments, capture_output=True, text=True)


def rows():
    wrong = []
    for name, value, refusal in ROWS:
        done = check([f"{name}={value}"])
        if refusal is None:
            if done.returncode != 0 or done.stderr:
                wrong.append(f"{name}={value!r} is refused ({done.returncode}): {done.stderr.strip()}")
            continue
        said = done.stderr.strip()
        prefix = f"basel: test: {name}={value!r}: "
        if done.returncode != 2:
            wrong.append(f"{name}={value!r} exits {done.returncode}, not 2: {said}")
        elif not said.startswith(prefix) or "\n" in said:
            wrong.append(f"{name}={value!r}: the refusal does not name the setting and its value in one line: {said}")
        elif not re.search(refusal, said[len(prefix):]):
            wrong.append(f"{name}={value!r}: the refusal does not say /{refusal}/: {said}")
    # every setting refused at once, each in a line of its own
    refused = [(name, value) for name, value, refusal in ROWS if refusal][:3]
    done = check([f"{name}={value}" for name, value in refused])
    if done.returncode != 2 or len(done.stderr.splitlines()) != len(refused):
        wrong.append(f"three refused at once give status {done.returncode} and: {done.stderr}")
    for argument in (["NOT_A_SETTING=1"], ["BASEL_HOMEPAGE"]):
        if check(argument).returncode != 2:
            wrong.append(f"{argument} is taken as a setting")
    if wrong:
        fail("\n".join(wrong))
    print(f"ok: the {len(ROWS)} rows are accepted or refused as the table says, each refusal naming its rule")


def configure(source, cmake, generator, compiler, build, settings):
    shutil.rmtree(build, ignore_errors=True)
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("BASEL_HOMEPAGE", "BASEL_BUG_URL", "BASEL_MAINTAINER", "BASEL_DOWNLOAD_URL",
                                "BASEL_SIGNING_FINGERPRINT", "SOURCE_DATE_EPOCH")}
    environment.update(settings)
    return subprocess.run([cmake, "-S", source, "-B", build, "-G", generator, f"-DCMAKE_CXX_COMPILER={compiler}",
                           "-DBASEL_BUILD_TESTS=OFF", "-DBASEL_FAST_START=OFF"],
                          capture_output=True, text=True, env=environment)


def configures(source, cmake, generator, compiler, work):
    build = os.path.join(work, "refused")
    done = configure(source, cmake, generator, compiler, build,
                     {"BASEL_MAINTAINER": "A <a@b.test>\nPre-Depends: evil-package",
                      "BASEL_HOMEPAGE": "https://h.test/\n%post\ntouch /tmp/PWNED", "SOURCE_DATE_EPOCH": "12abc"})
    said = " ".join(done.stderr.split())
    if done.returncode == 0:
        fail("the configure accepts a maintainer and a homepage of two lines and a SOURCE_DATE_EPOCH of 12abc:\n"
             f"{said}")
    for name in ("BASEL_MAINTAINER='A <a@b.test>\\nPre-Depends: evil-package'",
                 "BASEL_HOMEPAGE='https://h.test/\\n%post\\ntouch /tmp/PWNED'", "SOURCE_DATE_EPOCH='12abc'"):
        if f"basel: configure: {name}:" not in said:
            fail(f"the configure's refusal does not name {name}: {said}")
    if os.path.exists(os.path.join(build, "CPackConfig.cmake")):
        fail("a refused configure wrote CPackConfig.cmake")

    build = os.path.join(work, "encoded")
    done = configure(source, cmake, generator, compiler, build, {"BASEL_HOMEPAGE": "https://h.test/%65cho/%64efine"})
    if done.returncode != 0:
        fail(f"the configure refuses a percent-encoded homepage: {done.stderr}")
    with open(os.path.join(build, "CPackConfig.cmake"), encoding="utf-8") as f:
        url = re.search(r'^set\(CPACK_RPM_PACKAGE_URL "(.*)"\)$', f.read(), re.MULTILINE)
    if not url or url.group(1) != "https://h.test/%%65cho/%%64efine":
        fail(f"the RPM's URL is not the address with its % doubled for rpmbuild: {url and url.group(1)}")
    shutil.rmtree(work, ignore_errors=True)
    print("ok: the configure refuses what settings.py refuses, naming each, and doubles the % of the RPM's URL")


def main():
    source, cmake, generator, compiler, work = sys.argv[1:6]
    rows()
    configures(source, cmake, generator, compiler, work)


if __name__ == "__main__":
    main()
