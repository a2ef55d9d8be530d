// Resource and command identifiers shared by VeskelTray.rc and the program's code.
#pragma once

#define IDI_TRAY_16 101  // first icon, so also the file's icon; with 102-104 the sizes of the prompts' icons
#define IDI_TRAY_24 102
#define IDI_TRAY_32 103
#define IDI_TRAY_48 104  // the window class's icon
#define IDR_TRAY_MENU 105

#define IDM_REAUTHENTICATE 40005
#define IDM_SUPPLICANT_SETTINGS 40006
#define IDM_EXIT 40007
