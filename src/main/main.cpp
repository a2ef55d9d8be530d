// The program entry of VeskelTray.exe: start-up in its fixed order, the message loop, and the
// teardown; the exit code is 0 on every road.
#include <windows.h>

#include "main/app_globals.h"
#include "main/launch_state.h"
#include "tray/tray_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showState) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)showState;
  LaunchState launch = {};

  EnableHeapTerminationOnCorruption();
  AppInstance = GetModuleHandleW(nullptr);
  if (AppInstance == nullptr) goto cleanup;
  AppQuitEvent = CreateEventW(nullptr /* lpEventAttributes */, TRUE /* bManualReset */,
                              FALSE /* bInitialState */, nullptr /* lpName */);
  if (AppQuitEvent == nullptr) goto cleanup;
  AppRunOverEvent = CreateEventW(nullptr /* lpEventAttributes */, TRUE /* bManualReset */,
                                 FALSE /* bInitialState */, nullptr /* lpName */);
  if (AppRunOverEvent == nullptr) goto cleanup;
  // The methods load before the single-instance test; the title test comes last, once the
  // window and the suspended worker exist.
  if (!LoadEapMethods(&launch)) goto cleanup;
  if (!RegisterTrayClass(&launch)) goto cleanup;
  if (!CreateTrayWindow(&launch)) goto cleanup;
  if (!StartWorker(&launch)) goto cleanup;
  if (!IsLaunchedByService()) goto cleanup;
  ResumeThread(launch.workerThread);

  RunMessageLoop(&launch);
  WaitForWorker(launch.workerThread);

cleanup:
  if (launch.window != nullptr) DestroyTrayWindow(launch.window);
  UnregisterClassW(TRAY_CLASS_NAME, AppInstance);
  ReleaseLaunchState(&launch);
  return 0;
}
