// service-sim.exe against a fake tray: this test program, started by the simulator with a
// start-up title "sim-fake:MODE", plays the tray (pipe server, window, debugger lines) and the
// test checks what the simulator printed: the request bytes as the server got them, the decoded
// reply, a pipe closed without a reply, silence, an overstaying program, and refused steps.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "channel/reply_builder.h"

namespace {

// ---- The fake tray (runs instead of the tests when the title asks for it) ----

const wchar_t kFakePrefix[] = L"sim-fake:";
const int kFakeExitCode = 7;

LRESULT CALLBACK FakeWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  wchar_t line[64];
  if (message == 0x87B8) {
    wsprintfW(line, L"fake: notify 0x%x", static_cast<unsigned>(lParam));
    OutputDebugStringW(line);
    return 0;
  }
  if (message == WM_COMMAND) {
    wsprintfW(line, L"fake: command %u", static_cast<unsigned>(LOWORD(wParam)));
    OutputDebugStringW(line);
    if (LOWORD(wParam) == 40007) PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Serves one client: logs the bytes it got as hex, then replies, hangs up or stays silent.
DWORD WINAPI FakePipeThread(void* parameter) {
  const wchar_t* mode = static_cast<const wchar_t*>(parameter);
  HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE", PIPE_ACCESS_DUPLEX, 0 /* byte mode */, 1,
                                 PIPE_BUFFER_SIZE, PIPE_BUFFER_SIZE, 0, nullptr);
  uint8_t request[PIPE_BUFFER_SIZE];
  DWORD got = 0;
  if (pipe == INVALID_HANDLE_VALUE) return 1;
  OutputDebugStringW(L"fake: listening");
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
  if (!ReadFile(pipe, request, sizeof request, &got, nullptr) || got < HEADER_SIZE) return 1;
  std::string line = "fake: got ";
  for (DWORD i = 0; i < got; ++i) {
    char hex[3];
    wsprintfA(hex, "%02x", request[i]);
    line += hex;
  }
  OutputDebugStringA(line.c_str());
  if (lstrcmpW(mode, L"reply") == 0) {
    uint8_t reply[PIPE_BUFFER_SIZE];
    uint32_t length = 0;
    const uint8_t userData[] = {0xAA};
    const uint16_t identity[] = {'b', 'o', 'b'};
    DWORD written = 0;
    BuildIdentityReply(reinterpret_cast<const RequestHeader*>(request), userData, 1, identity, 3, reply, &length);
    WriteFile(pipe, reply, length, &written, nullptr);
    FlushFileBuffers(pipe);
  } else if (lstrcmpW(mode, L"close") == 0) {
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
  return 0;  // "silent" keeps the pipe open and says nothing
}

void RunFakeTray(const wchar_t* mode) {
  OutputDebugStringW(L"fake: started");
  OutputDebugStringW(L"fake: one\r\nfake: two\n");
  OutputDebugStringA("fake: ansi");
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = FakeWndProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VESKEL";
  RegisterClassW(&windowClass);
  (void)CreateWindowExW(0, L"VESKEL", L"Veskel", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr,
                  windowClass.hInstance, nullptr);
  CloseHandle(CreateThread(nullptr, 0, FakePipeThread, const_cast<wchar_t*>(mode), 0, nullptr));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  ExitProcess(kFakeExitCode);
}

int RunAsFakeTrayWhenAsked() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const size_t prefixLength = sizeof kFakePrefix / sizeof kFakePrefix[0] - 1;
  if (startup.lpTitle != nullptr && wcsncmp(startup.lpTitle, kFakePrefix, prefixLength) == 0) {
    if (lstrcmpW(startup.lpTitle + prefixLength, L"quit") == 0) ExitProcess(kFakeExitCode);
    RunFakeTray(startup.lpTitle + prefixLength);
  }
  return 0;
}

const int fakeTrayChecked = RunAsFakeTrayWhenAsked();

// ---- The tests: run the simulator, collect what it prints ----

std::wstring BinDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring result(path, length);
  return result.substr(0, result.find_last_of(L"\\/") + 1);
}

struct SimResult {
  DWORD exitCode;
  std::string output;
};

// Runs service-sim.exe with `arguments` (and --program naming this test as the fake tray).
SimResult RunSimulator(const std::wstring& arguments) {
  SimResult result = {0xFFFFFFFFu, std::string()};
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + BinDirectory() + L"service-sim.exe\" --program \"" + self + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &info);
  CloseHandle(writeEnd);
  EXPECT_TRUE(started) << GetLastError();
  // Read until the simulator has ended and its output is drained, not until end of file:
  // Wine processes it started (explorer, for one) may keep the pipe's write end open.
  const DWORD start = GetTickCount();
  while (started) {
    const int ended = WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0 || GetTickCount() - start > 60000;
    DWORD available = 0;
    char chunk[4096];
    DWORD got = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) {
      result.output.append(chunk, got);
    }
    if (ended) break;
  }
  if (started) {
    GetExitCodeProcess(info.hProcess, &result.exitCode);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  CloseHandle(readEnd);
  return result;
}

// 1 when every text occurs in `output`, each after the one before.
::testing::AssertionResult InOrder(const std::string& output, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& text : texts) {
    const size_t found = output.find(text, at);
    if (found == std::string::npos) {
      return ::testing::AssertionFailure() << "missing (in order) '" << text << "' in:\n" << output;
    }
    at = found + text.size();
  }
  return ::testing::AssertionSuccess();
}

