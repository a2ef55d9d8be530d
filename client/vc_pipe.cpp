// The client end of the service pipe: overlapped I/O, so that every wait can end at a
// deadline, at the caller's cancel event or when the started program ends (vc_io.h).
#include "veskel_client_win32.h"

#include "vc_io.h"
#include "vc_system.h"
#include "vc_wire.h"

namespace vc_internal {

namespace {

// After the program has ended, its end of the pipe is closed and a pending read or write ends
// at once. Should a copy of that end live on in another process, the wait gives up this much
// later.
const DWORD kEndedGraceMs = 1000;

int IsClosedError(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
         error == ERROR_HANDLE_EOF;
}

DWORD Remaining(const Waits* waits) {
  if (waits->limitMs == INFINITE) return INFINITE;
  const DWORD spent = GetTickCount() - waits->start;
  return spent >= waits->limitMs ? 0 : waits->limitMs - spent;
}

int MakeEvent(VcPipe* pipe, DWORD* lastError) {
  if (pipe->event == nullptr) pipe->event = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  if (pipe->event == nullptr) *lastError = GetLastError();
  return pipe->event != nullptr;
}

// A fresh OVERLAPPED record on the pipe's own event (made on first use).
int PrepareOverlapped(VcPipe* pipe, OVERLAPPED* overlapped, DWORD* lastError) {
  ZeroMemory(overlapped, sizeof *overlapped);
  if (!MakeEvent(pipe, lastError)) return 0;
  overlapped->hEvent = pipe->event;
  return 1;
}

// Waits for the pending I/O under `waits`: VC_OK when it is done, else why the wait ended.
VcResult WaitForIo(VcPipe* pipe, const Waits* waits, DWORD* lastError) {
  VcResult result = VC_OK;
  int ended = 0;
  DWORD endedAt = 0;
  for (;;) {
    HANDLE handles[3];
    DWORD count = 0;
    handles[count++] = pipe->event;
    const DWORD cancelAt = count;
    if (waits->cancel != nullptr) handles[count++] = waits->cancel;
    const DWORD processAt = count;
    if (waits->process != nullptr && !ended) handles[count++] = waits->process;
    DWORD wait = Remaining(waits);
    if (ended) {
      const DWORD spent = GetTickCount() - endedAt;
      const DWORD grace = spent >= kEndedGraceMs ? 0 : kEndedGraceMs - spent;
      if (grace < wait) wait = grace;
    }
    const DWORD woke = systemCalls.waitForMultipleObjects(count, handles, FALSE, wait);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_TIMEOUT) {
      result = ended && Remaining(waits) > 0 ? VC_ERROR_PROGRAM_ENDED : VC_ERROR_TIMEOUT;
    } else if (waits->cancel != nullptr && woke == WAIT_OBJECT_0 + cancelAt) {
      result = VC_ERROR_CANCELLED;
    } else if (waits->process != nullptr && !ended && woke == WAIT_OBJECT_0 + processAt) {
      ended = 1;
      endedAt = GetTickCount();
      continue;
    } else {
      // WAIT_FAILED (or an abandoned wait, which no handle here can give).
      *lastError = woke == WAIT_FAILED ? GetLastError() : woke;
      result = VC_ERROR_SYSTEM;
    }
    break;
  }
  return result;
}

// Finishes a ReadFile or WriteFile that returned `started`. When the wait ends before the I/O,
// the I/O is cancelled (this thread issued it) and waited for, so that the OVERLAPPED and the
// buffer are no longer in use when this returns. An I/O that was done by then counts as done
// after a time-out or the program's end; a pipe that broke meanwhile reads as closed.
VcResult FinishIo(VcPipe* pipe, OVERLAPPED* overlapped, BOOL started, const Waits* waits, DWORD* count,
                  DWORD* lastError) {
  *count = 0;
  *lastError = 0;
  if (!started) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      *lastError = error;
      return IsClosedError(error) ? VC_ERROR_CLOSED : VC_ERROR_SYSTEM;
    }
    const VcResult stop = WaitForIo(pipe, waits, lastError);
    if (stop != VC_OK) {
      CancelIo(pipe->handle);
      // It was pending, so waiting for its end (cancelled or just done) cannot hang.
      const BOOL done = GetOverlappedResult(pipe->handle, overlapped, count, TRUE /* bWait */);
      const DWORD ioError = done ? 0 : GetLastError();
      if (stop == VC_ERROR_CANCELLED || stop == VC_ERROR_SYSTEM) return stop;
      if (done) return VC_OK;
      if (IsClosedError(ioError)) {
        *lastError = ioError;
        return stop == VC_ERROR_PROGRAM_ENDED ? stop : VC_ERROR_CLOSED;
      }
      if (stop == VC_ERROR_TIMEOUT) *lastError = WAIT_TIMEOUT;
      return stop;
    }
  }
  VcResult result = VC_OK;
  if (!GetOverlappedResult(pipe->handle, overlapped, count, FALSE /* bWait */)) {
    *lastError = GetLastError();
    result = IsClosedError(*lastError) ? VC_ERROR_CLOSED : VC_ERROR_SYSTEM;
  }
  return result;
}

