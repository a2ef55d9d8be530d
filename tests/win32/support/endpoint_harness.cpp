// The worker's side of the pipe for the endpoint's tests, through the worker's own branches.
#include "support/endpoint_harness.h"

#include <string.h>

#include "channel/intake.h"
#include "channel/pipe_endpoint.h"
#include "common/heap.h"
#include "worker/pipe_branches.h"

int HarnessStart(EndpointHarness* harness) {
  // Zeroed first so that HarnessStop can follow a start that failed halfway: it skips a null
  // runtime and null slots.
  memset(harness, 0, sizeof *harness);
  harness->runtime = static_cast<TrayRuntime*>(HeapAllocZeroed(sizeof *harness->runtime));
  return CreateWorkerEvents(harness->slots) && harness->runtime != nullptr;
}

void HarnessStop(EndpointHarness* harness) {
  if (harness->runtime != nullptr) {
    // The endpoint is closed while the runtime it is kept in and the events are still there;
    // freeing either first would leave it with dead memory or handles.
    ClosePipeEndpoint(harness->runtime);
    FreePendingRequest(harness->runtime->pending);
    HeapRelease(harness->runtime);
    harness->runtime = nullptr;
  }
  for (HANDLE& slot : harness->slots) {
    if (slot != nullptr) CloseHandle(slot);
    slot = nullptr;
  }
}

int HarnessAcceptClient(EndpointHarness* harness, DWORD timeoutMs) {
  if (WaitForSingleObject(harness->slots[SLOT_PIPE_CONNECT], timeoutMs) != WAIT_OBJECT_0) return 0;
  OnPipeConnect(harness->runtime, harness->slots[SLOT_PIPE_CONNECT]);
  return 1;
}

int HarnessServeRead(EndpointHarness* harness, DWORD timeoutMs) {
  if (WaitForSingleObject(harness->slots[SLOT_PIPE_READ], timeoutMs) != WAIT_OBJECT_0) return 0;
  OnPipeRead(harness->runtime, harness->slots[SLOT_PIPE_READ]);
  return 1;
}

uint32_t WireU32(const uint8_t* bytes, size_t at) {
  // The top byte is widened to unsigned before its shift, because a value such as 0xA1 shifted by
  // 24 does not fit a signed int. Bytes A4 A3 A2 A1 give 0xA1A2A3A4.
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void PutWireU32(uint8_t* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> SampleRequest(uint8_t msgType, uint32_t totalLength, uint8_t fill) {
  // At least the 214 header bytes are allocated so that the writes below stay in bounds. A
  // totalLength of 100 gives 214 bytes whose length field still says 100; 300 leaves bytes 214 to
  // 299 as fill.
  std::vector<uint8_t> bytes(totalLength < 214 ? 214 : totalLength, fill);
  memset(bytes.data(), 0, 214);
  bytes[0] = msgType;
  PutWireU32(bytes.data(), 1, totalLength);
  PutWireU32(bytes.data(), 5, 0xA1A2A3A4);   // opaqueA
  PutWireU32(bytes.data(), 9, 13);           // eapType
  PutWireU32(bytes.data(), 13, 0xB1B2B3B4);  // opaqueB
  // Copies the ten characters without a terminator; the zeroed header supplies it.
  memcpy(&bytes[17], "Office LAN", 10);
  memcpy(&bytes[149], "corp-wifi", 9);
  PutWireU32(bytes.data(), 182, 9);            // ssidLength
  PutWireU32(bytes.data(), 186, 0x00000004);   // eapFlags
  PutWireU32(bytes.data(), 190, 0);            // connDataSize: no block
  PutWireU32(bytes.data(), 194, 0x44444444);   // connDataOffset
  PutWireU32(bytes.data(), 198, 0x11111111);   // userDataSize
  PutWireU32(bytes.data(), 202, 0x22222222);   // userDataOffset
  PutWireU32(bytes.data(), 206, 0);            // uiDataSize: no block
  PutWireU32(bytes.data(), 210, 0x33333333);   // uiDataOffset
  return bytes;
}

BOOL CompleteReadAtOnce(const std::vector<uint8_t>& bytes, LPVOID buffer, DWORD size, LPDWORD count,
                        LPOVERLAPPED overlapped) {
  // With 300 bytes offered and a size of 214, 214 are copied and the rest is dropped.
  const DWORD taken = bytes.size() < size ? static_cast<DWORD>(bytes.size()) : size;
  memcpy(buffer, bytes.data(), taken);
  *count = taken;
  overlapped->Internal = 0;  // STATUS_SUCCESS
  overlapped->InternalHigh = taken;
  // Set last, so that a waiter woken by the event finds the buffer, count and status filled in.
  SetEvent(overlapped->hEvent);
  return TRUE;
}

HANDLE WINAPI CreateNotAPipe(LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES) {
  // A real handle, so the code that receives it can close it with CloseHandle like a pipe's.
  return CreateEventW(nullptr, TRUE, FALSE, nullptr);
}
