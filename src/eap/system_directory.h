// Test seam for the one place that asks where the system's EAP method library lives.
//
// The program always takes the system directory (GetSystemDirectoryW) and never looks for the
// library anywhere else. Tests put a lookup of the same shape in its place, so that they can
// point the loader at a directory holding a variant of the library named rastls.dll.
#pragma once

#include <windows.h>

typedef UINT(WINAPI* SystemDirectoryLookup)(LPWSTR buffer, UINT size);

// `lookup` replaces GetSystemDirectoryW for the library path; null restores it.
void EapSetSystemDirectoryLookup(SystemDirectoryLookup lookup);