TEST(ServiceSim, RoundTripWithTheFakeTray) {
  const SimResult run = RunSimulator(
      L"--title sim-fake:reply --debug --timeout 60000 connect "
      L"send type=1 opaqueA=0x01020304 connectionName=Office ssid=Lab connData=0102 "
      L"line \"fake: got\" reply identity=bob userData=aa click line \"notify 0x201\" balloon-hide "
      L"line \"notify 0x403\" memory menu-exit exit code=7");
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(InOrder(run.output, {
      "start program=1 pid=", " debug=1 title=\"sim-fake:reply\"\n",
      "debug 1: fake: started\n", "debug 1: fake: one\ndebug 1: fake: two\ndebug 1: fake: ansi\n",
      // The request as the server read it, written out by hand: msgType 1, totalLength 216,
      // opaqueA, eapType 25, opaqueB 0, "Office" ...
      "debug 1: fake: got 01d80000000403020119000000000000004f6666696365000000",
      // ... ssidLength 3, eapFlags 0, connData 2 bytes at 0, the other pairs 0, then the block.
      "03000000000000000200000000000000000000000000000000000000000000000102\n",
      "reply kind=identity bytes=221 msgType=1 totalLength=221 opaqueA=0x01020304 eapType=25 "
      "opaqueB=0x00000000 connectionName=\"Office\" ssid=\"Lab\" ssidLength=3 eapFlags=0x00000000 "
      "connDataSize=2 connDataOffset=0 userDataSize=1 userDataOffset=0 uiDataSize=3 uiDataOffset=1 "
      // The request was the client library's, so the reply is checked against it.
      "userData=aa identity=\"bob\" identityLength=3 answers=ok\n",
      "debug 1: fake: notify 0x201\n", "debug 1: fake: notify 0x403\n", "memory program=1 peakWorkingSet=",
      "debug 1: fake: command 40007\n", "exit code=7\n", "result ok\n"}));
  // The fake's lines come through the simulator's debugger thread, so each races the
  // simulator's own line about what caused it: the fake's line about the request it read, the
  // line about sending it; the fake's notify and command lines, the lines about posting them.
  // Only the simulator's own order is fixed: each of its lines before its next step.
  EXPECT_TRUE(InOrder(run.output, {"send requests=1 bytes=216\n", "reply kind=identity "}));
  EXPECT_TRUE(InOrder(run.output, {
      "answers=ok\n", "post message=0x87b8 wParam=0 lParam=0x201\n", "step 7: ",
      "post message=0x87b8 wParam=0 lParam=0x403\n", "step 9: ",
      "post message=0x111 wParam=40007 lParam=0x0\n", "step 12: ", "exit code=7\n"}));
}

TEST(ServiceSim, NoReplyIsToldApart) {
  struct Case {
    const wchar_t* arguments;
    DWORD exitCode;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {L"--title sim-fake:close connect send type=2 uiData=00 no-reply menu-exit exit",
       0, {"reply none: pipe closed\n", "exit code=7\n", "result ok\n"}},
      {L"--title sim-fake:close connect send type=2 uiData=00 reply",
       1, {"reply none: pipe closed\n", "error: step 4 (reply): the pipe closed without a reply\n",
           "exit none: killed (the run failed)\n", "result failed\n"}},
      {L"--title sim-fake:silent connect send type=1 no-reply timeout=300 exit timeout=500",
       1, {"reply none: timeout\n", "exit none: killed after 500 ms\n", "result failed\n"}},
      {L"--title sim-fake:reply connect send type=1 no-reply menu-exit",
       1, {"reply kind=identity", "error: step 4 (no-reply): a reply came where none was expected\n"}},
      {L"--title sim-fake:reply connect send type=1 reply kind=failure",
       1, {"error: step 4 (reply kind=failure): reply field kind is identity, expected failure\n"}},
      // pipe-closed: only the pipe's end will do, silence is a failure.
      {L"--title sim-fake:close connect send type=2 uiData=00 pipe-closed menu-exit exit",
       0, {"reply none: pipe closed\n", "exit code=7\n", "result ok\n"}},
      {L"--title sim-fake:silent connect send type=1 pipe-closed timeout=300",
       1, {"reply none: timeout\n", "error: step 4 (pipe-closed timeout=300): the pipe stayed open\n"}},
      {L"--title sim-fake:reply connect send type=1 pipe-closed",
       1, {"reply kind=identity", "error: step 4 (pipe-closed): a reply came where none was expected\n"}},
  };
  for (const Case& c : cases) {
    const SimResult run = RunSimulator(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE(InOrder(run.output, c.texts));
  }
}

TEST(ServiceSim, FailuresWithoutAPeer) {
  struct Case {
    const wchar_t* arguments;
    DWORD exitCode;
    const char* text;
  };
  // The fake ends at once: no pipe, no window.
  const Case cases[] = {
      {L"connect timeout=200", 1, "error: step 2 (connect timeout=200): cannot connect to the pipe within 200 ms"},
      {L"exit code=7 click timeout=100", 1, "error: step 3 (click timeout=100): no tray window within 100 ms"},
      {L"line started", 2, "line and no-line steps need --debug"},
      {L"hover", 2, "unknown step 'hover'"},
  };
  for (const Case& c : cases) {
    const SimResult run = RunSimulator(std::wstring(L"--title sim-fake:quit ") + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
  }
}

}  // namespace
