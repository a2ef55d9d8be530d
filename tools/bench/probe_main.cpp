// The benchmark probe: plays the service for one run of a measured program (the tray or one of
// our floors) and prints what it timed, as key=value lines, for tools/bench/bench.py.
//
//   bench_probe.exe [options] -- PROGRAM.exe [ARGS...]
//
//   --pipe NAME      pipe to connect to (default: the service pipe)
//   --line TEXT      debugger line that marks the request as taken (default: the tray's)
//   --no-request     only start and connect
//   --pingpong N     after the request, N echo round trips of a header-sized message
//   --settle MS      pause after the line before memory is read (default 300)
//   --idle MS        then stay idle this long and report the CPU time used meanwhile
//   --click          then click the tray icon (a WM_TRAY_NOTIFY left-button-down) and time
//                    the reply
//   --echo           copy the program's debugger lines to stderr
//   --no-debug       start the program plainly, not as its debugger; the request then counts as
//                    taken after the settle pause
//   --standin N      only time N identity calls of the EAP method library in this process
//   --line-cost N    only time N OutputDebugStringW calls in this process (no debugger attached)
//   --signal-cost N  only time N signals of a named event by name (OpenEventW, SetEvent,
//                    CloseHandle), as the tray window signals the worker
//   --handoff-cost N only time N event round trips to a thread of this process: two
//                    hand-offs from one waiting thread to another
//   --foreground-cost  only time the foreground taken for a tray window of this process, as the
//                    program takes it on a click: once, the process's first
//   --intake N       only time the program's intake of a full read and its parts, N rounds, in
//                    this process (see probe_intake.h)
//
// Times are microseconds from QueryPerformanceCounter; the start is taken just before
// CreateProcessW, the connect right after the first successful open of the pipe.
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "channel/message_format.h"
#include "main/app_globals.h"
#include "main/launch_state.h"
#include "product.h"
#include "probe_intake.h"
#include "probe_pipe.h"
#include "probe_standin.h"
#include "probe_target.h"
#include "tray/notify_icon.h"
#include "tray/tray_window.h"

#define PROBE_TIMEOUT_MS 15000
#define PING_TYPE 0x7F
#define COLD_HANDOFFS 15
#define COLD_PAUSE_MS 50

struct ProbeOptions {
  const wchar_t* pipeName;
  char needle[256];
  int sendRequest;
  int pingpongCount;
  DWORD settleMs;
  DWORD idleMs;
  int click;
  int echo;
  int debug;
  int standinCount;
  int lineCostCount;
  int signalCostCount;
  int handoffCostCount;
  int foregroundCost;
  int intakeRounds;
  int programArg;  // index of the first argument of the program
};

static double g_countsPerUs = 1.0;

static double Microseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  return static_cast<double>(to.QuadPart - from.QuadPart) / g_countsPerUs;
}

static LARGE_INTEGER Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

// 1 when the run only times calls in this process and starts no program.
static int InProcessOnly(const ProbeOptions* options) {
  return options->standinCount > 0 || options->lineCostCount > 0 || options->signalCostCount > 0 ||
         options->handoffCostCount > 0 || options->foregroundCost || options->intakeRounds > 0;
}

