// The installed program: where it is, who may write its folder and its file (only
// Administrators, SYSTEM and TrustedInstaller may), its Authenticode signature and its version
// resource.
#include "wc_check.h"

#include <aclapi.h>
#include <sddl.h>
#include <softpub.h>
#include <stdio.h>
#include <wintrust.h>

// Judges the exe named in check->program in steps run by WcCheckProgram: that it exists, who may
// write its folder and file, its signature, its version. When the first step fails the rest are
// skipped, and check->programFound keeps that outcome for the pipe checks that run later. The
// steps return nothing; they report through WcLine. The signature and version functions are looked
// up at run time, so these typedefs must match the real signatures, and each pointer is tested for
// null before it is called.
typedef LONG(WINAPI* WinVerifyTrustCall)(HWND, GUID*, LPVOID);
typedef DWORD(WINAPI* VersionSizeCall)(LPCWSTR, LPDWORD);
typedef BOOL(WINAPI* VersionInfoCall)(LPCWSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* VersionQueryCall)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

// Rights that let a holder change what runs: write or append data (add files and folders to a
// folder), delete children, extended attributes, delete, change the DACL or owner, and the
// generic forms that hold them.
static const ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL;

// Kept as SID strings because account names differ between Windows languages, while these SIDs are
// the same on every machine.
static const wchar_t* const kTrustedWriters[] = {
    L"S-1-5-32-544",  // Administrators
    L"S-1-5-18",      // SYSTEM
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",  // TrustedInstaller
};

// Compares by binary SID, converting each entry on every call. An entry that fails to convert
// counts as no match, so a failure here gets a writer reported rather than passed over.
static int IsTrustedWriter(PSID sid) {
  for (const wchar_t* text : kTrustedWriters) {
    PSID trusted = nullptr;
    const int same = ConvertStringSidToSidW(text, &trusted) && EqualSid(sid, trusted);
    if (trusted != nullptr) LocalFree(trusted);
    if (same) return 1;
  }
  return 0;
}

// "DOMAIN\name (S-1-...)", or the SID alone when it names no account.
static void DescribeSid(PSID sid, wchar_t* out, size_t units) {
  wchar_t name[128] = {};
  wchar_t domain[128] = {};
  DWORD nameUnits = 128;
  DWORD domainUnits = 128;
  SID_NAME_USE use = SidTypeUnknown;
  wchar_t* text = nullptr;
  ConvertSidToStringSidW(sid, &text);
  if (LookupAccountSidW(nullptr, sid, name, &nameUnits, domain, &domainUnits, &use)) {
    _snwprintf(out, units - 1, L"%ls%ls%ls (%ls)", domain, domain[0] != L'\0' ? L"\\" : L"", name,
               text != nullptr ? text : L"?");
  } else {
    _snwprintf(out, units - 1, L"%ls", text != nullptr ? text : L"an unreadable SID");
  }
  out[units - 1] = L'\0';
  if (text != nullptr) LocalFree(text);
}

