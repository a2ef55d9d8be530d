#!/usr/bin/python3
"""Every relative link of every document a zip ships leads to a file (or folder) of that same
zip, inside its top folder, and a link's #anchor to a heading of the document it names.

    shipped-links.py RELEASE-DIR     (every *.zip in it: the product's and the kit's)

First a zip of its own with one link of each bad kind must be refused, so that a check that
cannot fail does not pass."""
import glob
import io
import os
import posixpath
import re
import sys
import zipfile

LINK = re.compile(r"\]\(([^)\s]+)\)|^\[[^\]]+\]:\s*(\S+)|href=\"([^\"]+)\"", re.M)
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.M)
FENCE = re.compile(r"^```.*?^```", re.M | re.S)


def slug(heading):
    text = re.sub(r"[`*_]", "", heading).strip().lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def problems(archive):
    names = set(archive.namelist())
    folders = {posixpath.dirname(n) for n in names}
    folders |= {posixpath.dirname(f) for f in set(folders)}
    docs = {n: FENCE.sub("", archive.read(n).decode("utf-8")) for n in names if n.endswith(".md")}
    found, links = [], 0
    for doc, text in sorted(docs.items()):
        top = doc.split("/")[0]
        for match in LINK.finditer(text):
            link = next(g for g in match.groups() if g)
            if re.match(r"^[a-z][a-z0-9+.-]*:", link, re.I):
                continue
            links += 1
            path, _, anchor = link.partition("#")
            target = posixpath.normpath(posixpath.join(posixpath.dirname(doc), path)) if path else doc
            if not (target == top or target.startswith(top + "/")):
                found.append(f"{doc}: {link} leads out of the zip's folder")
            elif target not in names and target.rstrip("/") not in folders:
                found.append(f"{doc}: {link} leads to nothing in the zip")
            elif anchor and target in docs and anchor not in {slug(h) for h in HEADING.findall(docs[target])}:
                found.append(f"{doc}: {link} names no heading of {target}")
    return found, len(docs), links


def main():
    bad = io.BytesIO()
    with zipfile.ZipFile(bad, "w") as z:
        z.writestr("t/a.md", "# Top\n[x](b.md) [y](../../docs/c.md) [z](a.md#nowhere) [ok](a.md#top)\n"
                   "```\n[in a fence](ignored.md)\n```\n")
    found, _, _ = problems(zipfile.ZipFile(bad))
    if len(found) != 3:
        sys.exit(f"shipped-links: the check's own bad zip gave {found}, not its three bad links")
    if len(sys.argv) != 2:
        sys.exit("usage: shipped-links.py RELEASE-DIR")
    zips = sorted(glob.glob(os.path.join(sys.argv[1], "*.zip")))
    if len(zips) < 2:
        sys.exit(f"shipped-links: {len(zips)} zips in {sys.argv[1]}, not the product's and the kit's")
    status = 0
    for path in zips:
        found, docs, links = problems(zipfile.ZipFile(path))
        for line in found:
            print(f"FAILED  {posixpath.basename(path)}: {line}")
        if docs == 0:
            print(f"FAILED  {posixpath.basename(path)}: no document in it")
        if found or docs == 0:
            status = 1
        else:
            print(f"ok      {posixpath.basename(path)}: {links} relative links in {docs} documents, each leads into the zip")
    sys.exit(status)


main()