static int ParseOptions(int argc, wchar_t** argv, ProbeOptions* options) {
  options->pipeName = L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE";
  strcpy(options->needle, "<Veskel::tray> Got Identity request");
  options->sendRequest = 1;
  options->settleMs = 300;
  options->debug = 1;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* arg = argv[i];
    const int hasValue = i + 1 < argc;
    if (wcscmp(arg, L"--") == 0) {
      options->programArg = i + 1;
      return options->programArg < argc;

    } else if (wcscmp(arg, L"--pipe") == 0 && hasValue) {
      options->pipeName = argv[++i];
    } else if (wcscmp(arg, L"--line") == 0 && hasValue) {
      snprintf(options->needle, sizeof options->needle, "%ls", argv[++i]);
    } else if (wcscmp(arg, L"--no-request") == 0) {
      options->sendRequest = 0;
    } else if (wcscmp(arg, L"--pingpong") == 0 && hasValue) {
      options->pingpongCount = _wtoi(argv[++i]);
    } else if (wcscmp(arg, L"--settle") == 0 && hasValue) {
      options->settleMs = wcstoul(argv[++i], nullptr, 10);
    } else if (wcscmp(arg, L"--idle") == 0 && hasValue) {
      options->idleMs = wcstoul(argv[++i], nullptr, 10);
    } else if (wcscmp(arg, L"--click") == 0) {
      options->click = 1;
    } else if (wcscmp(arg, L"--echo") == 0) {
      options->echo = 1;
    } else if (wcscmp(arg, L"--no-debug") == 0) {
      options->debug = 0;
    } else if (wcscmp(arg, L"--standin") == 0 && hasValue) {
      options->standinCount = _wtoi(argv[++i]);
    } else if (wcscmp(arg, L"--line-cost") == 0 && hasValue) {
      options->lineCostCount = _wtoi(argv[++i]);
    } else if (wcscmp(arg, L"--signal-cost") == 0 && hasValue) {
      options->signalCostCount = _wtoi(argv[++i]);
    } else if (wcscmp(arg, L"--handoff-cost") == 0 && hasValue) {
      options->handoffCostCount = _wtoi(argv[++i]);
    } else if (wcscmp(arg, L"--foreground-cost") == 0) {
      options->foregroundCost = 1;
    } else if (wcscmp(arg, L"--intake") == 0 && hasValue) {
      options->intakeRounds = _wtoi(argv[++i]);
    } else {
      fwprintf(stderr, L"probe: unknown option %ls\n", arg);
      return 0;
    }
  }
  return InProcessOnly(options);
}

// What one diagnostic line costs a process that no debugger watches.
static void TimeDebugLines(int count) {
  const LARGE_INTEGER start = Now();
  for (int i = 0; i < count; ++i) OutputDebugStringW(L"<bench> a diagnostic line of about the usual length");
  printf("line_cost_us=%.1f\n", Microseconds(start, Now()) / count);
}

// What signalling a named event by name costs: the tray window's half of a click.
static int TimeNamedSignals(int count) {
  HANDLE own = CreateEventW(nullptr, TRUE /* manual reset */, FALSE, L"veskel_bench_signal");
  if (own == nullptr) return 0;
  const LARGE_INTEGER start = Now();
  for (int i = 0; i < count; ++i) {
    HANDLE event = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, L"veskel_bench_signal");
    if (event != nullptr) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
  printf("signal_cost_us=%.1f\n", Microseconds(start, Now()) / count);
  CloseHandle(own);
  return 1;
}

// What taking the foreground costs: the tray window's first step of a click, a look at the
// window in front and SetForegroundWindow for the program's own hidden window, as the program
// makes it once a run (so once here, the process's first: later ones find the foreground its
// own already). The window goes with the process: its destruction would remove an icon.
static int TimeForeground() {
  AppInstance = GetModuleHandleW(nullptr);
  LaunchState launch = {};
  if (!RegisterTrayClass(&launch) || !CreateTrayWindow(&launch)) return 0;
  const LARGE_INTEGER start = Now();
  TakeForegroundForActivation(launch.window);
  printf("foreground_cost_us=%.1f\n", Microseconds(start, Now()));
  return 1;
}

static int CompareDoubles(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a);
  const double y = *static_cast<const double*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

struct HandoffPair {
  HANDLE ping;  // set by the probe's thread, reset by the peer
  HANDLE pong;  // set by the peer, reset by the probe's thread
  HANDLE stop;
};

