#!/usr/bin/python3
"""The documents' defaults, counts, bounds and names against the code and the build they describe.

Each row of CLAIMS is a text a document must hold, with `{}` where the value goes, and where the
value comes from: a constant of the code, a count of files, the build's exe. The pages are read
with their lines joined and blanks collapsed, so a claim may be broken across lines. A row whose
text is not in its page fails and shows what the page says there instead. SAME_SETS are lists a
page must give whole (the simulator's steps); FALSE_CLAIMS lists claims found false once, which
must not come back.

    claims.py ROOT OBJDUMP EXE
"""
import glob
import os
import re
import subprocess
import sys

ROOT = OBJDUMP = EXE = None
WORDS = {2: "two", 3: "three", 4: "four", 5: "five", 6: "six", 7: "seven", 8: "eight", 9: "nine"}


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def flowed(path):
    return re.sub(r"\s+", " ", read(path))


def constant(path, name):
    """NAME's value in PATH: a #define, an enumerator or a `static const` (numbers as written)."""
    text = read(path)
    for pattern in (r"#define\s+%s\s+(\S+)", r"\b%s\s*=\s*([^,;\s]+)\s*[,;}]", r"\b%s\s*=\s*(\d+)"):
        match = re.search(pattern % re.escape(name), text)
        if match:
            return match.group(1).rstrip("u")
    raise LookupError("%s: no constant %s" % (path, name))


def ms(path, name):
    return int(constant(path, name), 0)


def seconds(path, name):
    value = ms(path, name)
    if value % 1000:
        raise LookupError("%s is %d ms, not whole seconds" % (name, value))
    return value // 1000


def sim_default_wait():
    match = re.search(r"options\.timeoutMs\s*=\s*(\d+);", read("tools/service-sim/sim_main.cpp"))
    if not match:
        raise LookupError("tools/service-sim/sim_main.cpp: no default for options.timeoutMs")
    return int(match.group(1))


def fuzz_harnesses():
    return WORDS[len(glob.glob(os.path.join(ROOT, "tests/fuzz/*_fuzz.cpp")))]


def win64_left_out():
    """The idle cases that ./dev's e2e-win64 stage leaves out beside the expiry, in words; the
    stage must leave out exactly the expiry and the idle-* cases."""
    match = re.search(r"-L '\^e2e\$' -E '([^']+)'", read("dev"))
    if not match:
        raise LookupError("dev: no -E pattern on the e2e-win64 stage")
    cases = [os.path.basename(p)[:-4] for p in glob.glob(os.path.join(ROOT, "tests/e2e/cases/*.sim"))]
    left = sorted(c for c in cases if re.search(match.group(1), "e2e_" + c.replace("-", "_")))
    idle = sorted(c for c in cases if c.startswith("idle-"))
    if left != sorted(["expiry"] + idle):
        raise LookupError("the e2e-win64 stage leaves out %s, not the expiry and the idle cases" % left)
    return WORDS[len(idle)]


def public_headers():
    match = re.search(r'PUBLIC_HEADER "([^"]+)"', read("client/CMakeLists.txt"))
    names = [os.path.basename(p) for p in match.group(1).split(";")]
    return ", ".join("`%s`" % n for n in names)


def imports():
    """The DLLs the built exe imports, as the pages name them: KERNEL32, USER32 and msvcrt."""
    dump = subprocess.run([OBJDUMP, "-p", EXE], check=True, capture_output=True, text=True).stdout
    names = sorted((n[:-4] for n in re.findall(r"DLL Name: (\S+)", dump)), key=lambda n: (n != n.upper(), n))
    if not names:
        raise LookupError("no imports found in %s" % EXE)
    return ", ".join(names[:-1]) + " and " + names[-1]


def result_comment(name):
    # The header's comment without its [permanent] or [retry ...] tag, which the page's table
    # gives a column of its own.
    match = re.search(r"\b%s = \d+,\s*/\* (.*?)(?: \[[^]]*\])? \*/" % name, read("client/veskel_client.h"))
    return match.group(1)


def test_summary():
    """The summary `./dev test` prints, its stages in the order dev runs them (counts left open)."""
    dev = read("dev")
    body = dev[dev.index("cmd_test() {"):]
    body = body[:body.index("\n}\n")]
    stages = []
    for line in body.splitlines():
        versions = re.search(r"for version in ([\w ]+); do", line)
        if versions:
            template = versions.group(1).split()
        ctest = re.search(r'stage_ctest "?([\w$-]+)"? ', line)
        if ctest and "$version" in ctest.group(1):
            stages += ["%s: ... of ... passed" % ctest.group(1).replace("$version", v) for v in template]
        elif ctest:
            stages.append("%s: ... of ... passed" % ctest.group(1))
        passed = re.search(r"stage_pass (\w+) (\w+)", line)
        if passed:
            stages.append("%s: %s" % passed.groups())
    if len(stages) < 5:
        raise LookupError("dev's cmd_test: only %d stages found" % len(stages))
    return "==> summary " + " ".join(stages) + " N passed, 0 failed"


