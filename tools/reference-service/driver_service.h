// The driver's hold on the service manager and on processes: running the service exe's own
// install and remove, starting, controlling and stopping the service, and waiting for its
// states, each wait ending as soon as the state is there.
#pragma once

#include <windows.h>

#include <string>

// Runs `commandLine` and waits up to `timeoutMs` for it; 1 with `*exitCode` once it ended.
int DrvRunCommand(const std::wstring& commandLine, DWORD timeoutMs, DWORD* exitCode);

// The service `name` opened with `access`; null (and GetLastError) when it cannot be.
SC_HANDLE DrvOpenService(const wchar_t* name, DWORD access);

// Polls the service until it reports `state`, for at most `timeoutMs`. 1 with its last status
// in `*status` and the time it took in `*elapsedMs`.
int DrvWaitState(SC_HANDLE service, DWORD state, DWORD timeoutMs, SERVICE_STATUS_PROCESS* status, DWORD* elapsedMs);

// 1 when process `processId` has ended or does not exist.
int DrvProcessGone(DWORD processId);
