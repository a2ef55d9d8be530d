#!/usr/bin/env python3
"""Runs the benchmarks under Wine and prints one table: each figure of the tray program beside a
baseline measured in the same run, as the median of several runs with their minimum and maximum.

    tools/bench/bench.py --build BUILD-ROOT [--quick] [--runs N] [--idle SECONDS] [--markdown FILE]

The script runs itself again inside tools/wine-session with the build's prefix (--wine-part),
which hands its samples back as JSON. Progress goes to stderr: one line per row as it starts,
its runs counted as they end ("." a run used, "F" failed, "T" timed out, "-" succeeded but
not used because a run of its group failed). Every run counts: the
table shows how many runs each row used out of how many it tried, and the exit status is 1 when
any run failed or timed out. A missed goal only shows in the "Met" column.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
from datetime import datetime, timezone

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FLOOR_LINE = "<bench> Got request"
WAKEUP_MS = 5000
SIZE_GOAL = 56 * 1024
PIPE_ROOT = "\\\\.\\pipe\\"
COUNTER_POLL_S = 0.2
COLD_PAUSE_MS = 50  # the probe's pause before a cold hand-off (probe_main.cpp)
INTAKE_SHAPES = ((40, "1a", "16 requests of about 256 B"), (800, "1b", "4 requests of about 1 KiB"),
                 (3882, "1c", "1 request of 4096 B"))
# Every intake row is held to its required parts plus the one icon load of a run (each timed
# read is the first of a run, so it loads the prompts' icons): row 1a, prompts and all, with
# this much room, 1b and 1c with none.
INTAKE_PROMPTS_ROW, INTAKE_PROMPTS_GOAL = "1a", 1.3
PEAK_GOAL_KIB, PRIVATE_GOAL_KIB = 512, 256
IDLE_CPU_ALLOWANCE_MS_PER_60S = 1.0
SERVICE_PAIRS = 5  # round trips each way per bench_service run
SERVICE_GOAL = 1.05


# ---------------------------------------------------------------- progress and run counts


class Rows:
    """Per row: runs tried, used and how the others ended; prints the progress line."""

    def __init__(self):
        self.counts = {}
        self.open = None

    def start(self, key, title):
        self.end()
        self.counts.setdefault(key, {"tried": 0, "used": 0, "failed": 0, "timed_out": 0})
        sys.stderr.write("bench: %s %s: " % (key, title))
        sys.stderr.flush()
        self.open = key

    def count(self, key, run, usable=True):
        """Counts one ended run; `usable` false: it succeeded but a partner run did not, so it
        is not used either ("-"). 1 when its values are used."""
        c = self.counts[key]
        c["tried"] += 1
        mark = "."
        if run.timed_out:
            c["timed_out"] += 1
            mark = "T"
        elif not run.ok:
            c["failed"] += 1
            mark = "F"
        elif not usable:
            mark = "-"
        else:
            c["used"] += 1
        sys.stderr.write(mark)
        sys.stderr.flush()
        return run.ok and usable

    def end(self):
        if self.open is not None:
            c = self.counts[self.open]
            sys.stderr.write(" %d/%d\n" % (c["used"], c["tried"]))
            sys.stderr.flush()
        self.open = None


# ---------------------------------------------------------------- host counters


def read_task_counters(pid):
    """{tid: (cpu ns, context switches)} of every thread of a host process that exists now."""
    found = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                cpu = int(f.read().split()[0])
            switches = 0
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            found[tid] = (cpu, switches)
        except (OSError, ValueError, IndexError):
            pass  # the thread ended meanwhile: its last poll stands
    return found


class WindowCounters:
    """The CPU time and context switches of a process's threads over a window.

    Each thread counts from its value at the window's start (0 for a thread that starts later)
    to the last value seen: the threads are polled during the window, so a thread that ends
    in between keeps what it used up to its last poll, and no sum can go below zero."""

    def __init__(self, pid):
        self.pid = pid
        self.first, self.last, self.done = {}, {}, {}
        self.stop = threading.Event()
        self.first = read_task_counters(pid)
        self.last = dict(self.first)
        self.thread = threading.Thread(target=self._poll)
        self.thread.start()

    def _take(self):
        for tid, value in read_task_counters(self.pid).items():
            old = self.last.get(tid)
            if old is not None and (value[0] < old[0] or value[1] < old[1]):
                # A new thread under an old id: keep what the old one used, count this from 0.
                base = self.first.get(tid, (0, 0))
                prev = self.done.get(tid, (0, 0))
                self.done[tid] = (prev[0] + old[0] - base[0], prev[1] + old[1] - base[1])
                self.first[tid] = (0, 0)
            elif old is None:
                self.first.setdefault(tid, (0, 0))
            self.last[tid] = value

    def _poll(self):
        while not self.stop.wait(COUNTER_POLL_S):
            self._take()

    def finish(self):
        self.stop.set()
        self.thread.join()
        self._take()
        cpu = switches = 0
        for tid, value in self.last.items():
            base = self.first.get(tid, (0, 0))
            cpu += value[0] - base[0]
            switches += value[1] - base[1]
        for value in self.done.values():
            cpu += value[0]
            switches += value[1]
        return {"cpu_us": cpu / 1000.0, "switches": switches}


def find_unix_pid(exe, args, prefix):
    """The host process that Wine runs `exe` with `args` in, in our prefix: other people's Wine
    programs of the same name may run beside ours. None unless exactly one matches."""
    want = os.path.abspath(exe).lower()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                parts = [p.decode(errors="replace") for p in f.read().split(b"\0") if p]
            if not parts:
                continue
            path = parts[0].replace("\\", "/")
            if path[:2].lower() == "z:":
                path = path[2:]
            if path.lower() != want or parts[1:] != args:
                continue
            with open("/proc/%s/environ" % entry, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            continue
        if ("WINEPREFIX=" + prefix).encode() in environ:
            found.append(int(entry))
    return found[0] if len(found) == 1 else None


# ---------------------------------------------------------------- probe runs


class ProbeRun:
    """One run of bench_probe.exe (against one program, or timing calls in its own process)."""

    def __init__(self, env, probe_args, exe=None, exe_args=(), timeout=60):
        self.exe, self.exe_args = exe, list(exe_args)
        self.values, self.host = {}, {}
        self.ok = self.timed_out = False
        self.idle = "--idle" in probe_args
        self.prefix = env["prefix"]
        cmd = [env["wine_run"], env["probe"]] + list(probe_args)
        if exe:
            cmd += ["--", exe] + self.exe_args
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL, text=True)
        self.timeout = timeout
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        counters = None
        for line in self.proc.stdout:
            line = line.strip()
            if line == "idle_begin":
                pid = find_unix_pid(self.exe, self.exe_args, self.prefix)
                counters = WindowCounters(pid) if pid else None
            elif line == "idle_end":
                if counters is not None:
                    self.host = counters.finish()
                    counters = None
            elif "=" in line:
                key, value = line.split("=", 1)
                try:
                    self.values[key] = float(value)
                except ValueError:
                    self.values[key] = value
        if counters is not None:
            counters.finish()

    def wait(self):
        try:
            self.proc.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            self.timed_out = True
            self.proc.kill()
            self.proc.wait()
        self.thread.join()
        self.ok = not self.timed_out and self.proc.returncode == 0 and self.values.get("ok") == 1.0
        if self.idle and not self.host:
            self.ok = False  # the host's counters could not be read: nothing to compare
        return self


def file_size(path):
    return os.path.getsize(path) if os.path.exists(path) else None


def run_wine(build, runs, idle_s, out_path):
    bin_dir = os.path.join(build, "win32", "bin")
    env = {"wine_run": os.path.join(ROOT, "tools", "wine-run"),
           "probe": os.path.join(bin_dir, "bench_probe.exe"),
           "prefix": os.path.abspath(os.environ.get("WINEPREFIX") or os.path.join(build, "win32", "wineprefix"))}
    tray = os.path.join(bin_dir, "VeskelTray.exe")
    floor = os.path.join(bin_dir, "bench_floor.exe")
    rows = Rows()
    s = {}

    def keep(key, run, names):
        """Counts the run for its row; a used run's values go to the samples, in step."""
        used = rows.count(key, run)
        for sample, value in names.items():
            s.setdefault(sample, []).append(run.values.get(value) if used else None)
        return used

    # The first process after the server start pays for loading Wine itself.
    rows.start("warm-up", "one floor and one program run")
    keep("warm-up", ProbeRun(env, ["--no-debug", "--no-request"], floor).wait(), {})
    keep("warm-up", ProbeRun(env, ["--no-debug", "--click"], tray).wait(), {})

    rows.start("1a–1c", "intake of a full read and its parts, in the probe")
    names = {}
    for size, _, _ in INTAKE_SHAPES:
        for part in ("whole", "framing", "copies", "lines", "read_line", "replies", "prompts", "icon_load",
                     "memcpy"):
            names["intake_%d_%s" % (size, part)] = "intake_%d_%s_us" % (size, part)
        names["intake_%d_requests" % size] = "intake_%d_requests" % size
    for _ in range(runs):
        keep("1a–1c", ProbeRun(env, ["--intake", "15"], timeout=180).wait(), names)

    rows.start("2", "start to listening, program and floor taking turns")
    for _ in range(max(2 * runs, 9)):
        keep("2", ProbeRun(env, ["--no-debug", "--no-request"], tray).wait(),
             {"tray_listen": "start_to_listen_us"})
        keep("2", ProbeRun(env, ["--no-debug", "--no-request"], floor).wait(),
             {"floor_listen": "start_to_listen_us"})

    rows.start("3", "click to reply, and its parts")
    # The program answers one click and ends: one sample per process, so more of them, taking
    # turns with the parts (each a median of 200 calls in one process).
    for i in range(max(2 * runs, 9)):
        keep("3", ProbeRun(env, ["--no-debug", "--click"], tray).wait(),
             {"tray_click": "click_to_reply_us", "reply_types": "reply_type"})
        if i >= runs:
            continue
        keep("3", ProbeRun(env, ["--standin", "200", "--line-cost", "200", "--signal-cost", "200",
                                 "--handoff-cost", "200", "--foreground-cost"]).wait(),
             {"standin": "standin_us", "line_cost": "line_cost_us", "signal_cost": "signal_cost_us",
              "handoff_cost": "handoff_cost_us", "handoff_cold": "handoff_cold_us",
              "foreground_cost": "foreground_cost_us"})
        keep("3", ProbeRun(env, ["--click"], tray).wait(),
             {"tray_click_debugged": "click_to_reply_us", "click_lines": "click_lines"})
        keep("3", ProbeRun(env, ["--line", FLOOR_LINE, "--pingpong", "200"], floor).wait(),
             {"pingpong": "pingpong_us"})

    rows.start("6", "the service's round trip, library and bare Win32 taking turns in one process")
    service_env = dict(env, probe=os.path.join(bin_dir, "bench_service.exe"))
    for _ in range(runs):
        keep("6", ProbeRun(service_env, [str(SERVICE_PAIRS), tray], timeout=180).wait(),
             {"service_library": "library_us", "service_bare": "bare_us", "service_ask": "ask_us",
              "service_bare_end": "bare_end_us"})

    # Idle with a request pending: the program and two floors side by side (own pipe names).
    rows.start("4b–5b", "memory and %g s idle, program and two floors side by side" % idle_s)
    idle_ms = str(int(idle_s * 1000))
    for _ in range(max(1, min(runs, 3))):
        pipe_a, pipe_b = PIPE_ROOT + "veskel_bench_floor", PIPE_ROOT + "veskel_bench_wake"
        timeout = idle_s + 60
        group = [
            ProbeRun(env, ["--no-debug", "--idle", idle_ms, "--click"], tray, timeout=timeout),
            ProbeRun(env, ["--no-debug", "--idle", idle_ms, "--pipe", pipe_a], floor,
                     ["--pipe=" + pipe_a], timeout=timeout),
            ProbeRun(env, ["--no-debug", "--idle", idle_ms, "--pipe", pipe_b], floor,
                     ["--pipe=" + pipe_b, "--wakeups=%d" % WAKEUP_MS], timeout=timeout),
        ]
        for run in group:
            run.wait()
        complete = all(run.ok for run in group)
        used = all([rows.count("4b–5b", run, complete) for run in group])
        for name, run in zip(("tray", "floor", "wake"), group):
            s.setdefault(name + "_host_cpu", []).append(run.host.get("cpu_us") if used else None)
            s.setdefault(name + "_switches", []).append(run.host.get("switches") if used else None)
            s.setdefault(name + "_peak_ws", []).append(run.values.get("peak_working_set") if used else None)
            private = run.values.get("private_bytes") or run.values.get("pagefile_bytes")
            s.setdefault(name + "_private", []).append(private if used else None)
    rows.end()

    with open(out_path, "w") as f:
        json.dump({"samples": s, "counts": rows.counts, "tray_size": file_size(tray),
                   "floor_size": file_size(floor), "idle_s": idle_s}, f)