def default_title():
    match = re.search(r'set\(PRODUCT_DISPLAY_NAME "([^"]+)" CACHE', read("CMakeLists.txt"))
    if not match:
        raise LookupError("CMakeLists.txt: no default PRODUCT_DISPLAY_NAME")
    return match.group(1)


WORKER = "src/worker/worker_loop.h"
ENDPOINT = "src/channel/pipe_endpoint.h"
SIM = "tools/service-sim/README.md"

# (page, text with {} for the value, the value)
CLAIMS = [
    # The simulator's default wait, and the sample lines that show it.
    (SIM, "`--timeout MS`: default of every wait ({}).", sim_default_wait),
    (SIM, "exit none: killed after {} ms", sim_default_wait),
    (SIM, 'no line containing "Notify" within {} ms', sim_default_wait),
    (SIM, "`WM_TRAY_NOTIFY` ({})", lambda: constant("src/tray/notify_icon.h", "WM_TRAY_NOTIFY")),
    (SIM, "`IDM_EXIT` ({})", lambda: constant("res/resource.h", "IDM_EXIT")),
    (SIM, "| `eapType` | {} |", lambda: re.search(r"request->eapType = (\d+);", read("tools/service-sim/sim_request.cpp")).group(1)),
    (SIM, "| `type` (or `msgType`) | {} |", lambda: constant(
        "src/channel/message_format.h", re.search(r"request->msgType = (\w+);", read("tools/service-sim/sim_request.cpp")).group(1))),
    (SIM, "| `totalLength` | {} + the data area |", lambda: constant("src/channel/message_format.h", "HEADER_SIZE")),
    # The Exit command, wherever a page tells who can give it.
    ("README.md", "`WM_COMMAND` {}", lambda: constant("res/resource.h", "IDM_EXIT")),
    ("docs/security.md", "`WM_COMMAND` {}", lambda: constant("res/resource.h", "IDM_EXIT")),
    ("docs/protocol.md", "`IDM_EXIT`, {})", lambda: constant("res/resource.h", "IDM_EXIT")),
    ("docs/protocol.md", 'the window of class "{}"', lambda: constant("src/tray/tray_window.h", "TRAY_CLASS_NAME")[2:-1]),
    ("README.md", "the build's `PRODUCT_DISPLAY_NAME`, by default `{}`", default_title),
    # Timings and bounds.
    ("docs/protocol.md", "| {} ms | idle time-out", lambda: ms(WORKER, "IDLE_TIMEOUT_MS")),
    ("docs/protocol.md", "| {} ms | request expiry", lambda: ms(WORKER, "REQUEST_EXPIRY_MS")),
    ("docs/protocol.md", "| {} ms | flush bound", lambda: ms(ENDPOINT, "FLUSH_BOUND_MS")),
    ("docs/protocol.md", "after the cut at most {} ms more", lambda: ms(ENDPOINT, "FLUSH_RETURN_MS")),
    ("docs/protocol.md", "| {} ms | balloon time-out", lambda: ms("src/tray/notify_icon.cpp", "BALLOON_TIMEOUT_MS")),
    ("docs/protocol.md", "ends at most about {} s after the reply",
     lambda: seconds(ENDPOINT, "FLUSH_BOUND_MS") + seconds(ENDPOINT, "FLUSH_RETURN_MS")),
    ("docs/protocol.md", "gets its failure reply {} s after it arrived",
     lambda: "%d to %d" % (seconds(WORKER, "REQUEST_EXPIRY_MS"),
                           seconds(WORKER, "REQUEST_EXPIRY_MS") + seconds(WORKER, "IDLE_TIMEOUT_MS"))),
    ("docs/protocol.md", "more often than every {} s", lambda: seconds(WORKER, "REQUEST_EXPIRY_MS")),
    ("README.md", "nobody clicked within {} s", lambda: seconds(WORKER, "REQUEST_EXPIRY_MS")),
    ("README.md", "more often than every {} s", lambda: seconds(WORKER, "REQUEST_EXPIRY_MS")),
    ("README.md", "Everything written at once must fit in {} bytes",
     lambda: constant("src/channel/message_format.h", "PIPE_BUFFER_SIZE")),
    ("README.md", "a packed, little-endian {}-byte header", lambda: constant("src/channel/message_format.h", "HEADER_SIZE")),
    ("docs/protocol.md", "A reply is at most {} bytes", lambda: constant("src/channel/message_format.h", "PIPE_BUFFER_SIZE")),
    ("docs/protocol.md", "its data area holds at most {} bytes",
     lambda: int(constant("src/channel/message_format.h", "PIPE_BUFFER_SIZE")) -
     int(constant("src/channel/message_format.h", "HEADER_SIZE"))),
    ("docs/protocol.md", "`VC_ERROR_NAME_TOO_LONG` | 2 | `connectionName` over {} bytes",
     lambda: constant("client/veskel_client.h", "VC_CONNECTION_NAME_MAX")),
    ("docs/protocol.md", "`VC_ERROR_SSID_TOO_LONG` | 3 | `ssidLength` over {} |", lambda: constant("client/veskel_client.h", "VC_SSID_MAX")),
    ("README.md", "``` {} ```", test_summary),
    # Counts of what the build and the tests hold.
    ("README.md", "The platform-free code has {} libFuzzer harnesses", fuzz_harnesses),
    ("README.md", "the expiry and the {} idle cases", win64_left_out),
    ("docs/decisions.md", "the target's PUBLIC_HEADER: {})", public_headers),
    ("README.md", "it imports only Windows' own {}.dll", imports),
    ("docs/security.md", "imports only {}.", imports),
    ("docs/design.md", "The exe imports only {};", imports),
    # The client library's own header says what protocol.md says of the code.
    ("docs/protocol.md", "| `VC_ERROR_BUFFER_TOO_SMALL` | 5 | {} |", lambda: result_comment("VC_ERROR_BUFFER_TOO_SMALL")),
    # Where two pages tell of one behaviour, both say it.
    ("docs/security.md", "for a request whose `totalLength` is below {} the header copied, and echoed",
     lambda: constant("src/channel/message_format.h", "HEADER_SIZE")),
]

