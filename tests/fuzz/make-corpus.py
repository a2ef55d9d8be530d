#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz harnesses: the edge cases of the pipe's message format
as bytes, one file per case, into corpus/<harness>/seed-<case>. Crash regressions found later
live beside them as crash-<name> files and are never written or removed by this script.

    tests/fuzz/make-corpus.py        (re-run after changing a case; the files are committed)
"""
import os
import struct

HEADER_SIZE = 214
PIPE_BUFFER_SIZE = 4096
HERE = os.path.dirname(os.path.abspath(__file__))


def header(msg_type=1, total=HEADER_SIZE, eap_type=25, name=b"Office LAN", ssid=b"",
           ssid_length=None, flags=0, conn=(0, 0), user=(0, 0), ui=(0, 0)):
    """The 214-byte request header; each block pair is (size, offset)."""
    if ssid_length is None:
        ssid_length = len(ssid)
    data = struct.pack("<BIIII", msg_type, total, 0x11111111, eap_type, 0x22222222)
    data += name.ljust(132, b"\0")[:132] + ssid.ljust(33, b"\0")[:33]
    data += struct.pack("<IIIIIIII", ssid_length, flags, conn[0], conn[1], user[0], user[1],
                        ui[0], ui[1])
    assert len(data) == HEADER_SIZE
    return data


def request(total, **fields):
    """A whole request of `total` bytes: the header and a counting data area."""
    head = header(total=total, **fields)
    body = bytes(i & 0xFF for i in range(max(total - HEADER_SIZE, 0)))
    return head + body


def reply_case(builder, head, first, second, data=b"", fold=False):
    """An input of the reply-builder harness: mode byte, header, two sizes, data."""
    mode = {"failure": 0, "identity": 1, "interactive": 2}[builder] | (4 if fold else 0)
    return bytes([mode]) + head + struct.pack("<II", first, second) + data


def utf16(text):
    return text.encode("utf-16-le")


REPLY_BUILDER = {
    "failure-ui-50": reply_case("failure", header(msg_type=2, ui=(50, 0)), 0, 0),
    "failure-identity": reply_case("failure", header(conn=(40, 0), user=(7, 9)), 0, 0),
    "identity-100-abc": reply_case("identity", header(), 100, 3, bytes(100) + utf16("abc")),
    "identity-empty-name": reply_case("identity", header(ui=(77, 5)), 10, 0, b"u" * 10),
    "identity-no-user-data": reply_case("identity", header(user=(9, 9)), 0, 4, utf16("user")),
    "identity-3880-1": reply_case("identity", header(), 3880, 1, b"\1" * 3880 + utf16("x")),
    "identity-3880-2": reply_case("identity", header(), 3880, 2, b"\1" * 3880 + utf16("xy")),
    "identity-0-1941": reply_case("identity", header(), 0, 1941, utf16("n" * 1941)),
    # 2 * 0x80000000 is 0 in 32 bits: the limit must be computed wider.
    "identity-units-wrap": reply_case("identity", header(), 0, 0x80000000),
    "identity-sum-wrap": reply_case("identity", header(), 0xFFFFFFFF, 1),
    "identity-folded": reply_case("identity", header(), 5000, 100, b"folded", fold=True),
    "interactive-3882": reply_case("interactive", header(msg_type=2), 3882, 0, b"\2" * 3882),
    "interactive-3883": reply_case("interactive", header(msg_type=2), 3883, 0, b"\2" * 3883),
    "interactive-empty": reply_case("interactive", header(msg_type=2, ui=(50, 3)), 0, 0),
    "interactive-max": reply_case("interactive", header(msg_type=2), 0xFFFFFFFF, 0),
}


def batch(*parts, length=None):
    """A read made of the given requests back to back, cut to `length` bytes if given."""
    data = b"".join(parts)
    return data if length is None else data[:length]


BATCH_SPLIT = {
    "254-then-214": batch(request(254, conn=(40, 0)), request(214, msg_type=2)),
    "identity-block-offset-16": request(270, conn=(40, 16)),
    "total-length-0": header(total=0) + bytes(100),
    "second-total-length-0": batch(request(254, conn=(40, 0)), header(total=0), request(214)),
    "300-of-400": batch(request(400, msg_type=2, ui=(100, 86)), length=300),
    "213-bytes": request(214)[:213],
    "20-left-over": batch(request(254, conn=(40, 0)), bytes(range(20))),
    "type-7-between": batch(request(214), request(230, msg_type=7), request(240, msg_type=2,
                                                                           ui=(26, 0))),
    "conn-offset-wrap": request(254, conn=(0x20, 0xFFFFFFF0)),
    "ui-offset-wrap": request(254, msg_type=2, ui=(0x20, 0xFFFFFFF0)),
    "size-wrap": request(254, conn=(0xFFFFFFF0, 0x20)),
    "block-one-past": request(254, conn=(41, 0)),
    "block-at-buffer-end": request(PIPE_BUFFER_SIZE, msg_type=2, ui=(100, PIPE_BUFFER_SIZE - 314)),
    "past-buffer-end": header(total=PIPE_BUFFER_SIZE + 1),
    "second-past-buffer-end": batch(request(300), header(total=PIPE_BUFFER_SIZE - 299)),
    "short-total-length": batch(header(total=100), request(214)),
    "total-length-1": header(total=1) + bytes(HEADER_SIZE),
    "block-past-short-read": batch(request(4000, conn=(3000, 500)), length=1000),
    "eap-type-21": request(254, eap_type=21, conn=(40, 0)),
    "full-buffer-of-214": b"".join(request(214, msg_type=1 + i % 2) for i in range(19))
                          + bytes(PIPE_BUFFER_SIZE - 19 * 214),
}


def reply(msg_type, total=None, data=b"", conn=(0, 0), user=(0, 0), ui=(0, 0)):
    """A reply as received (the parse mode of the client-reply harness): header and data."""
    if total is None:
        total = HEADER_SIZE + len(data)
    return bytes([0]) + header(msg_type=msg_type, total=total, conn=conn, user=user, ui=ui) + data


def round_trip(builder, head, first, second, data=b""):
    """An input of the client-reply harness's round-trip mode: builder, header, sizes, data."""
    mode = 1 | {"failure": 0, "identity": 2, "interactive": 4}[builder]
    return bytes([mode]) + head + struct.pack("<II", first, second) + data


