#!/usr/bin/python3
"""docs/proof-on-windows.md against what it points at:

    proof_table_test.py SOURCE-DIR

The table has a row for each behaviour that Wine cannot show (each named by a word of its own
below); every windows-check line it quotes (`area: text`, cut at its first placeholder N or
WxH) is the start of a line that windows-check writes (its sources' string literals, adjacent
ones joined); every workflow step it names in double quotes is a step of the Windows
workflow; and the README says in one sentence that the workflow runs only where Windows
runners exist and that windows-check settles it on one machine. Exits 1 on any miss.
"""
import glob
import os
import re
import sys

BEHAVIOURS = ["rastls.dll", "DACL", "FILE_FLAG_FIRST_PIPE_INSTANCE", "quality-of-service",
              "WTSQueryUserToken", "Balloon", "toasts", "Keyboard", "Foreground", "DPI",
              "Authenticode", "MSVC", "GetNamedPipeServerProcessId"]
AREAS = ("machine:", "eap:", "shell:", "program:", "pipe:", "service:")


def windows_check_texts(source):
    """Every string literal of windows-check's sources, adjacent literals joined, in printf form."""
    texts = []
    for path in glob.glob(os.path.join(source, "tools", "windows-check", "*.cpp")):
        code = open(path, encoding="utf-8").read()
        for run in re.finditer(r'L"(?:[^"\\]|\\.)*"(?:\s*L"(?:[^"\\]|\\.)*")*', code):
            texts.append("".join(re.findall(r'L"((?:[^"\\]|\\.)*)"', run.group(0))).replace("\\\"", "\""))
    return texts


def matches(fragment, texts):
    """The fragment up to its first placeholder begins a windows-check format, whose %... fields
    stand for anything."""
    fixed = re.split(r" N\b| WxH\b", fragment)[0]
    for text in (t for t in texts if t.startswith(AREAS)):
        pattern = "".join(".*?" if re.fullmatch(r"%[-0-9.]*(?:l|h)?[sdu]|%0?[0-9]*l?X", piece or "")
                          else re.escape(piece) for piece in re.split(r"(%[-0-9.]*(?:l|h)?[sdu]|%0?[0-9]*l?X)", text))
        if re.match(pattern, fixed) or re.match("^" + re.escape(fixed), text):
            return True
    return False


def main():
    source = sys.argv[1]
    failures = []
    table = open(os.path.join(source, "docs", "proof-on-windows.md"), encoding="utf-8").read()
    rows = [line for line in table.splitlines() if line.startswith("| ") and not line.startswith("| What")]
    for word in BEHAVIOURS:
        if not any(word in row.split("|")[1] for row in rows):
            failures.append("no row names %s in its first column" % word)
    texts = windows_check_texts(source)
    quoted = [fragment for row in rows for fragment in re.findall(r"`([^`]+)`", row.split("|")[2])]
    for fragment in (f for f in quoted if f.startswith(AREAS)):
        if not matches(fragment, texts):
            failures.append("windows-check writes no line `%s`" % fragment)
    workflow = open(os.path.join(source, ".github", "workflows", "windows.yml"), encoding="utf-8").read()
    steps = set(re.findall(r"^\s+- name: (.+?)(?:\s+#.*)?$", workflow, re.M))
    for row in rows:
        for step in re.findall(r'"([^"]+)"', row.split("|")[2]):
            if step not in steps:
                failures.append('the workflow has no step "%s"' % step)
    readme = re.sub(r"\s+", " ", open(os.path.join(source, "README.md"), encoding="utf-8").read())
    sentence = [s for s in re.split(r"(?<=[.])\s+(?=[A-Z])", readme) if "windows.yml" in s]
    if not any("only where" in s and "Windows runners" in s and "windows-check" in s for s in sentence):
        failures.append("the README has no sentence on where the workflow runs and windows-check")
    for failure in failures:
        print("FAILED  " + failure)
    print("ok      %d rows, %d windows-check lines, the workflow's steps and the README" % (len(rows), len(quoted))
          if not failures else "%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
