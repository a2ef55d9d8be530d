#!/usr/bin/python3
"""Runs the demo (tools/demo/demo) and compares what it prints with the README's sample of it,
line for line: every line the demo prints must be in the sample, in its order, and every line of
the sample must come. Three things may differ: a sample line `    ...` stands for any lines of the
decoded reply, the number of seconds in "done in N s" is the run's own, and the first line (the
demo's prefix being prepared) comes only on a first run.

    demo-output.py README BUILD-ROOT
"""
import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FIRST_RUN = "==> demo: preparing the demo's own Wine prefix"


def sample(readme):
    for block in re.findall(r"^```\n(.*?)^```", readme, re.S | re.M):
        if block.startswith("==> demo:"):
            return block.splitlines()
    sys.exit("demo-output: the README has no sample of the demo's output")


def same(want, got):
    if want.startswith("==> demo: done in "):
        return re.fullmatch(re.sub(r"done\\ in\\ \d+\\ s", r"done\\ in\\ \\d+\\ s", re.escape(want)), got) is not None
    return want == got


def difference(want, got):
    """None when the run printed the sample, else where it left it first."""
    at = 0
    for i, line in enumerate(want):
        if line.startswith(FIRST_RUN):
            at += at < len(got) and got[at] == line
            continue
        if line == "    ...":
            following = want[i + 1] if i + 1 < len(want) else None
            while at < len(got) and got[at].startswith("    ") and not (following and same(following, got[at])):
                at += 1
            continue
        if at >= len(got):
            return "the sample's line %r did not come" % line
        if not same(line, got[at]):
            return "the sample says %r where the demo printed %r" % (line, got[at])
        at += 1
    return "the demo printed more: %r" % got[at:] if at < len(got) else None


def main():
    readme_path, build = sys.argv[1:3]
    with open(readme_path, encoding="utf-8") as f:
        lines = sample(f.read())
    run = subprocess.run([os.path.join(ROOT, "tools", "demo", "demo"), "--build", build],
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output = run.stdout
    print(output, end="")
    # The demo names its files as under the checkout's build/; another build root shows as itself.
    root, shown = os.path.realpath(ROOT), os.path.realpath(build)
    shown = os.path.relpath(shown, root) if shown.startswith(root + os.sep) else shown
    output = output.replace(" %s/demo/" % shown, " build/demo/")
    if run.returncode != 0:
        print("demo-output: the demo failed (exit code %d)" % run.returncode)
        return 1
    differs = difference(lines, output.splitlines())
    if differs:
        print("demo-output: the demo's output differs from the README's sample: " + differs)
        return 1
    print("demo-output: every line the demo printed is the README's sample (%d lines)" % len(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
