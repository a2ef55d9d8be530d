#!/usr/bin/python3
"""Sets the fields of an MSI's summary information that wixl fills from the clock and the
random generator, so that the same inputs give the same MSI bytes:

    msi-summary.py FILE.msi PACKAGE-CODE EPOCH

PACKAGE-CODE ({XXXXXXXX-...}) becomes the revision number (the package code), EPOCH (Unix
seconds) the created and last-saved times. The fields are rewritten in place (they have fixed
sizes), so nothing else in the file moves. The file is an OLE compound file; the summary is its
stream "\\x05SummaryInformation", a property set.
"""
import struct
import sys

PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
VT_LPSTR, VT_FILETIME = 30, 64
END_OF_CHAIN = 0xFFFFFFFE


def chain(table, first):
    """The sector numbers of a chain, in order (a loop or a bad entry fails)."""
    sectors = []
    sector = first
    while sector != END_OF_CHAIN:
        if sector >= len(table) or len(sectors) > len(table):
            raise ValueError("broken sector chain")
        sectors.append(sector)
        sector = table[sector]
    return sectors


def read_fat(data, size, fat_count, difat_first):
    """The file allocation table: its sectors are listed in the header, then in DIFAT sectors."""
    difat = list(struct.unpack_from("<109I", data, 0x4C))
    sector = difat_first
    while sector < END_OF_CHAIN - 1 and len(difat) < fat_count + 109:
        entries = struct.unpack_from("<%dI" % (size // 4), data, (sector + 1) * size)
        difat.extend(entries[:-1])
        sector = entries[-1]
    fat = []
    for fat_sector in difat[:fat_count]:
        fat.extend(struct.unpack_from("<%dI" % (size // 4), data, (fat_sector + 1) * size))
    return fat


def stream_offsets(data, name):
    """The file offset of every byte of the named stream."""
    if data[:8] != b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1":
        raise ValueError("not an OLE compound file")
    shift, mini_shift = struct.unpack_from("<HH", data, 0x1E)
    size, mini = 1 << shift, 1 << mini_shift
    fat_count, dir_first = struct.unpack_from("<II", data, 0x2C)
    cutoff, minifat_first = struct.unpack_from("<II", data, 0x38)
    difat_first = struct.unpack_from("<I", data, 0x44)[0]
    fat = read_fat(data, size, fat_count, difat_first)

    def file_offsets(first):  # the bytes of a chain of full sectors
        return [(s + 1) * size + i for s in chain(fat, first) for i in range(size)]

    directory = file_offsets(dir_first)
    root_start = root_size = None
    for entry in range(len(directory) // 128):
        at = directory[entry * 128]
        name_bytes = struct.unpack_from("<H", data, at + 0x40)[0]
        kind = data[at + 0x42]
        start, length = struct.unpack_from("<II", data, at + 0x74)
        if kind == 5:  # the root entry (the first) holds the mini stream
            root_start, root_size = start, length
        entry_name = data[at:at + max(name_bytes - 2, 0)].decode("utf-16-le", "replace")
        if kind != 2 or entry_name != name:
            continue
        if length >= cutoff:
            return file_offsets(start)[:length]
        # A small stream lives in mini sectors of the root's mini stream.
        minifat = []
        for s in chain(fat, minifat_first):
            minifat.extend(struct.unpack_from("<%dI" % (size // 4), data, (s + 1) * size))
        ministream = file_offsets(root_start)[:root_size]
        return [ministream[s * mini + i] for s in chain(minifat, start) for i in range(mini)][:length]
    raise ValueError("no stream %r" % name)


def main():
    path, code, epoch = sys.argv[1], sys.argv[2].encode("ascii"), int(sys.argv[3])
    if len(code) != 38 or not (code.startswith(b"{") and code.endswith(b"}")):
        raise SystemExit("msi-summary: the package code must be {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}")
    data = bytearray(open(path, "rb").read())
    where = stream_offsets(data, "\x05SummaryInformation")
    stream = bytes(data[i] for i in where)
    section = struct.unpack_from("<I", stream, 44)[0]
    count = struct.unpack_from("<I", stream, section + 4)[0]
    filetime = struct.pack("<Q", (epoch + 11644473600) * 10000000)
    done = set()
    patch = {}
    for n in range(count):
        pid, offset = struct.unpack_from("<II", stream, section + 8 + 8 * n)
        at = section + offset
        kind = struct.unpack_from("<H", stream, at)[0]
        if pid == PID_REVNUMBER and kind == VT_LPSTR:
            length = struct.unpack_from("<I", stream, at + 4)[0]
            if length != 39:
                raise SystemExit("msi-summary: the revision number is not a package code")
            value = code + b"\0"
        elif pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and kind == VT_FILETIME:
            value = filetime
        else:
            continue
        start = at + (8 if kind == VT_LPSTR else 4)
        for i, byte in enumerate(value):
            patch[where[start + i]] = byte
        done.add(pid)
    if done != {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM}:
        raise SystemExit("msi-summary: the summary lacks the package code or its times")
    for offset, byte in patch.items():
        data[offset] = byte
    open(path, "wb").write(data)


if __name__ == "__main__":
    main()
