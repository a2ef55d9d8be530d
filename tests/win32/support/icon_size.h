// Test fixture: the size of an icon's image, as the shell would draw it.
#pragma once

#include <windows.h>

// The width and height of `icon`'s image, or 0 by 0 for a null or dead icon.
SIZE IconSize(HICON icon);