static DWORD WINAPI HandoffPeer(LPVOID parameter) {
  const HandoffPair* pair = static_cast<const HandoffPair*>(parameter);
  HANDLE slots[2] = {pair->stop, pair->ping};
  while (WaitForMultipleObjects(2, slots, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    ResetEvent(pair->ping);
    SetEvent(pair->pong);
  }
  return 0;
}

// One hand-off is a thread waking another through an event and going back to its wait; the
// result is half a round trip, the wake-up and the reset included. The round trips follow one
// another; then a few more, each after both threads have been idle for a while, as the threads
// of a click are, give the median cold hand-off.
static int TimeHandoffs(int count) {
  HandoffPair pair = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                      CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE peer = nullptr;
  int ok = 0;
  if (pair.ping == nullptr || pair.pong == nullptr || pair.stop == nullptr) goto cleanup;
  peer = CreateThread(nullptr, 0, HandoffPeer, &pair, 0, nullptr);
  if (peer == nullptr) goto cleanup;
  {
    const LARGE_INTEGER start = Now();
    for (int i = 0; i < count; ++i) {
      SetEvent(pair.ping);
      WaitForSingleObject(pair.pong, INFINITE);
      ResetEvent(pair.pong);
    }
    printf("handoff_cost_us=%.1f\n", Microseconds(start, Now()) / (2.0 * count));
  }
  {
    double cold[COLD_HANDOFFS];
    for (int i = 0; i < COLD_HANDOFFS; ++i) {
      Sleep(COLD_PAUSE_MS);
      const LARGE_INTEGER start = Now();
      SetEvent(pair.ping);
      WaitForSingleObject(pair.pong, INFINITE);
      ResetEvent(pair.pong);
      cold[i] = Microseconds(start, Now()) / 2.0;
    }
    qsort(cold, COLD_HANDOFFS, sizeof(double), CompareDoubles);
    printf("handoff_cold_us=%.1f\n", cold[COLD_HANDOFFS / 2]);
  }
  ok = 1;
cleanup:
  if (peer != nullptr) {
    SetEvent(pair.stop);
    WaitForSingleObject(peer, INFINITE);
    CloseHandle(peer);
  }
  if (pair.ping != nullptr) CloseHandle(pair.ping);
  if (pair.pong != nullptr) CloseHandle(pair.pong);
  if (pair.stop != nullptr) CloseHandle(pair.stop);
  return ok;
}

// "exe" "arg" ... as one command line; the exe is quoted, arguments are taken as they are.
static int BuildCommandLine(int argc, wchar_t** argv, int first, wchar_t* out, size_t capacity) {
  int written = swprintf(out, capacity, L"\"%ls\"", argv[first]);
  if (written < 0) return 0;
  for (int i = first + 1; i < argc; ++i) {
    const int more = swprintf(out + written, capacity - written, L" %ls", argv[i]);
    if (more < 0) return 0;
    written += more;
  }
  return 1;
}

// An identity request as the service would send it: PEAP, a 40-byte connection data block.
static DWORD BuildIdentityRequest(BYTE* out) {
  const DWORD dataSize = 40;
  const DWORD total = HEADER_SIZE + dataSize;
  ZeroMemory(out, total);
  RequestHeader* header = reinterpret_cast<RequestHeader*>(out);
  header->msgType = REQUEST_IDENTITY;
  SetLe32(&header->totalLength, total);
  SetLe32(&header->eapType, 25);
  strcpy(header->connectionName, "Office LAN");
  strcpy(header->ssid, "corp-wifi");
  SetLe32(&header->ssidLength, 9);
  SetLe32(&header->connDataSize, dataSize);
  SetLe32(&header->connDataOffset, 0);
  for (DWORD i = 0; i < dataSize; ++i) out[HEADER_SIZE + i] = static_cast<BYTE>(i);
  return total;
}

// N round trips of one header-sized message; prints their median and minimum.
static int RunPingPong(ProbePipe* pipe, int count) {
  BYTE message[HEADER_SIZE] = {};
  BYTE echo[HEADER_SIZE];
  double* samples = static_cast<double*>(calloc(static_cast<size_t>(count), sizeof(double)));
  int ok = 0;
  DWORD got = 0;
  message[0] = PING_TYPE;
  if (samples == nullptr) goto cleanup;
  for (int i = -5; i < count; ++i) {  // five warm-up rounds
    const LARGE_INTEGER start = Now();
    if (!WriteProbePipe(pipe, message, sizeof message, PROBE_TIMEOUT_MS)) goto cleanup;
    if (!ReadProbePipe(pipe, echo, sizeof echo, 0, PROBE_TIMEOUT_MS, &got)) goto cleanup;
    if (i >= 0) samples[i] = Microseconds(start, Now());
  }
  qsort(samples, static_cast<size_t>(count), sizeof(double), CompareDoubles);
  printf("pingpong_us=%.1f\npingpong_min_us=%.1f\n", samples[count / 2], samples[0]);
  ok = 1;
cleanup:
  free(samples);
  return ok;
}

static void PrintMemory(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
    printf("memory_error=%lu\n", GetLastError());
    return;
  }
  printf("peak_working_set=%lu\nworking_set=%lu\nprivate_bytes=%lu\npagefile_bytes=%lu\n",
         static_cast<unsigned long>(counters.PeakWorkingSetSize),
         static_cast<unsigned long>(counters.WorkingSetSize),
         static_cast<unsigned long>(counters.PrivateUsage),
         static_cast<unsigned long>(counters.PagefileUsage));
}