# ---------------------------------------------------------------- table


def numbers(values):
    return [v for v in values if isinstance(v, (int, float))]


def stats(values):
    values = numbers(values)
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def fmt(st, scale=1.0, digits=1):
    if st is None:
        return "n/a"
    med, lo, hi = (v / scale for v in st)
    return "%.*f (%.*f–%.*f)" % (digits, med, digits, lo, digits, hi)


def quotient(a, b):
    if a is None or b is None:
        return None
    if b == 0:
        return 1.0 if a == 0 else float("inf")
    return a / b


def paired(a_values, b_values, combine=quotient):
    """Median (min–max) of a figure taken pair by pair (the same run or the same group)."""
    return stats([combine(a, b) for a, b in zip(a_values, b_values)
                  if isinstance(a, (int, float)) and isinstance(b, (int, float))])


def fmt_ratio(st):
    if st is None:
        return "n/a"
    return "%.2fx (%.2f–%.2f)" % st


def verdict(value, limit):
    if value is None:
        return "n/a"
    return "yes" if value <= limit else "**no**"


def runs_cell(counts, key):
    c = counts.get(key)
    if not c:
        return "–"
    cell = "%d/%d" % (c["used"], c["tried"])
    if c["failed"]:
        cell += ", %d failed" % c["failed"]
    if c["timed_out"]:
        cell += ", %d timed out" % c["timed_out"]
    return cell


