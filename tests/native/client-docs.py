#!/usr/bin/env python3
"""docs/protocol.md's part on the client library against the library itself: the C example
there is client/example_round_trip.c, character for character, and its tables of result codes
and malformed-reply reasons list exactly the header's enumerators with their values. And the
example keeps its promise of brevity: from the request's first field to the decoded identity
it takes at most 15 lines of C (blank and comment-only lines aside).

    client-docs.py PROTOCOL.md EXAMPLE.c veskel_client.h
"""
import re
import sys

# The lines of C a service's side takes from the request's fields to the decoded identity.
MOST_LINES = 15


def enum_values(header, name):
    """The enumerators of `typedef enum NAME { ... } NAME;` with their explicit values."""
    match = re.search(r"typedef enum %s \{(.*?)\} %s;" % (name, name), header, re.S)
    if not match:
        sys.exit("client-docs: no enum %s in the header" % name)
    body = re.sub(r"/\*.*?\*/", "", match.group(1), flags=re.S)
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"(\w+)\s*=\s*(\d+)", body)}


def table_values(section, first_column):
    """The rows of the table whose header row starts with `first_column`: name -> value."""
    lines = section.splitlines()
    for at, line in enumerate(lines):
        if line.startswith("| %s |" % first_column):
            rows = {}
            for row in lines[at + 2:]:
                if not row.startswith("|"):
                    break
                cells = [cell.strip() for cell in row.strip("|").split("|")]
                rows[cells[0].strip("`")] = int(cells[1])
            return rows
    sys.exit("client-docs: no table starting with '%s' in the library's part" % first_column)


def main():
    protocol_path, example_path, header_path = sys.argv[1:4]
    protocol = open(protocol_path, encoding="utf-8").read()
    example = open(example_path, encoding="utf-8").read()
    header = open(header_path, encoding="utf-8").read()
    start = protocol.find("\n## Using the client library")
    if start < 0:
        sys.exit("client-docs: no section 'Using the client library'")
    end = protocol.find("\n## ", start + 1)
    section = protocol[start:] if end < 0 else protocol[start:end]
    failures = []

    blocks = re.findall(r"```c\n(.*?)```", section, re.S)
    if example not in blocks:
        failures.append("the C example in the section is not %s as it stands" % example_path)

    for enum, column in (("VcResult", "Code"), ("VcMalformed", "Reason")):
        want = enum_values(header, enum)
        have = table_values(section, column)
        if enum == "VcMalformed":
            want.pop("VC_MALFORMED_NONE", None)  # no reason: not a row of the table
        if not want:
            failures.append("%s: no enumerators found" % enum)
        for name in sorted(set(want) | set(have), key=lambda n: want.get(n, have.get(n))):
            if name not in have:
                failures.append("%s: %s = %d is missing from the table" % (enum, name, want[name]))
            elif name not in want:
                failures.append("%s: the table lists %s, which the header does not have" % (enum, name))
            elif want[name] != have[name]:
                failures.append("%s: %s is %d in the header, %d in the table" % (enum, name, want[name], have[name]))
    body = example[example.find("  fields."):]  # the first field set, up to the identity copied
    body = body[:body.find("VcCopyIdentity(")]
    lines = [line for line in body.splitlines()
             if line.strip() and not line.strip().startswith(("/*", "*"))]
    if not lines or "VcCopyIdentity(" not in example:
        failures.append("the example has no request fields or no VcCopyIdentity")
    elif len(lines) > MOST_LINES:
        failures.append("the example takes %d lines from the request to the identity (at most %d)"
                        % (len(lines), MOST_LINES))
    for failure in failures:
        print("client-docs: " + failure, file=sys.stderr)
    if failures:
        return 1
    print("client-docs: example and both tables agree with the library")
    return 0


if __name__ == "__main__":
    sys.exit(main())
