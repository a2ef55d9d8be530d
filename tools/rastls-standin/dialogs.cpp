// The sign-in and confirm dialogs, and the blocks built from what the user entered.
#include "dialogs.h"

#include <wchar.h>
#include "sha256.h"

#include "blocks.h"
#include "standin.h"

// SHA-256 is there from XP SP3 on; the headers name it only for later targets.
#ifndef CALG_SHA_256
#define CALG_SHA_256 (ALG_CLASS_HASH | ALG_TYPE_ANY | 12)
#endif

enum { FIELD_UNITS = 257, DIGEST_BYTES = 32 };

struct SignInState {
  const WCHAR* entryName;
  WCHAR user[FIELD_UNITS];
  WCHAR password[FIELD_UNITS];
};

static INT_PTR CALLBACK SignInProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SignInState* state = reinterpret_cast<SignInState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    WCHAR prompt[200];
    state = reinterpret_cast<SignInState*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (state->entryName != nullptr && state->entryName[0] != 0) {
      _snwprintf(prompt, 199, L"Sign in to connect to \"%.150ls\".", state->entryName);
      prompt[199] = 0;
    } else {
      wcscpy(prompt, L"Sign in to connect to the network.");
    }
    SetDlgItemTextW(dialog, IDC_STANDIN_PROMPT, prompt);
    SendDlgItemMessageW(dialog, IDC_STANDIN_USER, EM_LIMITTEXT, FIELD_UNITS - 1, 0);
    SendDlgItemMessageW(dialog, IDC_STANDIN_PASSWORD, EM_LIMITTEXT, FIELD_UNITS - 1, 0);
    return TRUE;  // focus to the user name
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    if (LOWORD(wParam) == IDOK) {
      GetDlgItemTextW(dialog, IDC_STANDIN_USER, state->user, FIELD_UNITS);
      GetDlgItemTextW(dialog, IDC_STANDIN_PASSWORD, state->password, FIELD_UNITS);
    }
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// SHA-256 over the user name, a zero unit and the password (UTF-16LE): proof of what was
// entered that does not reveal the password.
static int CredentialDigest(const WCHAR* user, const WCHAR* password, BYTE* digest) {
  Sha256 hash;
  const WCHAR separator = 0;
  Sha256Init(&hash);
  Sha256Update(&hash, user, wcslen(user) * 2);
  Sha256Update(&hash, &separator, 2);
  Sha256Update(&hash, password, wcslen(password) * 2);
  Sha256Final(&hash, digest);
  SecureZeroMemory(&hash, sizeof hash);
  return 1;
}

// The user data of the interactive sign-in, a tagged blob:
//   "VSKU" | version 1 | 0 | u16 LE byte count of the user name | the user name (UTF-16LE)
//   | SHA-256 of user name, 0x0000 and password (see CredentialDigest).
// The password itself never leaves the dialog; its buffer is wiped once the digest is made.
static DWORD BuildSignInBlob(const WCHAR* user, const WCHAR* password, BYTE** blob, DWORD* size) {
  DWORD userBytes = static_cast<DWORD>(wcslen(user) * 2);
  DWORD total = 8 + userBytes + DIGEST_BYTES;
  BYTE* bytes = static_cast<BYTE*>(BlockAlloc(total));
  if (bytes == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  memcpy(bytes, "VSKU", 4);
  bytes[4] = 1;
  bytes[6] = static_cast<BYTE>(userBytes & 0xFF);
  bytes[7] = static_cast<BYTE>(userBytes >> 8);
  memcpy(bytes + 8, user, userBytes);
  if (!CredentialDigest(user, password, bytes + 8 + userBytes)) {
    BlockFree(bytes);
    return ERROR_INTERNAL_ERROR;
  }
  *blob = bytes;
  *size = total;
  return 0;
}

DWORD RunSignInDialog(HINSTANCE module, HWND owner, const WCHAR* entryName, BYTE** userData, DWORD* userDataSize,
                      WCHAR** identity) {
  DWORD result = STANDIN_CANCELLED;
  SignInState state = {};
  WCHAR* name = nullptr;
  size_t nameUnits = 0;
  state.entryName = entryName;
  INT_PTR choice = DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_STANDIN_SIGNIN), owner, SignInProc,
                                   reinterpret_cast<LPARAM>(&state));
  if (choice == -1) {
    result = GetLastError() != 0 ? GetLastError() : ERROR_INTERNAL_ERROR;
    goto cleanup;
  }
  if (choice != IDOK) goto cleanup;
  nameUnits = wcslen(state.user);
  name = static_cast<WCHAR*>(BlockAlloc((nameUnits + 1) * sizeof(WCHAR)));
  if (name == nullptr) {
    result = ERROR_NOT_ENOUGH_MEMORY;
    goto cleanup;
  }
  memcpy(name, state.user, nameUnits * sizeof(WCHAR));
  result = BuildSignInBlob(state.user, state.password, userData, userDataSize);
  if (result != 0) goto cleanup;
  *identity = name;
  name = nullptr;
cleanup:
  SecureZeroMemory(state.password, sizeof(state.password));
  if (name != nullptr) BlockFree(name);
  return result;
}

static INT_PTR CALLBACK ConfirmProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

// The dialog's output: "VSKC" | version 1 | 0 | 0 | 0 | u32 LE size of the context given.
DWORD RunConfirmDialog(HINSTANCE module, HWND owner, DWORD contextSize, BYTE** output, DWORD* outputSize) {
  BYTE* bytes = nullptr;
  INT_PTR choice = DialogBoxParamW(module, MAKEINTRESOURCEW(IDD_STANDIN_CONFIRM), owner, ConfirmProc, 0);
  if (choice == -1) return GetLastError() != 0 ? GetLastError() : ERROR_INTERNAL_ERROR;
  if (choice != IDOK) return STANDIN_CANCELLED;
  bytes = static_cast<BYTE*>(BlockAlloc(12));
  if (bytes == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  memcpy(bytes, "VSKC", 4);
  bytes[4] = 1;
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<BYTE>(contextSize >> (8 * i));
  *output = bytes;
  *outputSize = 12;
  return 0;
}
