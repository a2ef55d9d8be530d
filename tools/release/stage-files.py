#!/usr/bin/python3
"""Copies the files of one zip into its staging folder, and points the documents' links at what
ships beside them.

    stage-files.py ROOT STAGE < LIST

LIST has one line per file, SOURCE<TAB>DESTINATION (DESTINATION relative to STAGE, folders made
as needed). A document (*.md) that comes from the source tree ROOT links as it does in the tree;
each relative link whose target is another file of LIST is rewritten to that file's place in
STAGE, relative to the document's own place, anchor kept. Other links are left as they are (the
release tests then report any that lead nowhere). Each file keeps its bytes otherwise.
"""
import os
import re
import shutil
import sys

LINK = re.compile(r"(\]\()([^)\s]+)(\))")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: stage-files.py ROOT STAGE < LIST")
    root, stage = (os.path.realpath(p) for p in sys.argv[1:])
    files = []
    for number, line in enumerate(sys.stdin.read().splitlines(), 1):
        if not line.strip():
            continue
        parts = line.split("\t")
        if len(parts) != 2 or not parts[0] or not parts[1]:
            sys.exit(f"stage-files: line {number} is not SOURCE<TAB>DESTINATION: {line!r}")
        files.append((os.path.realpath(parts[0]), os.path.normpath(parts[1])))
    shipped = {source: destination for source, destination in files}
    destinations = [destination for _, destination in files]
    if len(set(destinations)) != len(destinations):
        sys.exit("stage-files: two files for one place")

    for source, destination in files:
        if not os.path.isfile(source):
            sys.exit(f"stage-files: no file {source} (for {destination})")
        target = os.path.join(stage, destination)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if not source.endswith(".md") or not source.startswith(root + os.sep):
            shutil.copyfile(source, target)
            continue
        with open(source, encoding="utf-8", newline="") as f:
            text = f.read()

        def relink(match, source=source, destination=destination):
            link = match.group(2)
            if re.match(r"^[a-z][a-z0-9+.-]*:", link, re.I) or link.startswith("#"):
                return match.group(0)
            path, _, anchor = link.partition("#")
            points_at = os.path.realpath(os.path.join(os.path.dirname(source), path))
            if points_at not in shipped:
                return match.group(0)
            new = os.path.relpath(shipped[points_at], os.path.dirname(destination) or ".")
            return match.group(1) + new + ("#" + anchor if anchor else "") + match.group(3)

        with open(target, "w", encoding="utf-8", newline="") as f:
            f.write(LINK.sub(relink, text))


main()
