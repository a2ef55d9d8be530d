#!/usr/bin/env python3
"""Runs the benchmarks and prints one table: each figure of the tray program beside a baseline
measured in the same run, as the median of several runs with their minimum and maximum.

    tools/bench/bench.py --build BUILD-ROOT [--quick] [--runs N] [--idle SECONDS]

The host part (Google Benchmark) runs directly; the Wine part runs this script again inside
tools/wine-session with the build's prefix (--wine-part) and hands its samples back as JSON.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from datetime import date

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FLOOR_LINE = "<bench> Got request"
WAKEUP_MS = 5000
SIZE_GOAL = 48 * 1024
PIPE_ROOT = "\\\\.\\pipe\\"


# ---------------------------------------------------------------- host part


def run_host(build, repetitions):
    exe = os.path.join(build, "native", "bin", "intake_bench")
    if not os.path.exists(exe):
        return {"error": "no " + exe + " (Google Benchmark missing?)"}
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    subprocess.run([exe, "--benchmark_repetitions=%d" % repetitions, "--benchmark_min_time=0.1",
                    "--benchmark_out=" + path, "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(path) as f:
        data = json.load(f)
    os.unlink(path)
    samples = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration":
            samples.setdefault(b["run_name"], []).append(b["cpu_time"])
    return {"samples": samples}


# ---------------------------------------------------------------- Wine part


def unix_task_counters(pid):
    """CPU nanoseconds and context switches of every thread of a host process."""
    cpu = switches = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return None
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                cpu += int(f.read().split()[0])
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass
    return cpu, switches


def find_unix_pid(exe, args):
    """The host process that Wine runs `exe` with `args` in (not the probe that started it)."""
    want = os.path.basename(exe).lower()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                parts = [p.decode(errors="replace") for p in f.read().split(b"\0") if p]
        except OSError:
            continue
        if not parts:
            continue
        name = parts[0].replace("\\", "/").rsplit("/", 1)[-1].lower()
        if name == want and parts[1:1 + len(args)] == args:
            return int(entry)
    return None


class ProbeRun:
    """One run of bench_probe.exe against one program, read line by line."""

    def __init__(self, env, probe, probe_args, exe, exe_args=(), timeout=60):
        self.exe, self.exe_args = exe, list(exe_args)
        self.values = {}
        self.host = {}
        cmd = [env["wine_run"], probe] + list(probe_args) + ["--", exe] + self.exe_args
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, text=True)
        self.timeout = timeout
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        pid = None
        begin = None
        begin_time = None
        for line in self.proc.stdout:
            line = line.strip()
            if line == "idle_begin":
                pid = find_unix_pid(self.exe, self.exe_args)
                begin = unix_task_counters(pid) if pid else None
                begin_time = time.monotonic()
            elif line == "idle_end":
                end = unix_task_counters(pid) if pid else None
                if begin and end:
                    self.host = {"cpu_us": (end[0] - begin[0]) / 1000.0,
                                 "switches": end[1] - begin[1],
                                 "wall_s": time.monotonic() - begin_time}
            elif "=" in line:
                key, value = line.split("=", 1)
                try:
                    self.values[key] = float(value)
                except ValueError:
                    self.values[key] = value

    def wait(self):
        try:
            self.proc.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.thread.join()
        if self.values.get("ok") != 1.0:
            sys.stderr.write("bench: a run of %s failed: %s\n" % (os.path.basename(self.exe), self.values))
        return self


def probe(env, probe_args, exe, exe_args=(), timeout=60):
    return ProbeRun(env, env["probe"], probe_args, exe, exe_args, timeout).wait()


def run_wine(build, runs, idle_s, out_path):
    bin_dir = os.path.join(build, "win32", "bin")
    env = {"wine_run": os.path.join(ROOT, "tools", "wine-run"),
           "probe": os.path.join(bin_dir, "bench_probe.exe")}
    tray = os.path.join(bin_dir, "VeskelTray.exe")
    floor = os.path.join(bin_dir, "bench_floor.exe")
    s = {k: [] for k in ("tray_listen", "floor_listen", "tray_line", "floor_line", "tray_click",
                         "tray_click_debugged", "pingpong", "standin", "tray_idle_cpu",
                         "floor_idle_cpu", "wake_idle_cpu", "tray_host_cpu", "floor_host_cpu",
                         "wake_host_cpu", "tray_switches", "floor_switches", "wake_switches",
                         "tray_peak_ws", "floor_peak_ws", "tray_private", "floor_private",
                         "reply_types", "line_cost", "signal_cost", "handoff_cost", "click_lines",
                         "line_lines")}

    # Warm-up: the first process after the server start pays for loading Wine itself.
    probe(env, ["--no-debug", "--no-request"], floor)
    probe(env, ["--no-debug", "--click"], tray)

    for _ in range(runs):  # the program argument is not used by these two
        r = probe(env, ["--standin", "200", "--line-cost", "200", "--signal-cost", "200",
                        "--handoff-cost", "200"], tray)
        s["standin"].append(r.values.get("standin_us"))
        s["line_cost"].append(r.values.get("line_cost_us"))
        s["signal_cost"].append(r.values.get("signal_cost_us"))
        s["handoff_cost"].append(r.values.get("handoff_cost_us"))

    # Start to listening: many short runs, the program and the floor taking turns.
    for _ in range(max(2 * runs, 9)):
        r = probe(env, ["--no-debug", "--no-request"], tray)
        s["tray_listen"].append(r.values.get("start_to_listen_us"))
        r = probe(env, ["--no-debug", "--no-request"], floor)
        s["floor_listen"].append(r.values.get("start_to_listen_us"))

    floor_line = ["--line", FLOOR_LINE]
    for _ in range(runs):
        r = probe(env, ["--no-debug", "--click"], tray)
        s["tray_click"].append(r.values.get("click_to_reply_us"))
        s["reply_types"].append(r.values.get("reply_type"))
        r = probe(env, ["--click"], tray)
        s["tray_line"].append(r.values.get("write_to_line_us"))
        s["line_lines"].append(r.values.get("lines_to_line"))
        s["tray_click_debugged"].append(r.values.get("click_to_reply_us"))
        s["click_lines"].append(r.values.get("click_lines"))
        r = probe(env, floor_line + ["--pingpong", "200"], floor)
        s["floor_line"].append(r.values.get("write_to_line_us"))
        s["pingpong"].append(r.values.get("pingpong_us"))

    # Idle with a request pending: the program and two floors side by side (own pipe names).
    idle_ms = str(int(idle_s * 1000))
    for _ in range(max(1, min(runs, 3))):
        pipe_a, pipe_b = PIPE_ROOT + "veskel_bench_floor", PIPE_ROOT + "veskel_bench_wake"
        timeout = idle_s + 60
        group = [
            ProbeRun(env, env["probe"], ["--no-debug", "--idle", idle_ms, "--click"], tray,
                     timeout=timeout),
            ProbeRun(env, env["probe"], ["--no-debug", "--idle", idle_ms, "--pipe", pipe_a], floor,
                     ["--pipe=" + pipe_a], timeout=timeout),
            ProbeRun(env, env["probe"], ["--no-debug", "--idle", idle_ms, "--pipe", pipe_b], floor,
                     ["--pipe=" + pipe_b, "--wakeups=%d" % WAKEUP_MS], timeout=timeout),
        ]
        for run in group:
            run.wait()
        tray_run, floor_run, wake_run = group
        for name, run in (("tray", tray_run), ("floor", floor_run), ("wake", wake_run)):
            s[name + "_idle_cpu"].append(run.values.get("idle_cpu_us"))
            s[name + "_host_cpu"].append(run.host.get("cpu_us"))
            s[name + "_switches"].append(run.host.get("switches"))
        for name, run in (("tray", tray_run), ("floor", floor_run)):
            s[name + "_peak_ws"].append(run.values.get("peak_working_set"))
            private = run.values.get("private_bytes") or run.values.get("pagefile_bytes")
            s[name + "_private"].append(private)

    with open(out_path, "w") as f:
        json.dump({"samples": s, "tray_size": os.path.getsize(tray),
                   "floor_size": os.path.getsize(floor), "idle_s": idle_s}, f)


# ---------------------------------------------------------------- table


def stats(values):
    values = [v for v in values if isinstance(v, (int, float))]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt(st, scale=1.0, digits=1):
    if st is None:
        return "n/a"
    med, lo, hi = (v / scale for v in st)
    return "%.*f (%.*f–%.*f)" % (digits, med, digits, lo, digits, hi)


def ratio(a, b):
    if a is None or b is None or b[0] == 0:
        return None
    return a[0] / b[0]


def verdict(value, limit):
    if value is None:
        return "n/a"
    return "yes" if value <= limit else "**no**"


def build_rows(host, wine):
    rows = []
    hs = host.get("samples", {})
    base = stats(hs.get("BM_BaselineMemcpy/40", []))
    shapes = {40: "16 requests of about 256 B", 800: "4 requests of about 1 KiB", 3882: "1 request of 4096 B"}
    allowance = 3.0 * base[0] if base else None
    replies = stats(hs.get("BM_IntakeRepliesOnly/40", []))
    logged_rows, core_rows = [], []
    for arg, logged_label, core_label in ((40, "1a", "1d"), (800, "1b", "1e"), (3882, "1c", "1f")):
        prog = stats(hs.get("BM_IntakeSplitAndReplies/%d" % arg, []))
        core = stats(hs.get("BM_IntakeCoreAndReplies/%d" % arg, []))
        split = stats(hs.get("BM_IntakeSplitOnly/%d" % arg, []))
        core_split = stats(hs.get("BM_IntakeCoreOnly/%d" % arg, []))
        framing = stats(hs.get("BM_IntakeFramingOnly/%d" % arg, []))
        requests = {40: 16, 800: 4, 3882: 1}[arg]
        r = ratio(prog, base)
        note = "the product's road: one \"Request Len\" line formatted per request"
        if split and core_split and allowance:
            line = (split[0] - core_split[0]) / requests
            note += ("; one line costs about %.0f ns (logged split minus core split), %d of them "
                     "%.0f ns, against %.0f ns (3 × memcpy) for the whole read"
                     % (line, requests, line * requests, allowance))
        logged_rows.append((logged_label, "Intake, host: split a full read (%s), log each request and "
                            "build the 3 reply forms [ns]" % shapes[arg], fmt(prog),
                            "memcpy 4096 B: " + fmt(base), r, "≤ 3x", verdict(r, 3.0), note))
        r = ratio(core, base)
        note = "the same without any log line (a sink without a line callback)"
        if framing and core_split:
            note += ("; framing alone %.0f ns; the rest of the split is the heap copy of each "
                     "request's input block (zero-filled allocation, copy, release of the one it "
                     "replaces): %.0f ns per request" % (framing[0], (core_split[0] - framing[0]) / requests))
        if replies:
            note += "; the 3 reply builds %.0f ns" % replies[0]
        core_rows.append((core_label, "Intake core, host: the same read (%s) split and copied, no log "
                          "line, and the 3 reply forms [ns]" % shapes[arg], fmt(core),
                          "memcpy 4096 B: " + fmt(base), r, "≤ 3x", verdict(r, 3.0), note))
    rows += logged_rows + core_rows

    if "samples" not in wine:
        rows.append(("2–5", "Wine part", "n/a", "n/a", None, "", "n/a", wine.get("error", "did not run")))
        return rows
    w = wine["samples"]
    tl, fl = stats(w["tray_listen"]), stats(w["floor_listen"])
    r = ratio(tl, fl)
    rows.append(("2", "Start to listening: CreateProcessW to the first connect [ms]", fmt(tl, 1000),
                 "floor: " + fmt(fl, 1000), r, "≤ 1.2x", verdict(r, 1.2),
                 "%d runs each, taking turns, no debugger; wide spread while other work shares "
                 "the machine; before it listens the program also loads and initialises "
                 "rastls.dll and builds its object security"
                 % len([v for v in w["tray_listen"] if v])))

    tline, fline = stats(w["tray_line"]), stats(w["floor_line"])
    r = ratio(tline, fline)
    ll = stats(w["line_lines"])
    rows.append(("3a", "Request write to \"Got Identity request\" seen by the probe as debugger [µs]",
                 fmt(tline), "floor's line: " + fmt(fline), r, "(none)", "–",
                 "the program writes %d diagnostic lines up to and with this one (the floor 1); "
                 "each stops the program for a round trip to the debugger" % (int(ll[0]) if ll else 0)))

    click, pp, st = stats(w["tray_click"]), stats(w["pingpong"]), stats(w["standin"])
    clickd = stats(w["tray_click_debugged"])
    r = None
    if click and pp:
        r = (click[0] - (st[0] if st else 0.0)) / pp[0]
    types = sorted({int(t) for t in w["reply_types"] if isinstance(t, float)})
    lc, sc, hc = stats(w["line_cost"]), stats(w["signal_cost"]), stats(w["handoff_cost"])
    cl = stats(w["click_lines"])
    lines = int(cl[0]) if cl else 0
    parts = "n/a"
    if pp and lc and sc and hc:
        # What the road must cost from its measured parts: the ping-pong's two hand-offs and
        # pipe transfer, one hand-off more, the signal by name and every line.
        expected = pp[0] + hc[0] + sc[0] + lines * lc[0] + (st[0] if st else 0.0)
        parts = ("%.0f µs = ping-pong %.0f + one hand-off more %.0f + the named signal "
                 "(OpenEventW, SetEvent, CloseHandle) %.0f + %d lines × %.0f + stand-in %.0f, "
                 "that is %.2fx the ping-pong from the parts alone"
                 % (expected, pp[0], hc[0], sc[0], lines, lc[0], st[0] if st else 0.0,
                    (expected - (st[0] if st else 0.0)) / pp[0]))
    rows.append(("3b", "Click (WM_TRAY_NOTIFY) to the reply's arrival, no debugger [µs]", fmt(click),
                 "ping-pong round trip: " + fmt(pp) + "; stand-in's call: " + fmt(st), r,
                 "≤ 1.5x (+ stand-in)", verdict(r, 1.5),
                 "reply type %s; three thread hand-offs (PostMessage to the window thread, the "
                 "named event to the worker, the pipe back) against the ping-pong's two, and %d "
                 "diagnostic lines before the reply; under Wine each line costs about one "
                 "wineserver call even without a debugger (OutputDebugStringW looks for a "
                 "system-wide monitor's buffer every time): %s µs; a hand-off %s µs, the signal "
                 "by name %s µs; expected from these parts: %s; under the debugger %s µs"
                 % ("/".join(str(t) for t in types), lines, fmt(lc), fmt(hc), fmt(sc), parts,
                    fmt(clickd))))

    size, floor_size = wine["tray_size"], wine["floor_size"]
    rows.append(("4a", "Exe size, static run time [KiB]", "%.1f" % (size / 1024.0),
                 "floor exe: %.1f" % (floor_size / 1024.0), None, "≤ 48 KiB",
                 verdict(size, SIZE_GOAL), "absolute goal; the floor is shown for scale"))
    tws, fws = stats(w["tray_peak_ws"]), stats(w["floor_peak_ws"])
    r = ratio(tws, fws)
    rows.append(("4b", "Peak working set, request pending [MiB]", fmt(tws, 1 << 20, 2),
                 "floor: " + fmt(fws, 1 << 20, 2), r, "≤ 1.25x", verdict(r, 1.25),
                 "Wine counts its own mapped libraries (about 18 MiB) in both"))
    tpr, fpr = stats(w["tray_private"]), stats(w["floor_private"])
    r = ratio(tpr, fpr)
    rows.append(("4c", "Private bytes, request pending [KiB]", fmt(tpr, 1024, 0),
                 "floor: " + fmt(fpr, 1024, 0), r, "≤ 1.25x", verdict(r, 1.25),
                 "PagefileUsage (Wine leaves PrivateUsage 0)"))

    idle = wine["idle_s"]
    tcpu, wcpu, fcpu = stats(w["tray_idle_cpu"]), stats(w["wake_idle_cpu"]), stats(w["floor_idle_cpu"])
    r = ratio(tcpu, wcpu)
    rows.append(("5a", "Idle CPU over %g s, request pending, GetProcessTimes [ms]" % idle,
                 fmt(tcpu, 1000), "floor + %d ms wake-ups: %s" % (WAKEUP_MS, fmt(wcpu, 1000)), r,
                 "≤ 1x", verdict(tcpu[0], wcpu[0]) if tcpu and wcpu else "n/a",
                 "Wine reports process times in 10 ms ticks; floor alone %s" % fmt(fcpu, 1000)))
    thc, whc, fhc = stats(w["tray_host_cpu"]), stats(w["wake_host_cpu"]), stats(w["floor_host_cpu"])
    tsw, wsw, fsw = stats(w["tray_switches"]), stats(w["wake_switches"]), stats(w["floor_switches"])
    r = ratio(thc, whc)
    rows.append(("5b", "Idle CPU over %g s, host's per-thread counters [ms]" % idle, fmt(thc, 1000, 2),
                 "floor + wake-ups: " + fmt(whc, 1000, 2), r, "≤ 1x (+10 % noise)", verdict(r, 1.1),
                 "wake-ups (context switches): program %s, floor + wake-ups %s, floor %s; "
                 "floor alone %s ms" % (fmt(tsw, 1, 0), fmt(wsw, 1, 0), fmt(fsw, 1, 0),
                                        fmt(fhc, 1000, 2))))
    return rows


def print_table(rows, quick, runs):
    print("Performance, %s, %d cores%s: median (min–max) of %d runs" %
          (date.today().isoformat(), os.cpu_count() or 0, ", --quick" if quick else "", runs))
    print()
    print("| # | Figure | Program | Baseline (same run) | Ratio | Goal | Met | Notes |")
    print("|---|---|---|---|---|---|---|---|")
    for label, figure, prog, base, r, goal, met, note in rows:
        rs = "%.2fx" % r if isinstance(r, float) else "–"
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (label, figure, prog, base, rs, goal, met, note))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="build root (holds native/ and win32/)")
    ap.add_argument("--quick", action="store_true", help="10 s idle window")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=None, help="idle window in seconds (default 60)")
    ap.add_argument("--wine-part", metavar="OUT", help=argparse.SUPPRESS)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    idle_s = args.idle if args.idle is not None else (10.0 if args.quick else 60.0)

    if args.wine_part:
        run_wine(build, args.runs, idle_s, args.wine_part)
        return 0

    host = run_host(build, args.runs)
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        wine_out = out.name
    env = dict(os.environ, STANDIN_MODE="script", STANDIN_USERDATA="fill:16:AB",
               VESKEL_SYSTEM32_FILES=os.path.join(build, "win32", "bin", "rastls.dll"))
    env.pop("STANDIN_JOURNAL", None)
    status = subprocess.run([os.path.join(ROOT, "tools", "wine-session"), "--prefix",
                             os.path.join(build, "win32", "wineprefix"), "--", sys.executable,
                             os.path.abspath(__file__), "--build", build, "--runs", str(args.runs),
                             "--idle", str(idle_s), "--wine-part", wine_out],
                            env=env, stdin=subprocess.DEVNULL).returncode
    wine = {"error": "the Wine part failed (%d)" % status}
    if os.path.getsize(wine_out) > 0:
        with open(wine_out) as f:
            wine = json.load(f)
    os.unlink(wine_out)
    print_table(build_rows(host, wine), args.quick, args.runs)
    return 0 if status == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
