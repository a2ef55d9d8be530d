// The program entry of VeskelTray.exe.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int showState) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)showState;
  return 0;
}
