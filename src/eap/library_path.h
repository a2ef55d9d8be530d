// The EAP method library's path: the system directory the platform reported, completed with the
// library's file name, or nothing at all. Platform-free, so the refusals are tested on every host.
#pragma once

#include <stddef.h>

// `path` (capacity units) holds the directory text that the platform wrote, `directoryLength`
// units long as the platform reported it. Appends `fileName` and returns 1, or returns 0 and
// leaves `path` empty when the directory is missing (0), did not fit (length >= capacity or not
// terminated there), is not an absolute path, or when the whole path would be cut.
int CompleteSystemLibraryPath(wchar_t* path, size_t capacity, size_t directoryLength, const wchar_t* fileName);