def intake_rows(w, counts):
    rows = []
    for size, label, shape in INTAKE_SHAPES:
        def part(name):
            return w.get("intake_%d_%s" % (size, name), [])
        req = stats(part("requests"))
        n = int(req[0]) if req else 0
        sums = [sum(parts) if None not in parts else None for parts in
                zip(part("framing"), part("copies"), part("lines"), part("read_line"), part("replies"))]
        with_icon = [sum(pair) if None not in pair else None for pair in zip(sums, part("icon_load"))]
        whole = stats(part("whole"))
        r = paired(part("whole"), sums)
        r_icon = paired(part("whole"), with_icon)
        st = {name: stats(part(name)) for name in ("framing", "copies", "lines", "read_line",
                                                    "replies", "prompts", "icon_load", "memcpy")}

        def med(name, digits=1):
            return "%.*f" % (digits, st[name][0]) if st[name] else "n/a"
        prompts_row = label == INTAKE_PROMPTS_ROW
        note = ("the program's HandleRequestBatch (splitter and accept step: record, block copy, "
                "checks, lines on OutputDebugStringW, prompt with the shell call stubbed), then "
                "the 3 reply builds, then the run's end releasing the icons; %d request(s). Parts, "
                "each alone [µs]: framing %s, %d × a block copy with its record %s, %d × a "
                "request's lines (\"Request Len\", \"Got … request\") %s, the read's \"Handle "
                "Request from MIRU\" line %s, the 3 reply builds %s; once a run, loading the "
                "prompts' icons (the icon's and the balloon's) and destroying them %s. Not a "
                "required part: %d × a prompt with the run's icons "
                "(texts, 2 stubbed shell calls) %s µs; the whole is %s the required parts alone, "
                "%s them plus one icon load. memcpy of the read %s µs"
                % (n, med("framing", 2), n, med("copies", 2), n, med("lines"), med("read_line"),
                   med("replies", 2), med("icon_load"), n, med("prompts"), fmt_ratio(r),
                   fmt_ratio(r_icon), med("memcpy", 3)))
        figure = "Intake under Wine: a full read (%s) through the program's road%s [µs]" % (
            shape, ", with its prompts" if prompts_row else "")
        baseline = "sum of its required parts plus one icon load: " + fmt(stats(with_icon))
        ratio, goal = r_icon, INTAKE_PROMPTS_GOAL if prompts_row else 1.0
        rows.append((label, figure, fmt(whole), baseline, fmt_ratio(ratio), "≤ %.1fx" % goal,
                     verdict(ratio[0] if ratio else None, goal), runs_cell(counts, "1a–1c"), note))
    return rows


