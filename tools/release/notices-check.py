#!/usr/bin/python3
"""Checks THIRD-PARTY-NOTICES against the links of the shipped exes, as their GNU ld maps
(-Wl,-Map) record them:

    notices-check.py NOTICES BUILD-ROOT LETTER=MAP...

LETTER is the exe's letter in the notices' table (T, S, R). The toolchain's inputs of a link are
the archives that gave it at least one member (the map's "Archive member included" list) and
the objects it loaded by name (crt2u.o, crtbegin.o, ...), found by absolute path outside
BUILD-ROOT: what the project builds itself is ours, and so are the link-time optimiser's
*.ltrans*.o files. Every such input must have a line of the table that names it with that
letter, and every letter on a line of the table must come from its map: a notice that names
something the link did not take is as wrong as one that misses a piece. Prints what each link
took; exits 1 on any difference, and when a map shows no toolchain input at all (not a map of
a static link).
"""
import os
import re
import sys

MEMBER = re.compile(r"^(/\S+?\.a)\((\S+?)\)")  # archive(member) at the start of a line
LOAD = re.compile(r"^LOAD (/\S+\.o)$")
ENTRY = re.compile(r"^  (\S+\.(?:a|o)) +([A-Z](?: +[A-Z])*|(?: +[A-Z])+) {2,}\S")


def toolchain_inputs(map_path, build_root):
    """Name -> number of members (0 for a loaded object) of each toolchain input of one link."""
    inputs = {}
    in_members = False
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if line.startswith("Archive member included"):
                in_members = True
                continue
            if in_members and re.match(r"^(Discarded input sections|Memory Configuration|Allocating common)", line):
                in_members = False
            found = MEMBER.match(line) if in_members else None
            loaded = LOAD.match(line)
            path = found.group(1) if found else loaded.group(1) if loaded else None
            if path is None:
                continue
            path = os.path.normpath(path)
            if path.startswith(build_root + os.sep) or ".ltrans" in os.path.basename(path):
                continue
            name = os.path.basename(path)
            inputs[name] = inputs.get(name, 0) + (1 if found else 0)
    return inputs


def table(notices_path):
    """Name -> set of letters, from the lines of the notices' table."""
    entries = {}
    with open(notices_path, encoding="utf-8") as lines:
        for line in lines:
            match = ENTRY.match(line)
            if match:
                entries[match.group(1)] = set(match.group(2).split())
    return entries


def main():
    if len(sys.argv) < 4:
        raise SystemExit("usage: notices-check.py NOTICES BUILD-ROOT LETTER=MAP...")
    notices, build_root = sys.argv[1], os.path.normpath(os.path.abspath(sys.argv[2]))
    named = table(notices)
    failures = []
    claimed = {}
    for argument in sys.argv[3:]:
        letter, _, map_path = argument.partition("=")
        inputs = toolchain_inputs(map_path, build_root)
        claimed[letter] = set(inputs)
        listing = ", ".join("%s (%s)" % (name, count or "object") for name, count in sorted(inputs.items()))
        print("%s %s took: %s" % (letter, os.path.basename(map_path), listing or "nothing of the toolchain"))
        if not inputs:
            failures.append("%s: no toolchain input in the map (not a map of a static link?)" % map_path)
        for name in sorted(inputs):
            if letter not in named.get(name, set()):
                failures.append("%s links %s, which the notices do not name for %s" % (map_path, name, letter))
    for name, letters in sorted(named.items()):
        for letter in sorted(letters & set(claimed)):
            if name not in claimed[letter]:
                failures.append("the notices name %s for %s, which its link did not take" % (name, letter))
    if not named:
        failures.append("%s has no table of linked pieces" % notices)
    for failure in failures:
        print("FAILED  " + failure)
    if not failures:
        print("ok      the notices name every toolchain piece of %d link(s), and nothing else" % len(claimed))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
