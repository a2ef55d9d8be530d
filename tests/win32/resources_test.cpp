// The program file's resources as the system reads them: four one-image 32-bpp icon groups
// (101 first, so it is the file's icon), the tray menu and the manifest, in US English.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "resource.h"
#include "support/program_file.h"

namespace {

#pragma pack(push, 2)
// Two-byte packing mirrors the layout stored in the resource: an entry is 14 bytes and the first
// one starts at offset 6. Default alignment would pad the entry to 16 bytes and move it to offset
// 8, so every field read through the cast would be off.
struct GroupIconEntry {
  BYTE width, height, colorCount, reserved;
  WORD planes, bitCount;
  DWORD bytesInRes;
  WORD id;
};
// The stored array has count entries; declaring one is enough because the tests read only
// entries[0].
struct GroupIconHeader {
  WORD reserved, type, count;
  GroupIconEntry entries[1];
};
#pragma pack(pop)

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program sits beside this test in the build's bin directory.
    const std::wstring exe = ProgramFileBesideTest();
    ASSERT_FALSE(exe.empty());
    module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << "cannot open VeskelTray.exe as data";
  }
  // Runs even when an assertion in SetUp stopped it early, hence the null check.
  void TearDown() override {
    if (module != nullptr) FreeLibrary(module);
  }

  // Returns a pointer into the mapped module, so it needs no freeing but is valid only until
  // TearDown unloads the file. When the resource is not found the result is null and *size keeps
  // its old value.
  const void* Resource(LPCWSTR type, WORD id, DWORD* size) {
    HRSRC info = FindResourceExW(module, type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (info == nullptr) return nullptr;
    *size = SizeofResource(module, info);
    return LockResource(LoadResource(module, info));
  }

  HMODULE module = nullptr;
};

// A numeric name carries its id in the pointer value itself. A string name is stored as 0, which
// matches no icon id, so a named group in first place fails the check too.
BOOL CALLBACK CollectFirstIconGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  *reinterpret_cast<ULONG_PTR*>(param) = IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0;
  return FALSE;  // the first one is all we need
}

TEST_F(ProgramResources, IconGroupsHoldOne32BitImageOfTheirSize) {
  const struct { WORD id; BYTE size; } groups[] = {
      {IDI_TRAY_16, 16}, {IDI_TRAY_24, 24}, {IDI_TRAY_32, 32}, {IDI_TRAY_48, 48}};
  for (const auto& g : groups) {
    DWORD size = 0;
    const auto* header = static_cast<const GroupIconHeader*>(Resource(RT_GROUP_ICON, g.id, &size));
    ASSERT_NE(header, nullptr) << "icon group " << g.id;
    EXPECT_EQ(header->count, 1) << "icon group " << g.id;
    EXPECT_EQ(header->entries[0].width, g.size) << "icon group " << g.id;
    EXPECT_EQ(header->entries[0].height, g.size) << "icon group " << g.id;
    EXPECT_EQ(header->entries[0].bitCount, 32) << "icon group " << g.id;
  }

  ULONG_PTR first = 0;
  // Stopping the enumeration early makes this call return FALSE even on success, so the test
  // judges by first, which stays 0 if no group was found.
  EnumResourceNamesW(module, RT_GROUP_ICON, CollectFirstIconGroup, reinterpret_cast<LONG_PTR>(&first));
  EXPECT_EQ(first, static_cast<ULONG_PTR>(IDI_TRAY_16)) << "101 must be the file's icon";
}

TEST_F(ProgramResources, TrayMenuHasThreeItemsInOrder) {
  HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(IDR_TRAY_MENU));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 1) << "one pop-up";
  HMENU popup = GetSubMenu(menu, 0);
  ASSERT_NE(popup, nullptr);
  wchar_t title[64] = {};
  GetMenuStringW(menu, 0, title, 64, MF_BYPOSITION);
  EXPECT_STREQ(title, L"") << "the pop-up has no title";

  const struct { UINT id; const wchar_t* text; } items[] = {
      {IDM_REAUTHENTICATE, L"Re-authenticate now"}, {IDM_SUPPLICANT_SETTINGS, L"Supplicant settings"}, {IDM_EXIT, L"Exit"}};
  // Must be fatal: the loop below relies on three items. Separators count as items, so one extra
  // would give 4.
  ASSERT_EQ(GetMenuItemCount(popup), 3) << "no separators";
  for (int i = 0; i < 3; ++i) {
    wchar_t text[64] = {};
    GetMenuStringW(popup, i, text, 64, MF_BYPOSITION);
    EXPECT_EQ(GetMenuItemID(popup, i), items[i].id) << "item " << i;
    EXPECT_STREQ(text, items[i].text) << "item " << i;
  }
  // Also destroys the pop-up, which belongs to the menu.
  DestroyMenu(menu);
}

TEST_F(ProgramResources, ManifestAsksForNoElevationAndNamesFiveSystems) {
  DWORD size = 0;
  const char* manifest = static_cast<const char*>(Resource(MAKEINTRESOURCEW(24), 1, &size));
  ASSERT_NE(manifest, nullptr);
  // Resource data has no guaranteed terminator, so the length comes from size.
  const std::string text(manifest, size);
  EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(text.find("uiAccess=\"false\""), std::string::npos);
  const char* systems[] = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
  // Checks presence only: order and additional ids do not matter, but letter case does.
  for (const char* id : systems) EXPECT_NE(text.find(id), std::string::npos) << id;
}

}  // namespace
