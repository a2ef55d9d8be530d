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

    sim-readme.py README SERVICE-SIM.exe PROGRAM.exe samples

The page's "Output lines" instead: a few runs (SAMPLE_RUNS) make the simulator print each kind of
line, and every sample line of the page must be one of the lines they printed. A sample's `N`,
`MS`, `TEXT`, `<hex>` and `...` stand for any value, as do the figures that vary from run to run
(ms, pid, times, memory); the default wait the pages quote is checked against the code by
claims.py. The samples no run can make (SAMPLES_NOT_MADE) are named there with the reason.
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


# The runs that print the page's sample lines: (stand-in environment, options, steps). A run
# may fail on purpose (the lines of a failed step); its output counts all the same.
SCRIPTED = {"STANDIN_MODE": "script", "STANDIN_IDENTITY": "text:alice", "STANDIN_USERDATA": "hex:0a0b0c"}
SAMPLE_RUNS = [
    (SCRIPTED, [], ["no-connect", "timeout=2000", "start", "connect", "encode", "type=1", "connData=0102",
                    "send", "type=1", "connectionName=Office", "ssid=Lab", "connData=0102",
                    "line", "Got Identity request", "no-line", "Notify", "click", "reply", "kind=identity",
                    "memory", "exit", "code=0", "wait-no-window"]),
    (SCRIPTED, ["--timestamps"], ["connect", "send", "type=1", "connData=0102", "menu-exit", "exit", "code=0"]),
    (dict(SCRIPTED, STANDIN_UI_OUTPUT="hex:0a0b0c"), [], ["connect", "send", "type=2", "uiData=0a0b", "line", "Got Interactive UI request",
                    "balloon-click", "reply", "kind=interactive", "exit"]),
    ({}, [], ["connect", "send", "type=7", "connData=00", "+", "type=7", "connData=00", "disconnect", "connect",
              "send", "type=1", "connData=0102", "line", "Got Identity request", "wait-window", "sleep", "100",
              "click", "dialog", "Network sign-in", "set", "1002=alice", "1003=secret", "press", "ok",
              "reply", "kind=identity", "exit", "code=0"]),
    ({}, ["--title", "none"], ["no-window-until-exit", "timeout=5000"]),
    ({}, ["--timeout", "2000"], ["connect", "sleep", "10", "line", "Notify"]),
    ({}, [], ["connect", "reply", "timeout=500"]),
    ({}, [], ["connect", "send", "type=1", "line", "Got Identity request", "click", "reply", "kind=failure", "reply"]),
    ({}, [], ["connect", "send", "type=1", "connData=0102", "line", "Got Identity request", "exit", "timeout=1000"]),
]
SAMPLES_NOT_MADE = {
    "exception 1: code=0xc0000005 address=0x... first-chance": "the program would have to crash",
    'reply kind=malformed reason="identity of an odd byte count" bytes=221 ... data=<hex>':
        "the program writes no malformed reply (the library's tests read such bytes)",
    "reply short: pipe closed after N bytes data=<hex>": "the program writes each reply whole, in one write",
}
HEADS = ("step", "start", "debug", "exception", "connect", "no-connect", "disconnect", "send", "encode", "reply",
         "post", "window", "sleep", "line", "no-line", "dialog", "memory", "exit", "time", "error:", "result")
VARYING = r"(\b(?:ms|pid|start|end|t)=)[0-9.]+|(within |after )\d+( ms)"


def samples(page):
    """The sample lines of the page's "Output lines" block, without the explanations beside them."""
    section = page.split("\n## Output lines\n", 1)[1]
    block = re.search(r"^```\n(.*?)^```", section, re.S | re.M).group(1)
    block = re.sub(r"\n {6}(?=\S)", " ", block)  # a sample's continuation lines
    found = []
    for line in block.splitlines():
        for piece in re.split(r" {3,}| \| ", line.strip()):
            if piece.split(" ", 1)[0] in HEADS:
                found.append(piece)
    return found


def sample_pattern(sample):
    text = re.sub(VARYING, lambda m: (m.group(1) or m.group(2)) + "\0" + (m.group(3) or ""), sample)
    parts = re.split(r"(\0|\.\.\.|<hex>|\bN\b|\bMS\b|\bTEXT\b)", text)
    anything = {"\0": r"[0-9.]+", "...": r".*", "<hex>": r"[0-9a-f]*", "N": r"\d+", "MS": r"\d+", "TEXT": r".*"}
    return re.compile("".join(anything.get(part, re.escape(part)) for part in parts))


def run_sim(sim, args, env_extra):
    env = dict(os.environ)
    env.update(env_extra)
    print("sim-readme: service-sim.exe " + " ".join(shlex.quote(a) for a in args), flush=True)
    run = subprocess.run([os.path.join(ROOT, "tools", "wine-run"), sim] + args, env=env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output = run.stdout.replace("\r", "")
    print(output, end="")
    return run.returncode, output.splitlines()


def check_samples(page, sim, program):
    printed = []
    for env, options, steps in SAMPLE_RUNS:
        printed += run_sim(sim, ["--program", windows_path(program), "--debug"] + options + steps, env)[1]
    failures = []
    found = samples(page)
    for sample in found:
        if sample in SAMPLES_NOT_MADE:
            print("sim-readme: not made by a run (%s): %s" % (SAMPLES_NOT_MADE[sample], sample))
        elif not any(sample_pattern(sample).fullmatch(line) for line in printed):
            failures.append(sample)
    for sample in failures:
        print("sim-readme: no run printed the page's sample line: " + sample)
    missing = sorted(set(SAMPLES_NOT_MADE) - set(found))
    if missing:
        print("sim-readme: samples named as not made are not on the page: %s" % missing)
    if len(found) < 20:
        print("sim-readme: only %d sample lines found on the page" % len(found))
        return 1
    print("sim-readme: %d sample lines, %d printed by no run" % (len(found), len(failures)))
    return 1 if failures or missing else 0


def main():
    if len(sys.argv) == 5 and sys.argv[4] == "samples":
        with open(sys.argv[1], encoding="utf-8") as f:
            return check_samples(f.read(), sys.argv[2], sys.argv[3])
    readme, sim, program, index, count = sys.argv[1:6]
    with open(readme, encoding="utf-8") as f:
        found = commands(f.read())
    if len(found) != int(count):
        print("sim-readme: the page holds %d commands, the tests run %s" % (len(found), count))
        return 1
    args = found[int(index) - 1]
    env_extra = {}
    at = args.index("--program")
    if re.match(r"[A-Za-z]:\\", args[at + 1]):
        # A person clicks and signs in: the posted click and the scripted stand-in do it here.
        env_extra = SCRIPTED
        # The click once the request is taken: a click with nothing pending only ends the run.
        at_reply = args.index("reply")
        args[at_reply:at_reply] = ["line", "Got Identity request", "click"]
    args[at + 1] = windows_path(program)
    status, lines = run_sim(sim, args, env_extra)
    if status != 0 or not lines or lines[-1] != "result ok":
        print("sim-readme: the command did not end with 'result ok' (exit code %d)" % status)
        return 1
    print("sim-readme: command %s of %s ended with 'result ok'" % (index, count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