// How many bytes the reply in `buffer` has, as far as `received` bytes tell: the header, then
// its totalLength, never past one message.
uint32_t ReplyNeeds(const uint8_t* buffer, uint32_t received) {
  if (received < VC_HEADER_SIZE) return VC_HEADER_SIZE;
  const uint32_t total = VcLoad32(buffer + VC_AT_TOTAL_LENGTH);
  const uint32_t least = VC_HEADER_SIZE;
  const uint32_t most = VC_MESSAGE_MAX;
  return total < least ? least : total > most ? most : total;
}

Waits DeadlineOnly(DWORD timeoutMs) {
  Waits waits = {nullptr, nullptr, GetTickCount(), timeoutMs};
  return waits;
}

// Waits for `waits` alone for up to `pauseMs` (a pause between tries). VC_OK when the pause
// ran out; VC_ERROR_CANCELLED, VC_ERROR_PROGRAM_ENDED, VC_ERROR_TIMEOUT (the deadline) or
// VC_ERROR_SYSTEM.
VcResult Pause(const Waits* waits, DWORD pauseMs, DWORD* lastError) {
  HANDLE handles[2];
  DWORD count = 0;
  const DWORD cancelAt = count;
  if (waits->cancel != nullptr) handles[count++] = waits->cancel;
  const DWORD processAt = count;
  if (waits->process != nullptr) handles[count++] = waits->process;
  const DWORD remaining = Remaining(waits);
  if (remaining == 0) return VC_ERROR_TIMEOUT;
  const DWORD wait = remaining < pauseMs ? remaining : pauseMs;
  DWORD woke = WAIT_TIMEOUT;
  if (count > 0) {
    woke = systemCalls.waitForMultipleObjects(count, handles, FALSE, wait);
  } else {
    Sleep(wait);
  }
  if (woke == WAIT_TIMEOUT) return VC_OK;
  if (waits->cancel != nullptr && woke == WAIT_OBJECT_0 + cancelAt) return VC_ERROR_CANCELLED;
  if (waits->process != nullptr && woke == WAIT_OBJECT_0 + processAt) return VC_ERROR_PROGRAM_ENDED;
  *lastError = woke == WAIT_FAILED ? GetLastError() : woke;
  return VC_ERROR_SYSTEM;
}

// 1 with pipe->handle set; 0 with the open's error in *lastError.
int OpenOnce(VcPipe* pipe, const wchar_t* name, DWORD* lastError) {
  // SECURITY_IDENTIFICATION: whoever holds the pipe's server end may learn who we are, but
  // cannot act as us (a LocalSystem service) by impersonating the client.
  pipe->handle = systemCalls.createFile(name, GENERIC_READ | GENERIC_WRITE, 0 /* dwShareMode */, nullptr,
                                        OPEN_EXISTING,
                                        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                        nullptr);
  if (pipe->handle != INVALID_HANDLE_VALUE) return 1;
  *lastError = GetLastError();
  return 0;
}

}  // namespace