// Walks the DACL and collects in `writers` each untrusted account that an allow entry gives a
// write right; an empty list at the end is the PASS. Deny entries are not weighed against the
// allow entries, so an account is listed for what it is granted even if a deny entry would take
// that away.
static void CheckWriters(WcCheck* check, const wchar_t* what, const wchar_t* path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  wchar_t writers[1024] = {};
  size_t used = 0;
  const DWORD read = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                           nullptr, &descriptor);
  if (read != ERROR_SUCCESS) {
    WcLine(check, WC_FAIL, L"run the check as a user who may read the program's permissions",
           L"program: the DACL of %ls %ls could not be read (error %lu)", what, path, read);
    goto cleanup;
  }
  // A null DACL grants everyone full access, the opposite of an empty one, which grants nobody
  // anything. The empty one goes through the loop zero times and ends as PASS.
  if (dacl == nullptr) {
    WcLine(check, WC_FAIL, L"reinstall the program with the MSI, which installs it under Program Files",
           L"program: %ls %ls has no DACL: anyone may write it%ls", what, path,
           WcWineNote(check, L" (Wine keeps no DACL on its files)"));
    goto cleanup;
  }
  for (DWORD index = 0; index < dacl->AceCount; index++) {
    ACE_HEADER* ace = nullptr;
    // The cast to ACCESS_ALLOWED_ACE below is valid only for this entry type; object entries, for
    // example, place their SID elsewhere.
    if (!GetAce(dacl, index, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    if ((ace->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // applies to what is created inside, not to this
    ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    // Read and execute, 0x1200A9, shares no bit with kWriteRights and is skipped. Modify,
    // 0x1301BF, leaves 0x10116 (write, append, extended attributes, attributes and delete), so its
    // holder is listed unless trusted.
    if ((allowed->Mask & kWriteRights) == 0 || IsTrustedWriter(sid)) continue;
    wchar_t name[300] = {};
    DescribeSid(sid, name, 300);
    // `used` is both the write offset and the sign that something was found, which is why the
    // first name gets no comma. The limit of 1023 leaves the zeroed last unit as terminator.
    const int written = _snwprintf(writers + used, 1023 - used, L"%ls%ls", used != 0 ? L", " : L"", name);
    if (written > 0) used += static_cast<size_t>(written);
  }
  if (used == 0) {
    WcLine(check, WC_PASS, nullptr, L"program: only Administrators, SYSTEM and TrustedInstaller may write %ls %ls", what,
           path);
  } else {
    WcLine(check, WC_FAIL,
           L"install the program under Program Files with the MSI, or remove those users' write access: whoever may "
           L"write it may run code as every user who is prompted",
           L"program: %ls %ls may be written by %ls%ls", what, path, writers,
           WcWineNote(check, L" (Wine gives its user every file, whatever Windows would)"));
  }

cleanup:
  // `dacl` points into this block, so it is not freed by itself and must not be used after this.
  if (descriptor != nullptr) LocalFree(descriptor);
}

static void CheckSignature(WcCheck* check) {
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  WINTRUST_FILE_INFO file = {};
  WINTRUST_DATA data = {};
  const WinVerifyTrustCall verify = reinterpret_cast<WinVerifyTrustCall>(WcSystemProc(L"wintrust.dll", "WinVerifyTrust"));
  file.cbStruct = sizeof file;
  file.pcwszFilePath = check->program;
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // No revocation check is requested, so the result speaks for the signature and its chain, not
  // for a later withdrawal of the certificate.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  // INVALID_HANDLE_VALUE as the window tells WinVerifyTrust that no user is there to ask. If the
  // function could not be found, the error code put in its place is neither 0 nor
  // TRUST_E_NOSIGNATURE, so it ends in the FAIL branch.
  const LONG result = verify != nullptr ? verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data)
                                        : static_cast<LONG>(ERROR_PROC_NOT_FOUND);
  if (result == 0) {
    WcLine(check, WC_PASS, nullptr, L"program: its Authenticode signature is valid and trusted (WinVerifyTrust)");
  } else if (result == static_cast<LONG>(TRUST_E_NOSIGNATURE)) {
    // A missing signature only warns, so it leaves the exit code alone; a signature that is
    // present but does not verify fails the run.
    WcLine(check, WC_WARN, L"install a signed release, or check its SHA256SUMS against the published ones",
           L"program: it carries no Authenticode signature (WinVerifyTrust 0x%08lX)", static_cast<unsigned long>(result));
  } else {
    WcLine(check, WC_FAIL, L"reinstall from a release you trust; a changed or untrusted exe must not run",
           L"program: its Authenticode signature did not verify (WinVerifyTrust 0x%08lX)",
           static_cast<unsigned long>(result));
  }
  if (verify != nullptr) {
    // The verify call leaves state behind in `data`, so the closing call must get the same
    // structure, and must be made whatever the verdict was.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  }
}

static void CheckVersionResource(WcCheck* check) {
  const VersionSizeCall sizeOf = reinterpret_cast<VersionSizeCall>(WcSystemProc(L"version.dll", "GetFileVersionInfoSizeW"));
  const VersionInfoCall infoOf = reinterpret_cast<VersionInfoCall>(WcSystemProc(L"version.dll", "GetFileVersionInfoW"));
  const VersionQueryCall query = reinterpret_cast<VersionQueryCall>(WcSystemProc(L"version.dll", "VerQueryValueW"));
  DWORD ignored = 0;
  const DWORD size = sizeOf != nullptr ? sizeOf(check->program, &ignored) : 0;
  BYTE* block = size != 0 ? static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, size)) : nullptr;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedSize = 0;
  // The order of the tests matters: a size of 0 leaves `block` null and stops here, and `fixed` is
  // set only by the query. It points into `block`, which therefore has to outlive the line below.
  if (block != nullptr && infoOf != nullptr && query != nullptr && infoOf(check->program, 0, size, block) &&
      query(block, L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixedSize >= sizeof *fixed) {
    // Each DWORD packs two numbers: 0x00010002 and 0x00030004 print as 1.2.3.4.
    WcLine(check, WC_INFO, nullptr, L"program: version resource %lu.%lu.%lu.%lu", HIWORD(fixed->dwFileVersionMS),
           LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
  } else {
    WcLine(check, WC_WARN, L"compare the file's SHA256 with the release's SHA256SUMS to know which release it is",
           L"program: it has no version resource (error %lu)", GetLastError());
  }
  if (block != nullptr) HeapFree(GetProcessHeap(), 0, block);
}

void WcCheckProgram(WcCheck* check) {
  wchar_t folder[MAX_PATH] = {};
  const DWORD attributes = GetFileAttributesW(check->program);
  // A folder with the program's name counts as not found.
  check->programFound = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (!check->programFound) {
    WcLine(check, WC_FAIL, L"install the program with the MSI, or name it with --program PATH",
           L"program: %ls not found (error %lu)", check->program, GetLastError());
    return;
  }
  WcLine(check, WC_INFO, nullptr, L"program: %ls", check->program);
  WcCopyText(folder, MAX_PATH, check->program);
  wchar_t* slash = wcsrchr(folder, L'\\');
  // Cuts the copy at its last backslash: C:\Program Files\Veskel\VeskelTray.exe becomes C:\Program
  // Files\Veskel. The folder is checked too because whoever may write there can replace the exe,
  // whatever the file's own DACL says.
  if (slash != nullptr) *slash = L'\0';
  CheckWriters(check, L"its folder", folder);
  CheckWriters(check, L"its file", check->program);
  CheckSignature(check);
  CheckVersionResource(check);
}