static ULONGLONG CpuTime(HANDLE process) {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
  const ULONGLONG k = (static_cast<ULONGLONG>(kernel.dwHighDateTime) << 32) | kernel.dwLowDateTime;
  const ULONGLONG u = (static_cast<ULONGLONG>(user.dwHighDateTime) << 32) | user.dwLowDateTime;
  return k + u;
}

// Clicks the icon as the shell would report it and times the reply's arrival.
static int ClickAndTimeReply(ProbePipe* pipe, Target* target) {
  BYTE reply[PIPE_BUFFER_SIZE];
  DWORD got = 0;
  HWND window = FindWindowW(TRAY_CLASS_NAME, TRAY_WINDOW_TITLE);
  if (window == nullptr) {
    printf("click_error=no tray window\n");
    return 0;
  }
  const LONG linesBefore = target->lineTotal;
  const LARGE_INTEGER clicked = Now();
  PostMessageW(window, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_LBUTTONDOWN);
  // One read takes the whole reply when it has arrived whole (it is written at once), as the
  // ping-pong takes its echo; only a reply that comes in pieces costs further reads.
  DWORD more = 0;
  if (!ReadProbePipe(pipe, reply, PIPE_BUFFER_SIZE, 1 /* any length */, PROBE_TIMEOUT_MS, &got) ||
      (got < HEADER_SIZE &&
       !ReadProbePipe(pipe, reply + got, HEADER_SIZE - got, 0, PROBE_TIMEOUT_MS, &more))) {
    printf("click_error=no reply\n");
    return 0;
  }
  got += more;
  const DWORD total = GetLe32(reinterpret_cast<RequestHeader*>(reply)->totalLength);
  if (total > got && total <= PIPE_BUFFER_SIZE &&
      !ReadProbePipe(pipe, reply + got, total - got, 0, PROBE_TIMEOUT_MS, &more)) {
    printf("click_error=short reply\n");
    return 0;
  }
  const LARGE_INTEGER arrived = Now();
  printf("click_to_reply_us=%.1f\nreply_type=%u\nreply_length=%lu\n", Microseconds(clicked, arrived),
         reply[0], static_cast<unsigned long>(total));
  // lineTotal is written by the debugger thread meanwhile (volatile), not the same value twice.
  // cppcheck-suppress duplicateExpression
  if (target->debug) printf("click_lines=%ld\n", target->lineTotal - linesBefore);
  return 1;
}

