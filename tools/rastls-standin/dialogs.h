// The stand-in's interactive dialogs: the sign-in dialog of the identity call and the confirm
// dialog of the interactive-UI call, both modal and owned by the window the caller names.
#pragma once

#include <windows.h>

// Runs the sign-in dialog. On OK: *identity is the user name and *userData the tagged blob
// built from the credentials (never the password itself); both from the tracked blocks.
// Returns 0, STANDIN_CANCELLED, or an error code.
DWORD RunSignInDialog(HINSTANCE module, HWND owner, const WCHAR* entryName, BYTE** userData, DWORD* userDataSize,
                      WCHAR** identity);

// Runs the confirm dialog. On Continue, *output is a small tagged block naming the size of the
// context it was given. Returns 0, STANDIN_CANCELLED, or an error code.
DWORD RunConfirmDialog(HINSTANCE module, HWND owner, DWORD contextSize, BYTE** output, DWORD* outputSize);