def build_rows(wine):
    if "samples" not in wine:
        return [("1–5", "Wine part", "n/a", "n/a", "–", "", "n/a", "–", wine.get("error", "did not run"))]
    w, counts = wine["samples"], wine["counts"]
    rows = intake_rows(w, counts)

    tl, fl = stats(w.get("tray_listen", [])), stats(w.get("floor_listen", []))
    r = paired(w.get("tray_listen", []), w.get("floor_listen", []))
    rows.append(("2", "Start to listening: CreateProcessW to the first connect [ms]", fmt(tl, 1000),
                 "floor: " + fmt(fl, 1000), fmt_ratio(r), "≤ 1.05x", verdict(r[0] if r else None, 1.05),
                 runs_cell(counts, "2"),
                 "program and floor taking turns, no debugger; the ratio is taken turn by turn; "
                 "before it listens the program also loads and initialises rastls.dll and builds "
                 "its object security"))

    click = w.get("tray_click", [])
    pp, hc, sc = stats(w.get("pingpong", [])), stats(w.get("handoff_cost", [])), stats(w.get("signal_cost", []))
    lc, st, cl = stats(w.get("line_cost", [])), stats(w.get("standin", [])), stats(w.get("click_lines", []))
    fg = stats(w.get("foreground_cost", []))
    lines = int(cl[0]) if cl else 0
    expected = None
    parts = "n/a"
    if pp and hc and sc and lc and st and cl and fg:
        expected = pp[0] + hc[0] + fg[0] + sc[0] + lines * lc[0] + st[0]
        parts = ("%.0f = ping-pong %.0f + one hand-off more between threads %.0f + the foreground "
                 "taken for the tray window %.0f + the signal by name (OpenEventW, SetEvent, "
                 "CloseHandle) %.0f + %d diagnostic lines × %.1f + the stand-in's call %.1f"
                 % (expected, pp[0], hc[0], fg[0], sc[0], lines, lc[0], st[0]))
    r = stats([c / expected for c in numbers(click)]) if expected else None
    types = sorted({int(t) for t in numbers(w.get("reply_types", []))})
    rows.append(("3", "Click (WM_TRAY_NOTIFY) to the reply's arrival, no debugger [µs]",
                 fmt(stats(click)), "sum of its required parts: " + parts, fmt_ratio(r), "≤ 1.0x",
                 verdict(r[0] if r else None, 1.0), runs_cell(counts, "3"),
                 "reply type %s; parts each alone, medians of their runs: ping-pong round trip %s, "
                 "hand-off %s, foreground (GetForegroundWindow, SetForegroundWindow for the tray "
                 "window, a process's first) %s, signal by name %s, one line (OutputDebugStringW, "
                 "no debugger) %s, "
                 "stand-in %s; the lines counted under the debugger, where the click takes %s µs. "
                 "Not a part: the parts run back to back, the click's threads wake from idle; a "
                 "hand-off after %d ms idle %s µs"
                 % ("/".join(str(t) for t in types) or "n/a", fmt(pp), fmt(hc), fmt(fg), fmt(sc), fmt(lc),
                    fmt(st), fmt(stats(w.get("tray_click_debugged", []))), COLD_PAUSE_MS,
                    fmt(stats(w.get("handoff_cold", []))))))

    size, floor_size = wine["tray_size"], wine["floor_size"]
    rows.append(("4a", "Exe size, static run time, unsigned [KiB]",
                 "%.1f" % (size / 1024.0) if size else "n/a",
                 "floor exe: %.1f" % (floor_size / 1024.0) if floor_size else "n/a",
                 "%.2fx" % (size / float(floor_size)) if size and floor_size else "n/a",
                 "≤ 56 KiB", verdict(size, SIZE_GOAL), "–", "absolute goal; the floor is shown for scale"))

    def kib_diff(a, b):
        return (a - b) / 1024.0
    for label, figure, key, goal, note in (
            ("4b", "Peak working set, request pending: program − floor [KiB]", "peak_ws", PEAK_GOAL_KIB,
             "Wine's own mapped libraries count in both"),
            ("4c", "Private bytes, request pending: program − floor [KiB]", "private", PRIVATE_GOAL_KIB,
             "PagefileUsage (Wine leaves PrivateUsage 0)")):
        tv, fv = w.get("tray_" + key, []), w.get("floor_" + key, [])
        d = paired(tv, fv, kib_diff)
        rows.append((label, figure, fmt(d, 1, 0), "floor: %s KiB" % fmt(stats(fv), 1024, 0),
                     fmt_ratio(paired(tv, fv)), "≤ floor + %d KiB" % goal, verdict(d[0] if d else None, goal),
                     runs_cell(counts, "4b–5b"), note + "; the program: %s KiB; difference and "
                     "ratio taken group by group" % fmt(stats(tv), 1024, 0)))

    idle = wine["idle_s"]
    tsw, wsw, fsw = w.get("tray_switches", []), w.get("wake_switches", []), w.get("floor_switches", [])
    r = paired(tsw, wsw)
    rows.append(("5a", "Idle over %g s, request pending: context switches of the program's threads "
                 "(host counters)" % idle, fmt(stats(tsw), 1, 0),
                 "floor + %d ms wake-ups: %s" % (WAKEUP_MS, fmt(stats(wsw), 1, 0)), fmt_ratio(r), "≤ 1.0x",
                 verdict(r[0] if r else None, 1.0), runs_cell(counts, "4b–5b"),
                 "the three side by side over the same window; floor without wake-ups %s; every "
                 "thread counts from the window's start (or its own start) to its last poll"
                 % fmt(stats(fsw), 1, 0)))
    allowance_us = IDLE_CPU_ALLOWANCE_MS_PER_60S * 1000.0 * idle / 60.0
    tc, wc, fc = w.get("tray_host_cpu", []), w.get("wake_host_cpu", []), w.get("floor_host_cpu", [])
    r = paired(tc, wc, lambda a, b: quotient(a, b + allowance_us))
    rows.append(("5b", "Idle over %g s, request pending: CPU time of the program's threads (host "
                 "counters) [ms]" % idle, fmt(stats(tc), 1000, 2),
                 "floor + wake-ups: %s" % fmt(stats(wc), 1000, 2), fmt_ratio(r),
                 "≤ 1.0x of floor + %.2f ms" % (allowance_us / 1000.0), verdict(r[0] if r else None, 1.0),
                 runs_cell(counts, "4b–5b"),
                 "the allowance is 1 ms per 60 s; program ÷ floor + wake-ups alone %s; floor "
                 "without wake-ups %s ms" % (fmt_ratio(paired(tc, wc)), fmt(stats(fc), 1000, 2))))

    lib, bare = w.get("service_library", []), w.get("service_bare", [])
    r = paired(lib, bare)
    rows.append(("6", "The service's round trip through the client library: start, open, write, "
                 "click, reply parsed [ms]", fmt(stats(lib), 1000, 2),
                 "the same steps in bare Win32: " + fmt(stats(bare), 1000, 2), fmt_ratio(r),
                 "≤ %.2fx" % SERVICE_GOAL, verdict(r[0] if r else None, SERVICE_GOAL), runs_cell(counts, "6"),
                 "VcLaunch, VcBuildIdentityRequest and VcRoundTrip beside CreateProcessW, CreateFileW "
                 "with retries, the server's process checked, WriteFile, ReadFile to totalLength and "
                 "a hand-made parse; one process, %d round trips each way taking turns, the medians of "
                 "each run paired; the click is posted when the program's line says it took the "
                 "request (the system-wide debug output, no debugger)" % SERVICE_PAIRS))
    ask, bare_end = w.get("service_ask", []), w.get("service_bare_end", [])
    r = paired(ask, bare_end)
    rows.append(("6b", "The service's round trip in one call (VcAsk): start, open, write, click, reply "
                 "parsed, the program's end awaited [ms]", fmt(stats(ask), 1000, 2),
                 "the same steps in bare Win32, to the program's end: " + fmt(stats(bare_end), 1000, 2),
                 fmt_ratio(r), "≤ %.2fx" % SERVICE_GOAL, verdict(r[0] if r else None, SERVICE_GOAL),
                 runs_cell(counts, "6"),
                 "VcAsk as the caller (VC_SESSION_CALLER) beside row 6's bare steps followed by the "
                 "wait for the program's end (its pipe closed first, as VcAsk does); taking turns "
                 "with row 6's two ways in the same process"))
    return rows


