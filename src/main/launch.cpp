// The start-up steps around the launch record: heap hardening, the suspended worker, the
// start-up title test, and the release of what the record owns.
#include "main/launch_state.h"

#include <wchar.h>

#include "common/heap.h"
#include "common/text_buffer.h"
#include "main/app_globals.h"
#include "product.h"
#include "worker/worker_loop.h"

static const HEAP_INFORMATION_CLASS HEAP_TERMINATE_ON_CORRUPTION = static_cast<HEAP_INFORMATION_CLASS>(1);

static HeapSetInformationFn heapSetInformationForTest;

void LaunchSetHeapSetInformationForTest(HeapSetInformationFn function) { heapSetInformationForTest = function; }

BOOL EnableHeapTerminationOnCorruption() {
  wchar_t directory[MAX_PATH] = {};
  wchar_t path[MAX_PATH] = {};
  HMODULE kernel = nullptr;
  HeapSetInformationFn heapSetInformation = nullptr;
  BOOL result = FALSE;
  TextBuffer text;
  // Only the system directory's kernel32, never a path relative to anything else.
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) goto cleanup;
  TextInit(&text, path, MAX_PATH);
  TextAppend(&text, directory);
  TextAppend(&text, L"\\kernel32.dll");
  if (text.truncated) goto cleanup;
  kernel = LoadLibraryW(path);
  if (kernel == nullptr) goto cleanup;
  // Older systems lack the entry: start-up goes on without the hardening.
  heapSetInformation = reinterpret_cast<HeapSetInformationFn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(kernel, "HeapSetInformation")));
  if (heapSetInformation == nullptr) goto cleanup;
  if (heapSetInformationForTest != nullptr) heapSetInformation = heapSetInformationForTest;
  result = heapSetInformation(nullptr /* HeapHandle */, HEAP_TERMINATE_ON_CORRUPTION,
                              nullptr /* HeapInformation */, 0 /* HeapInformationLength */);

cleanup:
  if (kernel != nullptr) FreeLibrary(kernel);
  return result;
}

BOOL StartWorker(LaunchState* launch) {
  launch->quitEvent = AppQuitEvent;
  launch->runOverEvent = AppRunOverEvent;
  WorkerStartParams* params = static_cast<WorkerStartParams*>(HeapAllocZeroed(sizeof(WorkerStartParams)));
  if (params == nullptr) return FALSE;
  params->quitEvent = launch->quitEvent;
  params->runOverEvent = launch->runOverEvent;
  params->window = launch->window;
  params->peapTable = &launch->peapTable;
  params->tlsTable = &launch->tlsTable;
  // Owned by the record before the thread exists, so that the release frees it on every road.
  launch->startParams = params;
  launch->workerThread = CreateThread(nullptr /* lpThreadAttributes */, 0 /* dwStackSize */,
                                      WorkerThreadMain, params, CREATE_SUSPENDED, nullptr /* lpThreadId */);
  return launch->workerThread != nullptr;
}

BOOL TitleMatchesProduct(const wchar_t* title) {
  // Exact: same length and the same UTF-16 units; no case folding, trimming or normalising.
  return title != nullptr && wcscmp(title, PRODUCT_DISPLAY_NAME) == 0;
}

BOOL IsLaunchedByService() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  return TitleMatchesProduct(startup.lpTitle);
}

BOOL ReleaseLaunchState(LaunchState* launch) {
  HeapRelease(launch->startParams);
  launch->startParams = nullptr;
  if (AppQuitEvent != nullptr) CloseHandle(AppQuitEvent);
  AppQuitEvent = nullptr;
  if (AppRunOverEvent != nullptr) CloseHandle(AppRunOverEvent);
  AppRunOverEvent = nullptr;
  UnloadEapMethod(&launch->peapTable);
  UnloadEapMethod(&launch->tlsTable);
  // The thread itself, suspended or ended, goes with the process.
  if (launch->workerThread != nullptr) CloseHandle(launch->workerThread);
  launch->workerThread = nullptr;
  return TRUE;
}
