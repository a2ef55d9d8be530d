// The machine: the Windows version and build, the process's width and WoW64, its session, and
// its token's integrity level and elevation.
#include "wc_check.h"

typedef LONG(WINAPI* RtlGetVersionCall)(OSVERSIONINFOW*);
typedef const char*(__cdecl* WineGetVersionCall)();
typedef BOOL(WINAPI* IsWow64ProcessCall)(HANDLE, PBOOL);

static void CheckVersion(WcCheck* check) {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // RtlGetVersion tells the truth; GetVersionExW answers by the exe's manifest.
  const RtlGetVersionCall rtlGetVersion =
      reinterpret_cast<RtlGetVersionCall>(WcSystemProc(L"ntdll.dll", "RtlGetVersion"));
  if (rtlGetVersion == nullptr || rtlGetVersion(&version) != 0) {
    WcLine(check, WC_WARN, L"report this machine's Windows version by hand (winver)",
           L"machine: the Windows version could not be read");
    return;
  }
  WcLine(check, WC_INFO, nullptr, L"machine: Windows %lu.%lu build %lu%ls%ls", version.dwMajorVersion,
         version.dwMinorVersion, version.dwBuildNumber, version.szCSDVersion[0] != L'\0' ? L" " : L"",
         version.szCSDVersion);
  const WineGetVersionCall wineVersion =
      reinterpret_cast<WineGetVersionCall>(WcSystemProc(L"ntdll.dll", "wine_get_version"));
  if (wineVersion != nullptr) {
    check->underWine = 1;
    WcLine(check, WC_INFO, nullptr,
           L"machine: Wine %hs, not Windows: lines that say \"Wine\" show what only Windows can settle",
           wineVersion());
  }
}

static void CheckWidth(WcCheck* check) {
  BOOL wow64 = FALSE;
  const IsWow64ProcessCall isWow64 =
      reinterpret_cast<IsWow64ProcessCall>(WcSystemProc(L"kernel32.dll", "IsWow64Process"));
  const int known = isWow64 != nullptr && isWow64(GetCurrentProcess(), &wow64);
  WcLine(check, WC_INFO, nullptr, L"machine: a %d-bit process%ls", static_cast<int>(sizeof(void*) * 8),
         !known ? L" (WoW64 not reported)" : wow64 ? L" under WoW64 (64-bit Windows)" : L", not under WoW64");
}

static const wchar_t* IntegrityName(DWORD rid) {
  if (rid >= SECURITY_MANDATORY_SYSTEM_RID) return L"system";
  if (rid >= SECURITY_MANDATORY_HIGH_RID) return L"high";
  if (rid >= SECURITY_MANDATORY_MEDIUM_RID) return L"medium";
  if (rid >= SECURITY_MANDATORY_LOW_RID) return L"low";
  return L"untrusted";
}

int WcIntegrityRid(HANDLE token, DWORD* rid) {
  BYTE label[64] = {};
  DWORD size = 0;
  if (!GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(WC_TOKEN_INTEGRITY_LEVEL), label, sizeof label,
                           &size))
    return 0;
  PSID sid = reinterpret_cast<SID_AND_ATTRIBUTES*>(label)->Sid;
  *rid = *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
  return 1;
}

static void CheckToken(WcCheck* check) {
  HANDLE token = nullptr;
  DWORD rid = 0;
  DWORD elevated = 0;
  DWORD size = 0;
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0xFFFFFFFF;
  WcLine(check, WC_INFO, nullptr, L"machine: session %ld", static_cast<long>(session));
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    WcLine(check, WC_WARN, L"run the check again", L"machine: the process token could not be opened (error %lu)",
           GetLastError());
    goto cleanup;
  }
  if (WcIntegrityRid(token, &rid)) {
    WcLine(check, WC_INFO, nullptr, L"machine: integrity level %ls (0x%04lX)", IntegrityName(rid), rid);
  } else {
    WcLine(check, WC_INFO, nullptr, L"machine: no integrity level (error %lu; none before Windows Vista)",
           GetLastError());
  }
  if (!GetTokenInformation(token, static_cast<TOKEN_INFORMATION_CLASS>(WC_TOKEN_ELEVATION), &elevated,
                           sizeof elevated, &size)) {
    WcLine(check, WC_INFO, nullptr, L"machine: elevation not reported (error %lu)", GetLastError());
  } else if (elevated != 0 && !check->service) {
    WcLine(check, WC_WARN,
           L"run it again from an ordinary prompt as the user who will be prompted (only --service needs elevation)",
           L"machine: the check runs elevated, so the program it starts runs elevated too");
  } else {
    WcLine(check, WC_INFO, nullptr, L"machine: %ls", elevated != 0 ? L"elevated" : L"not elevated");
  }

cleanup:
  if (token != nullptr) CloseHandle(token);
}

void WcCheckMachine(WcCheck* check) {
  CheckVersion(check);
  CheckWidth(check);
  CheckToken(check);
}