CLIENT_REPLY = {
    "failure-ui-50": reply(0, ui=(50, 0)),
    "failure-pairs-far": reply(0, conn=(0xFFFFFFF0, 0xFFFFFFF0), user=(9, 9), ui=(50, 7)),
    "identity-100-abc": reply(1, data=bytes(100) + utf16("abc"), conn=(40, 0), user=(100, 0),
                              ui=(3, 100)),
    "identity-empty": reply(1, user=(0x12345678, 0), ui=(0x9ABCDEF0, 0)),
    "identity-odd": reply(1, data=b"\1" * 5, user=(4, 0), ui=(0, 4)),
    "identity-offset-wrap": reply(1, data=bytes(6), user=(0xFFFFFFFC, 0), ui=(5, 0xFFFFFFFC)),
    "identity-user-size-differs": reply(1, data=b"\x07", user=(2, 0), ui=(0, 1)),
    "identity-user-past-end": reply(1, data=bytes(6), user=(7, 0), ui=(0, 7)),
    "interactive-24": reply(2, data=bytes(range(24)), ui=(24, 0)),
    "interactive-empty": reply(2, ui=(50, 0)),
    "interactive-block-past-end": reply(2, data=bytes(24), ui=(25, 0)),
    "interactive-offset-wrap": reply(2, data=bytes(24), ui=(25, 0xFFFFFFFF)),
    "total-short": reply(2, total=237, data=bytes(24), ui=(24, 0)),
    "total-long": reply(2, total=239, data=bytes(24), ui=(24, 0)),
    "header-cut": reply(0)[:HEADER_SIZE],
    "unknown-type": reply(3),
    "over-4096": reply(2, data=bytes(3883), ui=(3883, 0)),
    "trip-failure": round_trip("failure", header(msg_type=2, ui=(50, 0)), 0, 0),
    "trip-identity-100-abc": round_trip("identity", header(user=(9, 9)), 100, 3, b"user"),
    "trip-identity-no-user-data": round_trip("identity", header(user=(9, 9)), 0, 4, b"name"),
    "trip-identity-empty": round_trip("identity", header(ui=(77, 5)), 10, 0),
    "trip-identity-3880-1": round_trip("identity", header(), 3880, 1),
    "trip-interactive-3882": round_trip("interactive", header(msg_type=2), 3882, 0, b"\2"),
    "trip-interactive-empty": round_trip("interactive", header(msg_type=2, ui=(50, 3)), 0, 0),
}


