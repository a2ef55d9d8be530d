// Completes the library path behind the system directory, refusing every cut or relative form.
#include "eap/library_path.h"

#include "common/text_buffer.h"

// "X:\..." or "\\server\...": a path that cannot be resolved against the current directory.
static int IsAbsolutePath(const wchar_t* path) {
  wchar_t drive = path[0];
  int isLetter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  if (isLetter && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return 1;
  return path[0] == L'\\' && path[1] == L'\\' && path[2] != 0;
}

int CompleteSystemLibraryPath(wchar_t* path, size_t capacity, size_t directoryLength, const wchar_t* fileName) {
  int ok = 0;
  TextBuffer text;
  if (capacity == 0) return 0;
  // A length of at least the capacity is the size the platform would have needed.
  if (directoryLength == 0 || directoryLength >= capacity) goto cleanup;
  if (path[directoryLength] != 0 || !IsAbsolutePath(path)) goto cleanup;
  text.data = path;
  text.capacity = capacity;
  text.length = directoryLength;
  text.truncated = 0;
  TextAppend(&text, fileName);
  ok = !text.truncated;
cleanup:
  if (!ok) path[0] = 0;
  return ok;
}
