// The worker's side of the pipe for the endpoint's tests: its events, a zeroed runtime, and the
// worker loop's own connect and read branches, run when the test says so.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "channel/tray_runtime.h"
#include "worker/worker_events.h"

struct EndpointHarness {
  HANDLE slots[WAIT_SLOT_COUNT];
  TrayRuntime* runtime;
};

// Creates the five events and a zeroed runtime; 1 when both are there.
int HarnessStart(EndpointHarness* harness);
// Closes the endpoint, frees the pending request and the runtime, closes the events.
void HarnessStop(EndpointHarness* harness);

// Waits up to `timeoutMs` for the connect event, then runs the worker's connect branch.
// 1 when the event came.
int HarnessAcceptClient(EndpointHarness* harness, DWORD timeoutMs);

// Waits up to `timeoutMs` for the read event, then runs the worker's read branch. 1 when the
// event came.
int HarnessServeRead(EndpointHarness* harness, DWORD timeoutMs);

// A request header with recognisable values in every field, as wire bytes, `totalLength` long
// (the bytes after the header are `fill`).
std::vector<uint8_t> SampleRequest(uint8_t msgType, uint32_t totalLength, uint8_t fill);

uint32_t WireU32(const uint8_t* bytes, size_t at);
void PutWireU32(uint8_t* bytes, size_t at, uint32_t value);

// Completes a read at once with `bytes` (cut to `size`), as the system completes one whose
// bytes are already waiting: buffer, count, status and event. TRUE, as ReadFile gives then.
BOOL CompleteReadAtOnce(const std::vector<uint8_t>& bytes, LPVOID buffer, DWORD size, LPDWORD count,
                        LPOVERLAPPED overlapped);

// For the pipe-creation seam: an event in place of a pipe, on which every connect fails.
HANDLE WINAPI CreateNotAPipe(LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES);