static int RunProbe(const ProbeOptions* options, Target* target) {
  ProbePipe pipe;
  BYTE request[PIPE_BUFFER_SIZE];
  LARGE_INTEGER connected;
  DWORD stopWaitMs = 5000;
  int ok = 0;
  ToolPipeInit(&pipe);

  if (!StartTarget(target)) goto cleanup;
  printf("pid=%lu\n", target->debuggee.processId);
  if (!ConnectProbePipe(&pipe, options->pipeName, PROBE_TIMEOUT_MS, &connected)) {
    printf("connect_error=%lu\n", GetLastError());
    goto cleanup;
  }
  printf("start_to_listen_us=%.1f\n", Microseconds(target->debuggee.startCount, connected));
  if (!options->sendRequest) {
    stopWaitMs = 0;  // nothing shown yet: no need to let it end by itself
    ok = 1;
    goto cleanup;
  }
  {
    const DWORD size = BuildIdentityRequest(request);
    const LONG linesBefore = target->lineTotal;
    const LARGE_INTEGER written = Now();
    if (!WriteProbePipe(&pipe, request, size, PROBE_TIMEOUT_MS)) {
      printf("request_error=write\n");
      goto cleanup;
    }
    if (options->debug) {
      if (WaitForSingleObject(target->lineEvent, PROBE_TIMEOUT_MS) != WAIT_OBJECT_0) {
        printf("request_error=no line\n");
        goto cleanup;
      }
      printf("write_to_line_us=%.1f\nlines_to_line=%ld\n", Microseconds(written, target->lineCount),
             target->lineIndex - linesBefore);
    }
  }
  if (options->pingpongCount > 0 && !RunPingPong(&pipe, options->pingpongCount)) {
    printf("pingpong_error=1\n");
    goto cleanup;
  }
  Sleep(options->settleMs);
  if (options->idleMs > 0) {
    // The harness reads the host's own counters of the process between these two lines.
    printf("idle_begin\n");
    fflush(stdout);
    const ULONGLONG before = CpuTime(target->debuggee.process);
    const LARGE_INTEGER idleStart = Now();
    Sleep(options->idleMs);
    const ULONGLONG after = CpuTime(target->debuggee.process);
    printf("idle_end\n");
    fflush(stdout);
    printf("idle_wall_us=%.1f\nidle_cpu_us=%.1f\n", Microseconds(idleStart, Now()),
           static_cast<double>(after - before) / 10.0);
  }
  PrintMemory(target->debuggee.process);
  printf("total_cpu_us=%.1f\n", static_cast<double>(CpuTime(target->debuggee.process)) / 10.0);
  if (options->click && !ClickAndTimeReply(&pipe, target)) goto cleanup;
  ok = 1;

cleanup:
  CloseProbePipe(&pipe);
  StopTarget(target, stopWaitMs);
  return ok;
}

int wmain(int argc, wchar_t** argv) {
  ProbeOptions options = {};
  Target target = {};
  LARGE_INTEGER frequency;

  if (!ParseOptions(argc, argv, &options)) {
    fprintf(stderr, "usage: bench_probe [options] -- PROGRAM.exe [ARGS...]\n");
    return 2;
  }
  QueryPerformanceFrequency(&frequency);
  g_countsPerUs = static_cast<double>(frequency.QuadPart) / 1e6;
  if (InProcessOnly(&options)) {
    int timed = 1;
    if (options.intakeRounds > 0 && !TimeIntake(options.intakeRounds)) timed = 0;
    if (options.lineCostCount > 0) TimeDebugLines(options.lineCostCount);
    if (options.signalCostCount > 0 && !TimeNamedSignals(options.signalCostCount)) timed = 0;
    if (options.handoffCostCount > 0 && !TimeHandoffs(options.handoffCostCount)) timed = 0;
    if (options.foregroundCost && !TimeForeground()) timed = 0;
    if (options.standinCount > 0 && !TimeStandinIdentity(options.standinCount)) timed = 0;
    printf("ok=%d\n", timed);
    return timed ? 0 : 1;
  }
  if (!BuildCommandLine(argc, argv, options.programArg, target.commandLine, 1024)) return 2;
  target.title = PRODUCT_DISPLAY_NAME;
  target.needle = options.needle;
  target.echoLines = options.echo;
  target.debug = options.debug;
  const int ok = RunProbe(&options, &target);
  printf("ok=%d\n", ok);
  fflush(stdout);
  return ok ? 0 : 1;
}
