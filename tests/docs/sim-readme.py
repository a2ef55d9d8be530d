#!/usr/bin/python3
"""Runs one example command of tools/service-sim/README.md as it is written there, under Wine,
and fails unless it ends with `result ok`.

The page's commands are its fenced blocks that start with `service-sim.exe` (but the synopsis,
`service-sim.exe [...`); their lines join at a
trailing `\\` or `^`. Only `--program` is changed, to the build's program. A command for a real
machine (its `--program` a Windows path: the integrators' check) has a person click the icon and
sign in to the EAP method's dialog; here, before its first `reply`, a `line` step waits for the
request to be taken and a posted `click` follows, and the stand-in EAP library answers in its
scripted mode.

    sim-readme.py README SERVICE-SIM.exe PROGRAM.exe INDEX COUNT

INDEX counts the commands from 1; COUNT is how many the page must hold, so that a command added to
the page without a test of its own fails here.
"""
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


def commands(page):
    blocks = re.findall(r"^```\n(.*?)^```", page, re.S | re.M)
    found = []
    for block in blocks:
        if not block.startswith("service-sim.exe ") or block.startswith("service-sim.exe ["):
            continue  # not a command, or the synopsis
        joined = re.sub(r"\s*[\\^]\n\s*", " ", block.strip())
        if "\n" in joined:
            sys.exit("sim-readme: a command spreads over lines without a continuation: %r" % block)
        found.append(shlex.split(joined)[1:])
    return found


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    readme, sim, program, index, count = sys.argv[1:6]
    with open(readme, encoding="utf-8") as f:
        found = commands(f.read())
    if len(found) != int(count):
        print("sim-readme: the page holds %d commands, the tests run %s" % (len(found), count))
        return 1
    args = found[int(index) - 1]
    env = dict(os.environ)
    at = args.index("--program")
    if re.match(r"[A-Za-z]:\\", args[at + 1]):
        # A person clicks and signs in: the posted click and the scripted stand-in do it here.
        env.update(STANDIN_MODE="script", STANDIN_IDENTITY="text:alice", STANDIN_USERDATA="hex:0a0b0c")
        # The click once the request is taken: a click with nothing pending only ends the run.
        at_reply = args.index("reply")
        args[at_reply:at_reply] = ["line", "Got Identity request", "click"]
    args[at + 1] = windows_path(program)
    print("sim-readme: service-sim.exe " + " ".join(shlex.quote(a) for a in args), flush=True)
    run = subprocess.run([os.path.join(ROOT, "tools", "wine-run"), sim] + args, env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output = run.stdout.replace("\r", "")
    print(output, end="")
    lines = output.splitlines()
    if run.returncode != 0 or not lines or lines[-1] != "result ok":
        print("sim-readme: the command did not end with 'result ok' (exit code %d)" % run.returncode)
        return 1
    print("sim-readme: command %s of %s ended with 'result ok'" % (index, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
