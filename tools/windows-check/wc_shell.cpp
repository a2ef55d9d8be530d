// The shell: a notification area to hold the icon, the user's notification state, the policies
// and settings that take away balloons, icons or the notification centre, and the system DPI
// with the small-icon size the icon is drawn at.
#include "wc_check.h"

// Reports whether the current desktop can show the program's icon and its messages, changing
// nothing on the machine. WcCheckShell runs four checks that share no state except the report they
// write to: window lookups for the taskbar, a shell query for the notification state, a
// table-driven pass over registry values, and the display figures. Two of the system functions are
// looked up at run time through WcSystemProc, and a null result becomes a reported value instead
// of a crash.
typedef HRESULT(WINAPI* QueryNotificationStateCall)(int*);

// One registry value to test, together with the report line it leads to. CheckPolicies needs no
// code of its own for a row, so a further setting of type REG_DWORD is just one more entry in the
// table.
struct WcPolicy {
  HKEY root;
  // Only for the report, as an HKEY cannot be printed; it has to be kept in step with root.
  const wchar_t* rootName;
  const wchar_t* key;
  const wchar_t* value;
  DWORD removing;          // the value that takes the feature away
  WcStatus status;         // FAIL where the icon cannot be seen at all
  const wchar_t* effect;
};

static const wchar_t kExplorerPolicies[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
static const wchar_t kAdvanced[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
static const wchar_t kCentrePolicy[] = L"Software\\Policies\\Microsoft\\Windows\\Explorer";
static const wchar_t kToastPolicy[] = L"Software\\Policies\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";

// The policies are listed under both roots because either one can set them, and each match gets
// its own line. EnableBalloonTips is the reverse of the others: it switches a feature on, so 0 is
// its removing value.
static const WcPolicy kPolicies[] = {
    {HKEY_CURRENT_USER, L"HKCU", kExplorerPolicies, L"NoTrayItemsDisplay", 1, WC_FAIL, L"no notification area icons"},
    {HKEY_LOCAL_MACHINE, L"HKLM", kExplorerPolicies, L"NoTrayItemsDisplay", 1, WC_FAIL, L"no notification area icons"},
    {HKEY_CURRENT_USER, L"HKCU", kExplorerPolicies, L"TaskbarNoNotification", 1, WC_WARN, L"no balloons"},
    {HKEY_LOCAL_MACHINE, L"HKLM", kExplorerPolicies, L"TaskbarNoNotification", 1, WC_WARN, L"no balloons"},
    {HKEY_CURRENT_USER, L"HKCU", kAdvanced, L"EnableBalloonTips", 0, WC_WARN, L"no balloons"},
    {HKEY_CURRENT_USER, L"HKCU", kCentrePolicy, L"DisableNotificationCenter", 1, WC_WARN, L"no notification centre"},
    {HKEY_LOCAL_MACHINE, L"HKLM", kCentrePolicy, L"DisableNotificationCenter", 1, WC_WARN, L"no notification centre"},
    {HKEY_CURRENT_USER, L"HKCU", kToastPolicy, L"NoToastApplicationNotification", 1, WC_WARN, L"no toasts"},
    {HKEY_LOCAL_MACHINE, L"HKLM", kToastPolicy, L"NoToastApplicationNotification", 1, WC_WARN, L"no toasts"},
};

static void CheckNotificationArea(WcCheck* check) {
  HWND taskbar = FindWindowW(L"Shell_TrayWnd", nullptr);
  // The test for null matters: FindWindowExW with a null parent would search the desktop's
  // top-level windows instead of the taskbar's children.
  HWND area = taskbar != nullptr ? FindWindowExW(taskbar, nullptr, L"TrayNotifyWnd", nullptr) : nullptr;
  if (area != nullptr) {
    WcLine(check, WC_PASS, nullptr, L"shell: a notification area is present (Shell_TrayWnd with TrayNotifyWnd)");
  } else if (taskbar != nullptr) {
    WcLine(check, WC_WARN, L"check that the taskbar shows a notification area where the icon can appear",
           L"shell: a taskbar (Shell_TrayWnd) without a TrayNotifyWnd%ls",
           WcWineNote(check, L" (Wine's own tray has none)"));
  } else {
    WcLine(check, WC_FAIL, L"sign in to a desktop with a taskbar: the program's icon needs a notification area",
           L"shell: no taskbar (Shell_TrayWnd) on this desktop");
  }
}

static void CheckNotificationState(WcCheck* check) {
  // Indexed by the QUNS_ values themselves, 1 to 7, so the order must not change. Entry 0 only
  // fills the gap, since no state has that number.
  static const wchar_t* const kStates[] = {
      L"?",           L"no user present (QUNS_NOT_PRESENT)", L"busy (QUNS_BUSY)",
      L"a full-screen game (QUNS_RUNNING_D3D_FULL_SCREEN)", L"presentation mode (QUNS_PRESENTATION_MODE)",
      L"accepts notifications (QUNS_ACCEPTS_NOTIFICATIONS)", L"quiet time (QUNS_QUIET_TIME)",
      L"a full-screen app (QUNS_APP)"};
  const QueryNotificationStateCall query =
      reinterpret_cast<QueryNotificationStateCall>(WcSystemProc(L"shell32.dll", "SHQueryUserNotificationState"));
  int state = 0;
  // A missing function is turned into a failure code, so it takes the same path as a failed call
  // and shows up as 0x80004001.
  HRESULT result = query != nullptr ? query(&state) : E_NOTIMPL;
  if (FAILED(result)) {
    WcLine(check, WC_INFO, nullptr, L"shell: the user's notification state is not reported (0x%08lX)",
           static_cast<unsigned long>(result));
  } else if (state == 5) {
    WcLine(check, WC_PASS, nullptr, L"shell: the user's notification state: %ls", kStates[5]);
  } else {
    // The range test guards the array: a state of 8 prints as "unknown (8)" and does not read past
    // the last entry.
    WcLine(check, WC_WARN,
           L"balloons and toasts are held back now (Do Not Disturb, Focus assist, presentation or full screen): "
           L"the icon still takes the click; try again when the state has ended",
           L"shell: the user's notification state: %ls (%d)", state >= 1 && state <= 7 ? kStates[state] : L"unknown",
           state);
  }
}

// Counts the rows whose value is really set to its removing value. A missing key or value means
// that the setting is not in force, so it is passed over without a line.
static void CheckPolicies(WcCheck* check) {
  int found = 0;
  for (const WcPolicy& policy : kPolicies) {
    HKEY key = nullptr;
    DWORD value = 0;
    // In and out: the room available on the way in, the bytes stored on the way out. Data longer
    // than a DWORD makes the query fail, and the row is skipped.
    DWORD size = sizeof value;
    DWORD type = 0;
    if (RegOpenKeyExW(policy.root, policy.key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
    const LONG read = RegQueryValueExW(key, policy.value, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // Closed before the result is judged, so the continue below cannot leak the key.
    RegCloseKey(key);
    // The type is tested as well, because a short string would also fit the four bytes and its
    // characters would then be compared as a number.
    if (read != ERROR_SUCCESS || type != REG_DWORD || value != policy.removing) continue;
    found++;
    WcLine(check, policy.status, L"ask the administrator to lift it for the users who are prompted",
           L"shell: %ls\\%ls\\%ls is %lu: %ls", policy.rootName, policy.key, policy.value, value, policy.effect);
  }
  // The one PASS line stands for the whole table, and appears only when no row matched.
  if (found == 0)
    WcLine(check, WC_PASS, nullptr,
           L"shell: no policy or setting removes icons, balloons, toasts or the notification centre");
}

typedef int(WINAPI* DeviceCapsCall)(HDC, int);

static void CheckDisplay(WcCheck* check) {
  const DeviceCapsCall deviceCaps = reinterpret_cast<DeviceCapsCall>(WcSystemProc(L"gdi32.dll", "GetDeviceCaps"));
  HDC screen = GetDC(nullptr);
  // 0 means that the DPI could not be read. Otherwise 96 stands for 100 % scaling, so 144 is 150
  // %; Windows reports 96 to a process that is not DPI-aware, whatever the real scaling.
  const int dpi = screen != nullptr && deviceCaps != nullptr ? deviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  WcLine(check, WC_INFO, nullptr, L"shell: system DPI %d, small icons %dx%d", dpi, GetSystemMetrics(SM_CXSMICON),
         GetSystemMetrics(SM_CYSMICON));
}

// The checks do not depend on each other; their order only sets the order of the lines in the
// report.
void WcCheckShell(WcCheck* check) {
  CheckNotificationArea(check);
  CheckNotificationState(check);
  CheckPolicies(check);
  CheckDisplay(check);
}
