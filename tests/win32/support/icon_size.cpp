// Reads an icon's size from its bitmaps.
#include "support/icon_size.h"

SIZE IconSize(HICON icon) {
  SIZE size = {0, 0};
  ICONINFO info = {};
  if (icon == nullptr || !GetIconInfo(icon, &info)) return size;
  BITMAP bitmap = {};
  if (GetObjectW(info.hbmMask, sizeof bitmap, &bitmap) != 0) {
    size.cx = bitmap.bmWidth;
    // A monochrome icon's mask holds both halves, the AND mask above the XOR one.
    size.cy = info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2;
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return size;
}
