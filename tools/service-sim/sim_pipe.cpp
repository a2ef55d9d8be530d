// Client end of the service pipe: connect with retries, batch writes, reply reads with a time-out.
#include "sim_pipe.h"

#include "channel/message_format.h"
#include "sim_bytes.h"

namespace {

int IsClosedError(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ||
         error == ERROR_HANDLE_EOF;
}

// One overlapped read of at most `want` bytes within `timeoutMs`: 1 with `*got` set, 0 on
// time-out, -1 when the pipe has closed, -2 on another error (`*lastError`).
int ReadSome(SimPipe* pipe, uint8_t* into, DWORD want, DWORD timeoutMs, DWORD* got, DWORD* lastError) {
  OVERLAPPED overlapped;
  ZeroMemory(&overlapped, sizeof overlapped);
  overlapped.hEvent = pipe->event;
  *got = 0;
  if (!ReadFile(pipe->handle, into, want, nullptr, &overlapped)) {
    const DWORD error = GetLastError();
    if (IsClosedError(error)) return -1;
    if (error != ERROR_IO_PENDING) {
      *lastError = error;
      return -2;
    }
    if (WaitForSingleObject(pipe->event, timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(pipe->handle);
      // The read was pending, so waiting for its (cancelled or just finished) end is safe.
      if (GetOverlappedResult(pipe->handle, &overlapped, got, TRUE) && *got > 0) return 1;
      return 0;
    }
  }
  if (!GetOverlappedResult(pipe->handle, &overlapped, got, FALSE)) {
    const DWORD error = GetLastError();
    if (IsClosedError(error)) return -1;
    *lastError = error;
    return -2;
  }
  return 1;
}

}  // namespace

void SimPipeInit(SimPipe* pipe) {
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->event = nullptr;
}

int SimPipeConnect(SimPipe* pipe, DWORD timeoutMs, DWORD* elapsedMs, std::string* error) {
  const DWORD start = GetTickCount();
  if (pipe->event == nullptr) pipe->event = CreateEventW(nullptr, TRUE /* bManualReset */, FALSE, nullptr);
  if (pipe->event == nullptr) {
    *error = "cannot create an event";
    return 0;
  }
  for (;;) {
    pipe->handle = CreateFileW(SIM_PIPE_NAME, GENERIC_READ | GENERIC_WRITE, 0 /* dwShareMode */, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe->handle != INVALID_HANDLE_VALUE) break;
    const DWORD lastError = GetLastError();
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeoutMs) {
      *error = SimFormat("cannot connect to the pipe within %lu ms (last error %lu)",
                         static_cast<unsigned long>(timeoutMs), static_cast<unsigned long>(lastError));
      return 0;
    }
    // Before the pipe exists WaitNamedPipeW fails at once (error 2), so pause and retry;
    // while the one instance is taken, wait for it.
    if (lastError != ERROR_PIPE_BUSY || !WaitNamedPipeW(SIM_PIPE_NAME, timeoutMs - spent)) Sleep(20);
  }
  *elapsedMs = GetTickCount() - start;
  return 1;
}

void SimPipeClose(SimPipe* pipe) {
  if (pipe->handle != INVALID_HANDLE_VALUE) CloseHandle(pipe->handle);
  pipe->handle = INVALID_HANDLE_VALUE;
}

int SimPipeWrite(SimPipe* pipe, const std::vector<uint8_t>& bytes, DWORD timeoutMs, std::string* error) {
  if (pipe->handle == INVALID_HANDLE_VALUE) {
    *error = "not connected (use connect first)";
    return 0;
  }
  OVERLAPPED overlapped;
  ZeroMemory(&overlapped, sizeof overlapped);
  overlapped.hEvent = pipe->event;
  DWORD written = 0;
  if (!WriteFile(pipe->handle, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &overlapped)) {
    const DWORD lastError = GetLastError();
    if (lastError != ERROR_IO_PENDING) {
      *error = SimFormat("write failed (error %lu)", static_cast<unsigned long>(lastError));
      return 0;
    }
    if (WaitForSingleObject(pipe->event, timeoutMs) != WAIT_OBJECT_0) {
      CancelIo(pipe->handle);
      GetOverlappedResult(pipe->handle, &overlapped, &written, TRUE);
      *error = SimFormat("write not taken within %lu ms", static_cast<unsigned long>(timeoutMs));
      return 0;
    }
  }
  if (!GetOverlappedResult(pipe->handle, &overlapped, &written, FALSE) || written != bytes.size()) {
    *error = SimFormat("write failed (error %lu, %lu of %lu bytes)", static_cast<unsigned long>(GetLastError()),
                       static_cast<unsigned long>(written), static_cast<unsigned long>(bytes.size()));
    return 0;
  }
  return 1;
}

int SimPipeReadReply(SimPipe* pipe, DWORD timeoutMs, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->clear();
  if (pipe->handle == INVALID_HANDLE_VALUE) {
    *error = "not connected (use connect first)";
    return READ_FAILED;
  }
  const DWORD start = GetTickCount();
  uint8_t buffer[PIPE_BUFFER_SIZE];
  DWORD have = 0;
  DWORD need = HEADER_SIZE;
  while (have < need) {
    const DWORD spent = GetTickCount() - start;
    DWORD got = 0;
    DWORD lastError = 0;
    const int result = spent >= timeoutMs ? 0 : ReadSome(pipe, buffer + have, need - have, timeoutMs - spent, &got, &lastError);
    if (result <= 0) {
      bytes->assign(buffer, buffer + have);
      if (result == -2) {
        *error = SimFormat("read failed (error %lu)", static_cast<unsigned long>(lastError));
        return READ_FAILED;
      }
      return result == 0 ? READ_TIMEOUT : have > 0 ? READ_SHORT : READ_CLOSED;
    }
    have += got;
    if (have >= HEADER_SIZE && need == HEADER_SIZE) {
      // The rest of the reply, as its header frames it; never past one pipe buffer.
      const uint32_t total = LoadLe32(buffer + 1);
      need = total < HEADER_SIZE ? HEADER_SIZE : total > PIPE_BUFFER_SIZE ? PIPE_BUFFER_SIZE : total;
    }
  }
  bytes->assign(buffer, buffer + have);
  return READ_REPLY;
}
