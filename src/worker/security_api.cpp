// Binds advapi32's security functions by full system-directory path at first use.
#include "worker/security_api.h"

#include <string.h>

#include "common/text_buffer.h"

static SecurityApi boundApi;
static int bindState;  // 0 not tried, 1 bound, -1 not available
static unsigned failCountdown;

static HMODULE LoadFromSystemDirectory(const wchar_t* fileName) {
  wchar_t directory[MAX_PATH];
  wchar_t path[MAX_PATH + 16];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  TextBuffer text;
  TextInit(&text, path, sizeof path / sizeof path[0]);
  TextAppend(&text, directory);
  TextAppend(&text, L"\\");
  TextAppend(&text, fileName);
  if (text.truncated) return nullptr;
  return LoadLibraryW(path);
}

// The names in the order of SecurityApi's members, one after the other: a loop over them
// instead of a call per function keeps the program's code small.
static const char apiNames[] =
    "GetSecurityInfo\0AllocateAndInitializeSid\0FreeSid\0GetLengthSid\0IsValidSid\0InitializeAcl\0"
    "AddAccessAllowedAce\0InitializeSecurityDescriptor\0SetSecurityDescriptorDacl\0"
    "IsValidSecurityDescriptor\0";
#define API_FUNCTION_COUNT (sizeof(SecurityApi) / sizeof(FARPROC))
static_assert(sizeof(SecurityApi) % sizeof(FARPROC) == 0, "SecurityApi holds function pointers only");

static int BindAll(SecurityApi* api) {
  FARPROC procs[API_FUNCTION_COUNT];
  HMODULE module = LoadFromSystemDirectory(L"advapi32.dll");
  if (module == nullptr) return 0;
  const char* name = apiNames;
  for (size_t next = 0; next < API_FUNCTION_COUNT; ++next) {
    procs[next] = GetProcAddress(module, name);
    if (procs[next] == nullptr) return 0;
    name += strlen(name) + 1;
  }
  // Each member is a function pointer of the same size and form as FARPROC: the bytes carry
  // over as they are, and the members' declared types check every call. (cppcheck takes the
  // decltype members for references.)
  // cppcheck-suppress memsetClassReference
  memcpy(api, procs, sizeof procs);
  return 1;
}

const SecurityApi* GetSecurityApi(void) {
  if (bindState == 0) {
    SecurityApi api = {};
    bindState = BindAll(&api) ? 1 : -1;
    if (bindState == 1) boundApi = api;
  }
  return bindState == 1 ? &boundApi : nullptr;
}

void SecurityFailNth(unsigned nth) { failCountdown = nth; }

int SecurityStepFails(void) { return failCountdown != 0 && --failCountdown == 0; }
