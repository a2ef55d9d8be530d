// Client end of the service pipe for the hostile client.
#include "hc_pipe.h"

#include "channel/message_format.h"

namespace {

const wchar_t kPipeName[] = L"\\\\.\\pipe\\MIRU_DOT1X_NAME_PIPE";

int IsClosedError(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
         error == ERROR_HANDLE_EOF;
}

// One read of up to `want` bytes: 1 with `*got`, 0 on time-out, -1 closed or failed.
int ReadSome(HcPipe* pipe, uint8_t* into, DWORD want, DWORD timeoutMs, DWORD* got, DWORD* lastError) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = pipe->event;
  *got = 0;
  if (!ReadFile(pipe->handle, into, want, nullptr, &overlapped)) {
    *lastError = GetLastError();
    if (*lastError != ERROR_IO_PENDING) return -1;
    if (WaitForSingleObject(pipe->event, timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(pipe->handle);
      // It was pending, so waiting for its end (cancelled or just done) cannot hang.
      if (GetOverlappedResult(pipe->handle, &overlapped, got, TRUE /* bWait */) && *got > 0) return 1;
      return 0;
    }
  }
  if (!GetOverlappedResult(pipe->handle, &overlapped, got, FALSE /* bWait */)) {
    *lastError = GetLastError();
    return -1;
  }
  return 1;
}

}  // namespace

void HcPipeInit(HcPipe* pipe) {
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->event = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
}

int HcPipeConnect(HcPipe* pipe, DWORD timeoutMs, DWORD* lastError) {
  const DWORD start = GetTickCount();
  for (;;) {
    pipe->handle = CreateFileW(kPipeName, GENERIC_READ | GENERIC_WRITE, 0 /* dwShareMode */, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe->handle != INVALID_HANDLE_VALUE) return 1;
    *lastError = GetLastError();
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return 0;
    // Before the pipe exists WaitNamedPipeW fails at once; while the instance is busy it waits.
    if (*lastError != ERROR_PIPE_BUSY || !WaitNamedPipeW(kPipeName, timeoutMs - spent)) Sleep(5);
  }
}

void HcPipeClose(HcPipe* pipe) {
  if (pipe->handle != INVALID_HANDLE_VALUE) CloseHandle(pipe->handle);
  pipe->handle = INVALID_HANDLE_VALUE;
}

void HcPipeRelease(HcPipe* pipe) {
  HcPipeClose(pipe);
  if (pipe->event != nullptr) CloseHandle(pipe->event);
  pipe->event = nullptr;
}

int HcPipeWrite(HcPipe* pipe, const std::vector<uint8_t>& bytes, DWORD timeoutMs, DWORD* lastError) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = pipe->event;
  DWORD written = 0;
  if (!WriteFile(pipe->handle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped)) {
    *lastError = GetLastError();
    if (*lastError != ERROR_IO_PENDING) return 0;
    if (WaitForSingleObject(pipe->event, timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(pipe->handle);
      GetOverlappedResult(pipe->handle, &overlapped, &written, TRUE /* bWait */);
      *lastError = WAIT_TIMEOUT;
      return 0;
    }
  }
  if (!GetOverlappedResult(pipe->handle, &overlapped, &written, FALSE /* bWait */)) {
    *lastError = GetLastError();
    return 0;
  }
  *lastError = 0;
  return written == bytes.size();
}

long HcPipePeek(HcPipe* pipe, DWORD* lastError) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe->handle, nullptr, 0, nullptr /* lpBytesRead */, &available, nullptr /* lpBytesLeftThisMessage */)) {
    *lastError = GetLastError();
    return -1;
  }
  return static_cast<long>(available);
}

int HcPipeReadReply(HcPipe* pipe, DWORD timeoutMs, std::vector<uint8_t>* bytes, DWORD* lastError) {
  uint8_t buffer[PIPE_BUFFER_SIZE];
  const DWORD start = GetTickCount();
  DWORD have = 0;
  DWORD need = HEADER_SIZE;
  bytes->clear();
  while (have < need) {
    const DWORD spent = GetTickCount() - start;
    DWORD got = 0;
    if (spent >= timeoutMs || ReadSome(pipe, buffer + have, need - have, timeoutMs - spent, &got, lastError) <= 0) {
      bytes->assign(buffer, buffer + have);
      return 0;
    }
    have += got;
    if (need == HEADER_SIZE && have >= HEADER_SIZE) {
      const uint32_t total = LoadLe32(buffer + 1);
      need = total < HEADER_SIZE ? HEADER_SIZE : total > PIPE_BUFFER_SIZE ? PIPE_BUFFER_SIZE : total;
    }
  }
  bytes->assign(buffer, buffer + have);
  return 1;
}

int HcPipeWaitClosed(HcPipe* pipe, DWORD timeoutMs) {
  uint8_t byte = 0;
  DWORD got = 0;
  DWORD lastError = 0;
  const int result = ReadSome(pipe, &byte, 1, timeoutMs, &got, &lastError);
  return result < 0 && IsClosedError(lastError);
}
