// The client end of the service pipe: overlapped I/O, so that every wait has a deadline.
#include "veskel_client_win32.h"

#include "vc_wire.h"

namespace {

int IsClosedError(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
         error == ERROR_HANDLE_EOF;
}

int MakeEvent(VcPipe* pipe, DWORD* lastError) {
  if (pipe->event == nullptr) pipe->event = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  if (pipe->event == nullptr) *lastError = GetLastError();
  return pipe->event != nullptr;
}

// Finishes a ReadFile or WriteFile that returned `started`, waiting up to `timeoutMs`; on
// time-out the call is cancelled and waited for, so that the OVERLAPPED and the buffer are no
// longer in use when this returns. Bytes that came just before the cancel are counted.
VcResult FinishIo(VcPipe* pipe, OVERLAPPED* overlapped, BOOL started, DWORD timeoutMs, DWORD* count,
                  DWORD* lastError) {
  VcResult result = VC_OK;
  *lastError = 0;
  if (!started) {
    *lastError = GetLastError();
    if (*lastError != ERROR_IO_PENDING) return IsClosedError(*lastError) ? VC_ERROR_CLOSED : VC_ERROR_SYSTEM;
    if (WaitForSingleObject(pipe->event, timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(pipe->handle);
      // It was pending, so waiting for its end (cancelled or just done) cannot hang.
      GetOverlappedResult(pipe->handle, overlapped, count, TRUE /* bWait */);
      *lastError = WAIT_TIMEOUT;
      return VC_ERROR_TIMEOUT;
    }
    *lastError = 0;
  }
  if (!GetOverlappedResult(pipe->handle, overlapped, count, FALSE /* bWait */)) {
    *lastError = GetLastError();
    result = IsClosedError(*lastError) ? VC_ERROR_CLOSED : VC_ERROR_SYSTEM;
  }
  return result;
}

// A fresh OVERLAPPED record on the pipe's own event (made on first use).
int PrepareOverlapped(VcPipe* pipe, OVERLAPPED* overlapped, DWORD* lastError) {
  ZeroMemory(overlapped, sizeof *overlapped);
  if (!MakeEvent(pipe, lastError)) return 0;
  overlapped->hEvent = pipe->event;
  return 1;
}

}  // namespace

extern "C" void VcPipeInit(VcPipe* pipe) {
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->event = nullptr;
}

extern "C" VcResult VcPipeOpenNamed(VcPipe* pipe, const wchar_t* name, DWORD timeoutMs, DWORD pauseMs,
                                    DWORD* lastError) {
  const DWORD start = GetTickCount();
  if (pipe == nullptr || name == nullptr || lastError == nullptr) return VC_ERROR_ARGUMENT;
  if (!MakeEvent(pipe, lastError)) return VC_ERROR_SYSTEM;
  for (;;) {
    pipe->handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0 /* dwShareMode */, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe->handle != INVALID_HANDLE_VALUE) return VC_OK;
    *lastError = GetLastError();
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) return VC_ERROR_TIMEOUT;
    // Before the pipe exists WaitNamedPipeW fails at once, so pause and retry; while its one
    // instance is taken, wait for it.
    if (*lastError != ERROR_PIPE_BUSY || !WaitNamedPipeW(name, timeoutMs - spent)) Sleep(pauseMs);
  }
}

extern "C" VcResult VcPipeOpen(VcPipe* pipe, DWORD timeoutMs, DWORD* lastError) {
  return VcPipeOpenNamed(pipe, VC_PIPE_NAME, timeoutMs, 20 /* pauseMs */, lastError);
}

