// Binds advapi32's security functions by full system-directory path at first use.
#include "worker/security_api.h"

#include "common/text_buffer.h"

static SecurityApi boundApi;
static int bindState;  // 0 not tried, 1 bound, -1 not available
static unsigned failCountdown;

// GetProcAddress hands out a generic pointer; the detour through void(*)(void) tells the
// compiler that the cast to the declared type is intended.
template <typename Function>
static int Bind(HMODULE module, const char* name, Function* slot) {
  FARPROC proc = GetProcAddress(module, name);
  *slot = reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(proc));
  return proc != nullptr;
}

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

static int BindAll(SecurityApi* api) {
  HMODULE module = LoadFromSystemDirectory(L"advapi32.dll");
  if (module == nullptr) return 0;
  return Bind(module, "GetSecurityInfo", &api->getSecurityInfo) &&
         Bind(module, "AllocateAndInitializeSid", &api->allocateAndInitializeSid) &&
         Bind(module, "FreeSid", &api->freeSid) &&
         Bind(module, "GetLengthSid", &api->getLengthSid) &&
         Bind(module, "IsValidSid", &api->isValidSid) &&
         Bind(module, "InitializeAcl", &api->initializeAcl) &&
         Bind(module, "AddAccessAllowedAce", &api->addAccessAllowedAce) &&
         Bind(module, "InitializeSecurityDescriptor", &api->initializeSecurityDescriptor) &&
         Bind(module, "SetSecurityDescriptorDacl", &api->setSecurityDescriptorDacl) &&
         Bind(module, "IsValidSecurityDescriptor", &api->isValidSecurityDescriptor);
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