VcResult OpenRetrying(VcPipe* pipe, const wchar_t* name, const Waits* waits, DWORD pauseMs, DWORD* lastError) {
  VcResult result = VC_OK;
  for (;;) {
    if (OpenOnce(pipe, name, lastError)) {
      *lastError = 0;
      break;
    }
    // Only a pipe not there yet, or taken by another client, is worth waiting for.
    if (*lastError != ERROR_FILE_NOT_FOUND && *lastError != ERROR_PIPE_BUSY) {
      result = VC_ERROR_SYSTEM;
      break;
    }
    const DWORD openError = *lastError;
    // While its one instance is taken, a wait that watches nothing else waits for the pipe
    // itself; before the pipe exists WaitNamedPipeW fails at once, and the pause follows.
    if (openError == ERROR_PIPE_BUSY && waits->cancel == nullptr && waits->process == nullptr) {
      const DWORD remaining = Remaining(waits);
      if (remaining > 0 && WaitNamedPipeW(name, remaining)) continue;
    }
    result = Pause(waits, pauseMs, lastError);
    if (result == VC_ERROR_TIMEOUT) *lastError = openError;
    if (result != VC_OK) break;
  }
  return result;
}

void CloseEnd(VcPipe* pipe) {
  if (pipe->handle != INVALID_HANDLE_VALUE && pipe->handle != nullptr) CloseHandle(pipe->handle);
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->partial = 0;
}

VcResult WriteAll(VcPipe* pipe, const uint8_t* bytes, uint32_t size, const Waits* waits, DWORD* lastError) {
  OVERLAPPED overlapped;
  if (!PrepareOverlapped(pipe, &overlapped, lastError)) return VC_ERROR_SYSTEM;
  DWORD written = 0;
  const BOOL started = WriteFile(pipe->handle, bytes, size, nullptr, &overlapped);
  const VcResult result = FinishIo(pipe, &overlapped, started, waits, &written, lastError);
  // A byte-mode pipe takes a write whole or not at all; a short count is a failure all the same.
  return result == VC_OK && written != size ? VC_ERROR_SYSTEM : result;
}

VcResult ReadSome(VcPipe* pipe, uint8_t* into, uint32_t want, const Waits* waits, uint32_t* got, DWORD* lastError) {
  *got = 0;
  OVERLAPPED overlapped;
  if (!PrepareOverlapped(pipe, &overlapped, lastError)) return VC_ERROR_SYSTEM;
  DWORD count = 0;
  const BOOL started = ReadFile(pipe->handle, into, want, nullptr, &overlapped);
  const VcResult result = FinishIo(pipe, &overlapped, started, waits, &count, lastError);
  *got = count;
  return result;
}

VcResult ReceiveReply(VcPipe* pipe, uint8_t* buffer, uint32_t* received, const Waits* waits, DWORD* lastError) {
  *received = pipe->partial < VC_MESSAGE_MAX ? pipe->partial : 0;
  *lastError = 0;
  VcResult result = VC_OK;
  while (result == VC_OK && *received < ReplyNeeds(buffer, *received)) {
    uint32_t got = 0;
    result = ReadSome(pipe, buffer + *received, ReplyNeeds(buffer, *received) - *received, waits, &got, lastError);
    // The program never writes an empty message: a read done with no byte is a server that
    // is not ours, and one that may answer so at once for ever would hold this loop past the
    // deadline and the cancel, which only the wait looks at. It ends the connection.
    if (result == VC_OK && got == 0) {
      *lastError = ERROR_HANDLE_EOF;
      result = VC_ERROR_CLOSED;
    }
    *received += got;
  }
  // What came of a reply not yet whole stays for the next call, after a time-out only.
  pipe->partial = result == VC_ERROR_TIMEOUT ? *received : 0;
  return result;
}

}  // namespace vc_internal

