#!/usr/bin/env python3
"""The rules a release's settings must keep, in one place: the configure
(packaging/CMakeLists.txt) and packaging/make-release both ask this script,
before anything is built.

    settings.py [--who WHO] NAME=VALUE...

Each value lands in CMake code, a Debian control file, rpmbuild's input, roff,
Markdown, YAML, JSON and shell lines that users paste. Rather than escape it
for each, a value is held to a grammar in which none of those formats has a
character of its own but for RPM's %, which packaging/CMakeLists.txt doubles:

  BASEL_DOWNLOAD_URL, BASEL_HOMEPAGE, BASEL_BUG_URL
      https://HOST[:PORT][/PATH]: HOST a DNS name (letters, digits, hyphens
      and dots), PATH segments of letters, digits, - . _ ~ and %XX, and no
      query, fragment, user or other scheme: http:// and file:// too are
      refused, as the README's lines fetch the release key from this address
      and winget takes nothing but https
  BASEL_MAINTAINER
      Name <local@host>: the name of letters, marks, digits, spaces and
      . ' - alone; the address of letters, digits and . _ + - before the @,
      and a DNS name after it
  BASEL_SIGNING_FINGERPRINT
      a key's full fingerprint: 40 or 64 hexadecimal digits
  SOURCE_DATE_EPOCH, COMMIT_TIME
      a whole number of seconds from 315532800 (1980-01-01, a zip's first
      time) to 2147483647 (2038-01-19, an RPM's last); the commit's time
      stands for SOURCE_DATE_EPOCH where that is unset
  CHECKOUT
      the path the packages are built under: letters, digits and / . _ + - @
      ~ , = alone, as rpmbuild splits its build folder's path at a space and
      reads a % in it as a macro

An empty value is an unset setting, which is always kept: its fields are
left out. Each refusal is a line "basel: WHO: NAME=VALUE: why" on stderr,
the value written with Python's escapes; the status is 2 when any value is
refused, 0 when none is.
"""

import re
import sys
import unicodedata

LABEL = r"[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
HOST = re.compile(rf"{LABEL}(?:\.{LABEL})*")
SEGMENT = re.compile(r"(?:[A-Za-z0-9._~-]|%[0-9A-Fa-f]{2})+")
PATH_CHARACTERS = "letters, digits, - . _ ~ and %XX"
EPOCH_FIRST, EPOCH_LAST = 315532800, 2147483647
USAGE_ERROR = 2


def shown(character):
    """A character as a refusal names it."""
    name = unicodedata.name(character, "")
    return f"{character!r}" + (f" ({name.lower()})" if name and not character.isalnum() else "")


def control(value):
    """Why VALUE cannot be a setting at all, or None."""
    for character in value:
        if unicodedata.category(character) in ("Cc", "Cf", "Zl", "Zp", "Cs", "Co", "Cn"):
            return f"it holds the control character {character!r}, which would end a line or field"
    return None


def host_problem(host, what):
    if not host:
        return f"{what} is empty"
    if len(host) > 253 or not HOST.fullmatch(host):
        bad = next((c for c in host if not (c.isascii() and (c.isalnum() or c in ".-"))), None)
        if bad is not None:
            return f"{what} {host!r} holds {shown(bad)}: a host name is letters, digits, hyphens and dots alone"
        return f"{what} {host!r} is no host name: dot-separated labels of 1 to 63 letters, digits and hyphens, " \
               "neither starting nor ending with a hyphen"
    return None


