#!/usr/bin/python3
"""Zips a folder reproducibly: paths (with its subfolders') sorted, under one top folder, each
entry with the same time (SOURCE_DATE_EPOCH, default 1980-01-01), fixed modes and no extra
fields. Only plain files go in; folders are implied by their files' paths.

    zip-folder.py OUT.zip FOLDER TOP
"""
import os
import sys
import time
import zipfile


def main():
    out, folder, top = sys.argv[1], sys.argv[2], sys.argv[3]
    epoch = max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800)
    stamp = time.gmtime(epoch)[:6]
    with zipfile.ZipFile(out, "w") as archive:
        names = []
        for parent, folders, files in os.walk(folder):
            for name in folders + files:
                path = os.path.join(parent, name)
                if os.path.islink(path) or not (os.path.isfile(path) or os.path.isdir(path)):
                    raise SystemExit("zip-folder: %s is not a plain file" % path)
            names += [os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/") for name in files]
        for name in sorted(names):
            path = os.path.join(folder, name)
            entry = zipfile.ZipInfo(top + "/" + name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = 0o644 << 16
            with open(path, "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


if __name__ == "__main__":
    main()
