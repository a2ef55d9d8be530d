// Times the EAP method library's identity call in the probe's own process.
#include "probe_standin.h"

#include <windows.h>
#include <raseapif.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "eap/eap_method.h"

// Measures a library call in-process: it resolves three exports, asks the first for the method's
// function table, then times the identity call in a loop and sorts the samples with this ascending
// comparison. The results go to stdout as name=value lines in microseconds. Failed steps jump to
// one cleanup label, which releases whatever was acquired by then.
static int CompareDoubles(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a);
  const double y = *static_cast<const double*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int TimeStandinIdentity(int count) {
  wchar_t path[MAX_PATH] = {};
  HMODULE library = nullptr;
  double* samples = nullptr;
  BYTE connData[40] = {};
  PPP_EAP_INFO info = {};
  LARGE_INTEGER frequency;
  int ok = 0;

  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  // The 12 is the 11 characters of the appended name plus the terminating NUL. A result larger
  // than the buffer, which is how the call reports too little room, fails here too.
  if (length == 0 || length + 12 >= MAX_PATH) goto cleanup;
  wcscat(path, L"\\rastls.dll");
  library = LoadLibraryW(path);
  samples = static_cast<double*>(calloc(static_cast<size_t>(count), sizeof(double)));
  if (library == nullptr || samples == nullptr) goto cleanup;
  {
    auto getInfo = reinterpret_cast<RasEapGetInfoFn>(reinterpret_cast<void*>(GetProcAddress(library, "RasEapGetInfo")));
    auto getIdentity =
        reinterpret_cast<RasEapGetIdentityFn>(reinterpret_cast<void*>(GetProcAddress(library, "RasEapGetIdentity")));
    auto freeMemory =
        reinterpret_cast<RasEapFreeMemoryFn>(reinterpret_cast<void*>(GetProcAddress(library, "RasEapFreeMemory")));
    if (getInfo == nullptr || getIdentity == nullptr || freeMemory == nullptr) goto cleanup;
    info.dwSizeInBytes = sizeof info;
    if (getInfo(EAP_TYPE_PEAP, &info) != 0) goto cleanup;
    if (info.RasEapInitialize != nullptr) info.RasEapInitialize(TRUE);
    QueryPerformanceFrequency(&frequency);
    // Negative rounds run the same code but store nothing: a count of 100 makes 105 calls and
    // fills samples 0 to 99.
    for (int i = -5; i < count; ++i) {  // five warm-up calls
      BYTE* userData = nullptr;
      DWORD userDataSize = 0;
      WCHAR* identity = nullptr;
      LARGE_INTEGER start, end;
      QueryPerformanceCounter(&start);
      getIdentity(EAP_TYPE_PEAP, nullptr /* parent */, 0 /* flags */, nullptr /* phonebook */, L"Office LAN",
                  connData, sizeof connData, nullptr, 0, &userData, &userDataSize, &identity);
      // Both frees lie before the second counter reading, so their cost is part of the sample.
      if (userData != nullptr) freeMemory(userData);
      if (identity != nullptr) freeMemory(reinterpret_cast<BYTE*>(identity));
      QueryPerformanceCounter(&end);
      // Ticks to microseconds: 250 ticks at 10,000,000 per second give 25.0.
      if (i >= 0) samples[i] = static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
    }
    if (info.RasEapInitialize != nullptr) info.RasEapInitialize(FALSE);
  }
  qsort(samples, static_cast<size_t>(count), sizeof(double), CompareDoubles);
  printf("standin_us=%.1f\nstandin_min_us=%.1f\n", samples[count / 2], samples[0]);
  ok = 1;

cleanup:
  free(samples);
  if (library != nullptr) FreeLibrary(library);
  return ok;
}