def sim_steps_in_code():
    return set(re.findall(r'\{"([\w-]+)", STEP_', read("tools/service-sim/sim_script.cpp")))


def sim_steps_on_page():
    section = read(SIM).split("\n## Steps\n", 1)[1].split("\n\n| Field |", 1)[0]
    return set(n for row in section.splitlines() if row.startswith("| `")
               for n in re.findall(r"`([\w-]+)", row.split(" | ", 1)[0]))


# Lists that a page must give whole: (what, the page's, the code's).
SAME_SETS = [
    ("the simulator's steps in its page's table", sim_steps_on_page, sim_steps_in_code),
]

# Claims once found false: (page, text).
FALSE_CLAIMS = [
    (page, text) for page in ("README.md", "docs/protocol.md", "docs/security.md", "docs/design.md", SIM,
                              "tests/hostile/README.md")
    for text in ("the menu's Exit", "Every run therefore ends", "no run-time DLL", "static C and C++ run time")
]


def check():
    failures = []
    for page, text, source in CLAIMS:
        try:
            value = source()
            want = text.format(value)
        except (LookupError, OSError, subprocess.CalledProcessError, AttributeError) as error:
            failures.append("%s: %r: the value could not be read: %s" % (page, text, error))
            continue
        have = flowed(page)
        if want in have:
            print("ok      %-20s %s" % (page, want))
            continue
        before, after = text.split("{}")
        found = re.findall(re.escape(before) + r"(.{1,60}?)" + re.escape(after), have)
        found = sorted(set(f.split(before)[-1] for f in found))
        failures.append("%s, %r: the page says %s, the code or the build %r" %
                        (page, text, " or ".join(repr(f) for f in found) if found else "nothing of the kind", str(value)))
    for what, page_side, code_side in SAME_SETS:
        have, want = page_side(), code_side()
        if have == want and want:
            print("ok      %s: %d names" % (what, len(want)))
        else:
            failures.append("%s: the page lacks %s and names %s, which the code lacks" %
                            (what, sorted(want - have), sorted(have - want)))
    for page, text in FALSE_CLAIMS:
        if text.lower() in flowed(page).lower():
            failures.append("%s says again %r, which is false" % (page, text))
    for failure in failures:
        print("FAILED  " + failure)
    print("claims: %d checked, %d failed" % (len(CLAIMS) + len(SAME_SETS) + len(FALSE_CLAIMS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: claims.py ROOT OBJDUMP EXE")
    ROOT, OBJDUMP, EXE = sys.argv[1:4]
    sys.exit(check())