extern "C" VcResult VcPipeWrite(VcPipe* pipe, const uint8_t* bytes, uint32_t size, DWORD timeoutMs,
                                DWORD* lastError) {
  if (pipe == nullptr || (bytes == nullptr && size > 0) || lastError == nullptr) return VC_ERROR_ARGUMENT;
  OVERLAPPED overlapped;
  if (!PrepareOverlapped(pipe, &overlapped, lastError)) return VC_ERROR_SYSTEM;
  DWORD written = 0;
  const BOOL started = WriteFile(pipe->handle, bytes, size, nullptr, &overlapped);
  const VcResult result = FinishIo(pipe, &overlapped, started, timeoutMs, &written, lastError);
  // A byte-mode pipe takes a write whole or not at all; a short count is a failure all the same.
  return result == VC_OK && written != size ? VC_ERROR_SYSTEM : result;
}

extern "C" VcResult VcPipeRead(VcPipe* pipe, uint8_t* into, uint32_t want, DWORD timeoutMs, uint32_t* got,
                               DWORD* lastError) {
  if (pipe == nullptr || (into == nullptr && want > 0) || got == nullptr || lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  *got = 0;
  OVERLAPPED overlapped;
  if (!PrepareOverlapped(pipe, &overlapped, lastError)) return VC_ERROR_SYSTEM;
  DWORD count = 0;
  const BOOL started = ReadFile(pipe->handle, into, want, nullptr, &overlapped);
  const VcResult result = FinishIo(pipe, &overlapped, started, timeoutMs, &count, lastError);
  *got = count;
  return result == VC_ERROR_TIMEOUT && count > 0 ? VC_OK : result;
}

extern "C" VcResult VcPipeReceiveReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                                       DWORD timeoutMs, DWORD* lastError) {
  if (pipe == nullptr || buffer == nullptr || bufferSize < VC_MESSAGE_MAX || received == nullptr ||
      lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  *received = 0;
  *lastError = 0;
  if (!MakeEvent(pipe, lastError)) return VC_ERROR_SYSTEM;
  const DWORD start = GetTickCount();
  DWORD need = VC_HEADER_SIZE;
  VcResult result = VC_OK;
  while (*received < need && result == VC_OK) {
    const DWORD spent = GetTickCount() - start;
    uint32_t got = 0;
    result = spent >= timeoutMs ? VC_ERROR_TIMEOUT
                                : VcPipeRead(pipe, buffer + *received, need - *received, timeoutMs - spent, &got, lastError);
    *received += got;
    if (result == VC_OK && need == VC_HEADER_SIZE && *received >= VC_HEADER_SIZE) {
      // The rest of the reply as its header frames it; never past one message.
      const uint32_t total = VcLoad32(buffer + VC_AT_TOTAL_LENGTH);
      const uint32_t least = VC_HEADER_SIZE;
      const uint32_t most = VC_MESSAGE_MAX;
      need = total < least ? least : total > most ? most : total;
    }
  }
  if (result == VC_ERROR_TIMEOUT) *lastError = WAIT_TIMEOUT;
  return result;
}

extern "C" VcResult VcPipeReadReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                                    DWORD timeoutMs, DWORD* lastError) {
  const VcResult result = VcPipeReceiveReply(pipe, buffer, bufferSize, received, timeoutMs, lastError);
  if (result == VC_ERROR_TIMEOUT) {
    CloseHandle(pipe->handle);
    pipe->handle = INVALID_HANDLE_VALUE;
  }
  return result;
}

extern "C" void VcPipeClose(VcPipe* pipe) {
  if (pipe->handle != INVALID_HANDLE_VALUE) CloseHandle(pipe->handle);
  if (pipe->event != nullptr) CloseHandle(pipe->event);
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->event = nullptr;
}

extern "C" VcResult VcFillStartupInfo(STARTUPINFOW* info, const wchar_t* title) {
  // The system reads both texts and writes neither, although the fields are not const.
  static wchar_t desktop[] = VC_INTERACTIVE_DESKTOP;
  if (info == nullptr || title == nullptr) return VC_ERROR_ARGUMENT;
  ZeroMemory(info, sizeof *info);
  info->cb = static_cast<DWORD>(sizeof *info);
  info->lpTitle = const_cast<wchar_t*>(title);
  info->lpDesktop = desktop;
  return VC_OK;
}