def git(*args):
    try:
        return subprocess.run(["git", "-C", ROOT] + list(args), capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return ""


def header_lines(quick, runs, idle_s, started, load):
    commit = git("rev-parse", "--short=12", "HEAD") or "unknown"
    subject = git("log", "-1", "--format=%s")
    dirty = git("status", "--porcelain", "--untracked-files=no")
    try:
        wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    except OSError:
        wine = "unknown"
    return [
        "Measured commit: `%s`%s (%s)" % (commit, " with uncommitted changes" if dirty else "",
                                         subject[:100]),
        "Date: %s UTC; %d cores; load average at the start %.1f; Wine: %s" %
        (started.strftime("%Y-%m-%d %H:%M"), os.cpu_count() or 0, load, wine or "unknown"),
        "Runs: %d%s, idle window %g s; figures are median (min–max) of the used runs" %
        (runs, " (--quick)" if quick else "", idle_s),
    ]


def table_lines(rows, counts):
    out = ["| # | Figure | Program | Baseline (same run) | Ratio, median (min–max) | Goal | Met | "
           "Runs used/tried | Notes |", "|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        out.append("| " + " | ".join(row) + " |")
    warm = counts.get("warm-up")
    if warm:
        out += ["", "Warm-up runs (not in any row): %s." % runs_cell(counts, "warm-up")]
    return out


def failed_runs(counts):
    return sum(c["failed"] + c["timed_out"] for c in counts.values())


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="build root (holds win32/)")
    ap.add_argument("--quick", action="store_true", help="10 s idle window")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle", type=float, default=None, help="idle window in seconds (default 60)")
    ap.add_argument("--markdown", metavar="FILE", help="also write the table with its header to FILE")
    ap.add_argument("--wine-part", metavar="OUT", help=argparse.SUPPRESS)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    idle_s = args.idle if args.idle is not None else (10.0 if args.quick else 60.0)

    if args.wine_part:
        run_wine(build, args.runs, idle_s, args.wine_part)
        return 0

    header = header_lines(args.quick, args.runs, idle_s, datetime.now(timezone.utc), os.getloadavg()[0])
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
    wine = {"error": "the Wine part failed (exit status %d)" % status}
    if os.path.getsize(wine_out) > 0:
        with open(wine_out) as f:
            wine = json.load(f)
    os.unlink(wine_out)
    counts = wine.get("counts", {})
    lines = header + [""]
    lines += table_lines(build_rows(wine), counts)
    failures = failed_runs(counts)
    ok = status == 0 and "samples" in wine and failures == 0
    if not ok:
        lines += ["", "**Not every run succeeded**: %d run(s) failed or timed out%s." %
                  (failures, "" if status == 0 else ", the Wine part ended with status %d" % status)]
    print("\n".join(lines))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("# Performance\n\nWritten by `./dev bench --markdown` (tools/bench/bench.py); "
                    "the README explains the rows.\n\n" + "\n".join(lines) + "\n")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
