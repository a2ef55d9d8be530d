// Scripted answers, read from the process environment at every call (see standin.h): tests set
// the variables before they make the program call the library.
#pragma once

#include <windows.h>

// 1 when STANDIN_MODE is "script".
int ScriptMode();
// A decimal result variable (may be negative); `fallback` when unset or not a number.
DWORD ScriptResult(const wchar_t* name, DWORD fallback);
// Builds the block a block variable describes; 0 when the description is malformed or memory
// runs out. `block` may be null with a non-zero size ("nullsized").
int ScriptBlock(const wchar_t* name, BYTE** block, DWORD* size);
// Builds the identity text STANDIN_IDENTITY describes (null for "null"); 0 on failure.
int ScriptIdentity(WCHAR** identity);