def address(value):
    """Why VALUE is not an address of the strict grammar, or None."""
    if not value.startswith("https://"):
        scheme = value.split(":", 1)[0] if ":" in value else ""
        why = f"its scheme is {scheme}, not https" if scheme else "it does not start with https://"
        return f"{why}: the README fetches the release and its key from it, and winget takes https alone"
    rest = value[len("https://"):]
    authority, slash, path = rest.partition("/")
    host, colon, port = authority.partition(":")
    if "@" in authority:
        return "it names a user (@): an address of the release names a host and a path alone"
    problem = host_problem(host, "its host")
    if problem:
        return problem
    if colon and not (port.isascii() and port.isdigit() and 1 <= int(port) <= 65535 and not port.startswith("0")):
        return f"its port {port!r} is not a number from 1 to 65535"
    if not slash:
        return None
    segments = path.split("/")
    if segments[-1] == "":
        segments.pop()  # a trailing slash
    for segment in segments:
        if segment == "":
            return "its path has an empty segment (//)"
        if segment in (".", ".."):
            return f"its path has the segment {segment!r}, which a client resolves away"
        if not SEGMENT.fullmatch(segment):
            bad = next(c for i, c in enumerate(segment)
                       if not (c.isascii() and (c.isalnum() or c in "._~-"))
                       and not (c == "%" and re.fullmatch(r"[0-9A-Fa-f]{2}", segment[i + 1:i + 3])))
            return f"its path holds {shown(bad)}: a path holds {PATH_CHARACTERS} alone " \
                   "(no query, fragment, space or character a shell, YAML or Markdown reads)"
    return None


def maintainer(value):
    match = re.fullmatch(r"(.+) <([^<>]*)>", value)
    if not match:
        return "it is not of the form Name <address>"
    name, mail = match.groups()
    if name != name.strip() or "  " in name:
        return "its name has a space at an end, or two together"
    for character in name:
        if not (unicodedata.category(character)[0] in "LMN" or character in " .'-"):
            return f"its name holds {shown(character)}: a name is letters, digits, spaces and . ' - alone"
    local, at, host = mail.partition("@")
    if not at or not local:
        return f"its address {mail!r} is not local@host"
    bad = next((c for c in local if not (c.isascii() and (c.isalnum() or c in "._+-"))), None)
    if bad is not None:
        return f"its address holds {shown(bad)} before the @: letters, digits and . _ + - alone"
    if "." not in host:
        return f"its address's host {host!r} has no dot"
    return host_problem(host, "its address's host")


def fingerprint(value):
    if re.fullmatch(r"[0-9A-Fa-f]{40}|[0-9A-Fa-f]{64}", value):
        return None
    return "it is not a key's full fingerprint, 40 or 64 hexadecimal digits"


def epoch(value):
    if not re.fullmatch(r"0|[1-9][0-9]*", value):
        return "it is not a whole number of seconds (digits alone, no sign and no leading zero)"
    if not EPOCH_FIRST <= int(value) <= EPOCH_LAST:
        return f"it is outside {EPOCH_FIRST} (1980-01-01, the first time a zip holds) to " \
               f"{EPOCH_LAST} (2038-01-19, the last an RPM holds)"
    return None


def checkout(value):
    bad = next((c for c in value if not (c.isascii() and (c.isalnum() or c in "/._+-@~,="))), None)
    if bad is None:
        return None
    return f"it holds {shown(bad)}: rpmbuild, which makes the RPMs, splits its build folder's path at a space " \
           "and reads a % in it as a macro; a path of letters, digits and / . _ + - @ ~ , = alone is safe"


RULES = {"BASEL_DOWNLOAD_URL": address, "BASEL_HOMEPAGE": address, "BASEL_BUG_URL": address,
         "BASEL_MAINTAINER": maintainer, "BASEL_SIGNING_FINGERPRINT": fingerprint, "SOURCE_DATE_EPOCH": epoch,
         "COMMIT_TIME": epoch, "CHECKOUT": checkout}


def problem(name, value):
    """Why the setting NAME cannot be VALUE, or None; an empty one is unset."""
    if value == "":
        return None
    return control(value) or RULES[name](value)


def main():
    arguments = sys.argv[1:]
    who = "settings"
    if arguments[:1] == ["--who"] and len(arguments) >= 2:
        who, arguments = arguments[1], arguments[2:]
    refused = 0
    for argument in arguments:
        name, equals, value = argument.partition("=")
        if not equals or name not in RULES:
            print(f"basel: {who}: {argument!r}: not NAME=VALUE of a setting: {', '.join(RULES)}", file=sys.stderr)
            return USAGE_ERROR
        why = problem(name, value)
        if why:
            refused += 1
            print(f"basel: {who}: {name}={value!r}: {why}", file=sys.stderr)
    return USAGE_ERROR if refused else 0


if __name__ == "__main__":
    sys.exit(main())