using vc_internal::CloseEnd;
using vc_internal::DeadlineOnly;
using vc_internal::Waits;

extern "C" void VC_CALL VcPipeInit(VcPipe* pipe) {
  if (pipe == nullptr) return;
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->event = nullptr;
  pipe->partial = 0;
}

extern "C" VcResult VC_CALL VcPipeOpenNamed(VcPipe* pipe, const wchar_t* name, DWORD timeoutMs, DWORD pauseMs,
                                            DWORD* lastError) {
  const Waits waits = DeadlineOnly(timeoutMs);
  if (pipe == nullptr || name == nullptr || lastError == nullptr) return VC_ERROR_ARGUMENT;
  *lastError = 0;
  // A pipe already open is closed first: its handle is the record's, and would be lost.
  CloseEnd(pipe);
  if (!vc_internal::MakeEvent(pipe, lastError)) return VC_ERROR_SYSTEM;
  return vc_internal::OpenRetrying(pipe, name, &waits, pauseMs, lastError);
}

extern "C" VcResult VC_CALL VcPipeOpen(VcPipe* pipe, DWORD timeoutMs, DWORD* lastError) {
  return VcPipeOpenNamed(pipe, VC_PIPE_NAME, timeoutMs, vc_internal::kOpenPauseMs, lastError);
}

extern "C" VcResult VC_CALL VcPipeWrite(VcPipe* pipe, const uint8_t* bytes, uint32_t size, DWORD timeoutMs,
                                        DWORD* lastError) {
  if (pipe == nullptr || (bytes == nullptr && size > 0) || lastError == nullptr) return VC_ERROR_ARGUMENT;
  const Waits waits = DeadlineOnly(timeoutMs);
  return vc_internal::WriteAll(pipe, bytes, size, &waits, lastError);
}

extern "C" VcResult VC_CALL VcPipeRead(VcPipe* pipe, uint8_t* into, uint32_t want, DWORD timeoutMs, uint32_t* got,
                                       DWORD* lastError) {
  if (pipe == nullptr || (into == nullptr && want > 0) || got == nullptr || lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  const Waits waits = DeadlineOnly(timeoutMs);
  return vc_internal::ReadSome(pipe, into, want, &waits, got, lastError);
}

extern "C" VcResult VC_CALL VcPipeReceiveReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                                               DWORD timeoutMs, DWORD* lastError) {
  if (pipe == nullptr || buffer == nullptr || bufferSize < VC_MESSAGE_MAX || received == nullptr ||
      lastError == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  const Waits waits = DeadlineOnly(timeoutMs);
  return vc_internal::ReceiveReply(pipe, buffer, received, &waits, lastError);
}

extern "C" VcResult VC_CALL VcPipeReadReply(VcPipe* pipe, uint8_t* buffer, size_t bufferSize, uint32_t* received,
                                            DWORD timeoutMs, DWORD* lastError) {
  const VcResult result = VcPipeReceiveReply(pipe, buffer, bufferSize, received, timeoutMs, lastError);
  if (result == VC_ERROR_TIMEOUT) CloseEnd(pipe);
  return result;
}

extern "C" void VC_CALL VcPipeClose(VcPipe* pipe) {
  if (pipe == nullptr) return;
  CloseEnd(pipe);
  if (pipe->event != nullptr) CloseHandle(pipe->event);
  pipe->event = nullptr;
}

extern "C" VcResult VC_CALL VcFillStartupInfo(STARTUPINFOW* info, const wchar_t* title) {
  // The system reads both texts and writes neither, although the fields are not const; the
  // desktop's name stays in read-only data.
  static const wchar_t desktop[] = VC_INTERACTIVE_DESKTOP;
  if (info == nullptr || title == nullptr) return VC_ERROR_ARGUMENT;
  ZeroMemory(info, sizeof *info);
  info->cb = static_cast<DWORD>(sizeof *info);
  info->lpTitle = const_cast<wchar_t*>(title);
  info->lpDesktop = const_cast<wchar_t*>(desktop);
  return VC_OK;
}