def build(interactive=False, twice=False, name=b"Office LAN", ssid=b"", data=b"", name_count=None,
          ssid_count=None, eap_type=25, flags=0):
    """An input of the client-request harness: mode, four fields, the two counts, the bytes."""
    mode = (1 if interactive else 0) | (2 if twice else 0)
    name_count = len(name) if name_count is None else name_count
    ssid_count = len(ssid) if ssid_count is None else ssid_count
    return bytes([mode]) + struct.pack("<IIII", 0x11111111, eap_type, 0x22222222, flags) + \
        bytes([name_count, ssid_count]) + name + ssid + data


CLIENT_REQUEST = {
    "identity-office-lab": build(ssid=b"Lab", data=bytes(range(40))),
    "interactive-twice": build(interactive=True, twice=True, data=b"\x01" * 24),
    "no-block": build(),
    "name-131": build(name=b"n" * 131),
    "name-132": build(name=b"n" * 132),
    "name-nul-inside": build(name=b"Off\0ice"),
    "ssid-32": build(ssid=b"s" * 32),
    "ssid-33": build(ssid=b"s" * 33),
    "block-3882": build(name=b"", data=bytes(3882)),
    "block-3883": build(name=b"", data=bytes(3883)),
    "latin1": build(name=b"Caf\xe9", ssid=b"r\xe9seau", data=b"\xff"),
}


def prompt(name=b"Office LAN", ssid=b"", ssid_length=None, reenter=False):
    """An input of the prompt-text harness: switches, ssidLength, the two fields unpadded
    beyond their own bytes (the harness fills the rest with zeros)."""
    if ssid_length is None:
        ssid_length = len(ssid)
    return bytes([1 if reenter else 0]) + struct.pack("<I", ssid_length) + \
        name.ljust(132, b"\0")[:132] + ssid[:33]


PROMPT_TEXT = {
    "enter-with-ssid": prompt(ssid=b"corp-wifi"),
    "reenter-with-ssid": prompt(ssid=b"corp-wifi", reenter=True),
    "ssid-length-0-with-ssid": prompt(ssid=b"corp-wifi", ssid_length=0),
    "ssid-length-only": prompt(ssid=b"", ssid_length=9),
    "ssid-length-high-bit": prompt(ssid=b"x", ssid_length=0x80000000),
    "empty-name": prompt(name=b""),
    "name-63": prompt(name=b"n" * 63),
    "name-64": prompt(name=b"n" * 64),
    "name-131": prompt(name=b"n" * 131),
    "name-132-no-nul": prompt(name=b"n" * 132),
    "ssid-32": prompt(ssid=b"s" * 32),
    "ssid-33-no-nul": prompt(ssid=b"s" * 33),
    "latin1-bytes": prompt(name=b"Caf\xe9 \xff", ssid=b"r\xe9seau\x80", reenter=True),
    "utf8-names": prompt(name=b"Caf\xc3\xa9 \xe2\x82\xac", ssid=b"r\xc3\xa9seau \xf0\x9f\x98\x80"),
    "utf8-pair-at-title-cut": prompt(name=b"a" * 62 + b"\xf0\x9f\x98\x80"),
    "utf8-3-byte-at-title-cut": prompt(name=b"a" * 62 + b"\xe2\x82\xac"),
    "utf8-invalid-forms": prompt(name=b"\xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80", ssid=b"\xe0\x80\xaf"),
    "utf8-cut-by-ssid-end": prompt(ssid=b"s" * 32 + b"\xc3"),
}


def write(harness, cases):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    for name, data in cases.items():
        with open(os.path.join(folder, "seed-" + name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("reply_builder", REPLY_BUILDER)
    write("batch_split", BATCH_SPLIT)
    write("prompt_text", PROMPT_TEXT)
    write("client_reply", CLIENT_REPLY)
    write("client_request", CLIENT_REQUEST)
