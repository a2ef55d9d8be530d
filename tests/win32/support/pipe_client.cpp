// The test client of the service pipe.
#include "support/pipe_client.h"

#include "worker/event_names.h"

// Opens, writes to and drains the service pipe from the client's side. ConnectPipeClient polls
// until an open succeeds, and its unsigned tick subtraction stays right across a counter wrap.
// StartPipeReader then shares one PipeReader with a background thread, without a lock, so the
// received bytes are settled only once FinishPipeReader has returned 1.
HANDLE ConnectPipeClient(DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HANDLE client = CreateFileW(PIPE_NAME, GENERIC_READ | GENERIC_WRITE, 0 /* share */, nullptr,
                                OPEN_EXISTING, 0 /* flags */, nullptr);
    if (client != INVALID_HANDLE_VALUE) return client;
    if (GetTickCount() - start > timeoutMs) return nullptr;
    // Wine fails WaitNamedPipeW at once while the pipe does not exist: retry.
    if (GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(PIPE_NAME, 100);
    Sleep(10);
  }
}

int WritePipeClient(HANDLE client, const std::vector<uint8_t>& bytes) {
  DWORD written = 0;
  return WriteFile(client, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

static DWORD WINAPI ReadUntilCut(LPVOID parameter) {
  PipeReader* reader = static_cast<PipeReader*>(parameter);
  uint8_t chunk[8192];
  DWORD count = 0;
  // A message longer than the chunk fails with ERROR_MORE_DATA although the chunk was filled, so
  // its bytes are kept and reading goes on.
  while (ReadFile(reader->client, chunk, sizeof chunk, &count, nullptr) || GetLastError() == ERROR_MORE_DATA) {
    reader->received.insert(reader->received.end(), chunk, chunk + count);
  }
  return 0;
}

void StartPipeReader(PipeReader* reader, HANDLE client) {
  reader->client = client;
  reader->received.clear();
  reader->thread = CreateThread(nullptr, 0, ReadUntilCut, reader, 0, nullptr);
}

int FinishPipeReader(PipeReader* reader, DWORD timeoutMs) {
  if (reader->thread == nullptr) return 0;
  const int ended = WaitForSingleObject(reader->thread, timeoutMs) == WAIT_OBJECT_0;
  // After a time-out the handle stays, so the wait can be repeated.
  if (ended) {
    CloseHandle(reader->thread);
    reader->thread = nullptr;
  }
  return ended;
}
