// The reader of the shared debug-output buffer: a 4096-byte mapping holding the writer's process
// id and its NUL-terminated text, handed back and forth with two auto-reset events. The writer
// waits for "buffer ready", fills the buffer and sets "data ready"; we copy it and set "buffer
// ready" again.
#include "tool_dbwin.h"

#include <stdio.h>
#include <string.h>

namespace {

// Collects debug output in a growing list that a reader thread fills and callers search. The list
// is shared under the lock, while each caller keeps its own cursor, so searches do not disturb one
// another. ToolDbwinStart comes before all other calls, and ToolDbwinStop comes last, even after a
// failed start, because the start leaves its partial work for it to release.
const DWORD kBufferSize = 4096;

DWORD WINAPI ReadLines(LPVOID parameter) {
  ToolDbwin* monitor = static_cast<ToolDbwin*>(parameter);
  HANDLE slots[2] = {monitor->stop, monitor->dataReady};
  // The event is created unsignalled, so without this first signal a writer would find no free
  // buffer.
  SetEvent(monitor->bufferReady);
  // When both handles are signalled the lower index wins, so stop takes precedence over waiting
  // data. A failed wait ends the loop as well.
  while (WaitForMultipleObjects(2, slots, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    ToolDbwinLine line;
    memcpy(&line.processId, monitor->view, sizeof line.processId);
    const char* text = reinterpret_cast<const char*>(monitor->view + sizeof(DWORD));
    // 4096 bytes less the 4-byte process id leave 4092 for text. This bounds the scan when no NUL
    // is present.
    const size_t room = kBufferSize - sizeof(DWORD);
    size_t length = 0;
    while (length < room && text[length] != '\0') ++length;
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    line.text.assign(text, length);
    // The text is already copied, so the buffer is freed before taking the lock, and writers need
    // not wait for a thread that is searching or printing the list.
    SetEvent(monitor->bufferReady);
    EnterCriticalSection(&monitor->lock);
    monitor->lines.push_back(line);
    LeaveCriticalSection(&monitor->lock);
    // Signalled after the append, so a woken waiter finds the line. Several lines may merge into
    // one signal, which is harmless because waiters search the list again.
    SetEvent(monitor->arrived);
  }
  return 0;
}

}  // namespace

int ToolDbwinStart(ToolDbwin* monitor, DWORD* error) {
  // All handles are cleared and the lock is set up before anything can fail, which lets
  // ToolDbwinStop run after any early return.
  monitor->mapping = nullptr;
  monitor->view = nullptr;
  monitor->bufferReady = monitor->dataReady = monitor->stop = monitor->arrived = monitor->thread = nullptr;
  InitializeCriticalSection(&monitor->lock);
  *error = 0;
  monitor->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER");
  // For an existing name the call still returns a valid handle, and only the last error tells the
  // cases apart, so it is read before any other call.
  if (monitor->mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    *error = monitor->mapping == nullptr ? GetLastError() : ERROR_ALREADY_EXISTS;
    return 0;
  }
  monitor->view = static_cast<const BYTE*>(MapViewOfFile(monitor->mapping, FILE_MAP_READ, 0, 0, kBufferSize));
  monitor->bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  monitor->dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  monitor->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  monitor->arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (monitor->view == nullptr || monitor->bufferReady == nullptr || monitor->dataReady == nullptr ||
      monitor->stop == nullptr || monitor->arrived == nullptr) {
    *error = GetLastError();
    return 0;
  }
  monitor->thread = CreateThread(nullptr, 0, ReadLines, monitor, 0, nullptr);
  if (monitor->thread == nullptr) {
    *error = GetLastError();
    return 0;
  }
  return 1;
}

int ToolDbwinFindLine(ToolDbwin* monitor, DWORD processId, const char* needle, size_t* cursor, ToolDbwinLine* found) {
  int hit = 0;
  EnterCriticalSection(&monitor->lock);
  // A match at index 5 moves the cursor to 6. Without a match the cursor stays put, and the next
  // call scans the same lines again.
  for (size_t i = *cursor; i < monitor->lines.size() && !hit; ++i) {
    const ToolDbwinLine& line = monitor->lines[i];
    if ((processId == 0 || line.processId == processId) && line.text.find(needle) != std::string::npos) {
      *found = line;
      *cursor = i + 1;
      hit = 1;
    }
  }
  LeaveCriticalSection(&monitor->lock);
  return hit;
}

int ToolDbwinWaitLine(ToolDbwin* monitor, DWORD processId, const char* needle, size_t* cursor, DWORD timeoutMs,
                      ToolDbwinLine* found) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (ToolDbwinFindLine(monitor, processId, needle, cursor, found)) return 1;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return 0;
    // Any line ends this wait, matching or not, so only the remaining time is waited for in each
    // round.
    WaitForSingleObject(monitor->arrived, timeoutMs - spent);
  }
}

void ToolDbwinPrintFrom(ToolDbwin* monitor, size_t from) {
  EnterCriticalSection(&monitor->lock);
  for (size_t i = from; i < monitor->lines.size(); ++i)
    printf("  pid %lu: %s\n", static_cast<unsigned long>(monitor->lines[i].processId), monitor->lines[i].text.c_str());
  LeaveCriticalSection(&monitor->lock);
  fflush(stdout);
}

void ToolDbwinStop(ToolDbwin* monitor) {
  // The reader uses the view, the events and the lock, so it is joined before any of them goes
  // away.
  if (monitor->thread != nullptr) {
    SetEvent(monitor->stop);
    WaitForSingleObject(monitor->thread, INFINITE);
    CloseHandle(monitor->thread);
  }
  if (monitor->view != nullptr) UnmapViewOfFile(monitor->view);
  HANDLE owned[] = {monitor->mapping, monitor->bufferReady, monitor->dataReady, monitor->stop, monitor->arrived};
  for (HANDLE handle : owned)
    if (handle != nullptr) CloseHandle(handle);
  monitor->thread = monitor->mapping = monitor->bufferReady = monitor->dataReady = monitor->stop = monitor->arrived =
      nullptr;
  monitor->view = nullptr;
  DeleteCriticalSection(&monitor->lock);
}
