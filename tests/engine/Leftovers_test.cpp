// quillon-test: prefixes=64,32
// What interrupted runs left in the temporary folder: their package folders and uninstall copies
// go when nobody holds them; a held one, a link, a file of another name and another program's
// folder stay.
#include "engine/Leftovers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sys/Handles.h"
#include "tests/support/TestSupport.h"

namespace {

// Checks which names count as the engine's own leftovers and what RemoveLeftovers then deletes
// from the temporary folder. The first test looks at names alone: a known prefix and exactly eight
// hex digits, in upper or lower case, with .exe marking a copied file. The second makes real
// folders and files in the user's temporary folder, keeps two of them in use through open handles,
// runs the removal and looks at what is left. The handles must stay open across that call, because
// being in use is what saves those two.
TEST(LeftoverKindOf, OnlyTheEnginesOwnNames) {
  const struct {
    const wchar_t* name;
    LeftoverKind kind;
  } rows[] = {
      {L"CorvaneV2Package_0000ABCD", LeftoverKind::kPackageFolder},
      {L"corvanev2package_0000abcd", LeftoverKind::kPackageFolder},
      {L"Uninstallation_0A1B2C3D", LeftoverKind::kCopyFolder},
      {L"Uninstallation_0A1B2C3D.exe", LeftoverKind::kCopyFile},
      {L"UNINSTALLATION_0a1b2c3d.EXE", LeftoverKind::kCopyFile},
      {L"CorvaneV2Package_0000ABC", LeftoverKind::kNone},
      {L"CorvaneV2Package_0000ABCDE", LeftoverKind::kNone},
      {L"CorvaneV2Package_0000ABCG", LeftoverKind::kNone},
      {L"Uninstallation_0A1B2C3D.exe.old", LeftoverKind::kNone},
      {L"Uninstallation_0A1B2C3D.dll", LeftoverKind::kNone},
      {L"MyPackage_0000ABCD", LeftoverKind::kNone},
      {L"", LeftoverKind::kNone},
  };
  for (const auto& r : rows) EXPECT_EQ((int)r.kind, (int)LeftoverKindOf(r.name)) << qtest::Utf8(r.name);
  EXPECT_EQ((int)LeftoverKind::kNone, (int)LeftoverKindOf(nullptr));
}

std::wstring TempPath(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + name;
}

// Hides the Windows function of the same name inside this namespace, which is why the call below
// is written ::WriteFile. A failed ASSERT here ends the helper, not the test that called it.
void WriteFile(const std::wstring& path, const char* text) {
  CFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << qtest::Utf8(path);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file.Get(), text, (DWORD)strlen(text), &written, nullptr));
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(RemoveLeftovers, UnheldOnesGoHeldOnesAndOthersStay) {
  const std::wstring left = TempPath(L"CorvaneV2Package_00F0F001");
  const std::wstring held = TempPath(L"CorvaneV2Package_00F0F002");
  // Nobody holds this one; it survives because its path is passed to RemoveLeftovers.
  const std::wstring own = TempPath(L"CorvaneV2Package_00F0F003");
  const std::wstring copyFolder = TempPath(L"Uninstallation_00F0F004");
  const std::wstring heldCopyFolder = TempPath(L"Uninstallation_00F0F005");
  const std::wstring oldCopy = TempPath(L"Uninstallation_00F0F006.exe");
  const std::wstring other = TempPath(L"OtherProduct_00F0F007");
  for (const auto& folder : {left, held, own, copyFolder, heldCopyFolder, other}) {
    // The result is not looked at because a folder left by an aborted run will do; the check after
    // it decides.
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(Exists(folder)) << qtest::Utf8(folder);
  }
  CreateDirectoryW((left + L"\\PackageFiles").c_str(), nullptr);
  WriteFile(left + L"\\PackageFiles\\SetupScript.xml", "<x/>");
  WriteFile(held + L"\\kept.txt", "kept");
  WriteFile(own + L"\\kept.txt", "kept");
  WriteFile(copyFolder + L"\\Uninstallation_00F0F004.exe", "copy");
  WriteFile(copyFolder + L"\\Uninstall.exe", "launcher");
  WriteFile(heldCopyFolder + L"\\Uninstallation_00F0F005.exe", "copy");
  WriteFile(oldCopy, "old copy");
  WriteFile(other + L"\\kept.txt", "kept");
  {
    // A run still holds its package folder as the engine does (no delete sharing), and a running
    // copy its own file (read sharing only).
    CFileHandle folderHold(CreateFileW(held.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Opening a folder with CreateFileW needs FILE_FLAG_BACKUP_SEMANTICS. Its kept.txt is not held
    // itself, so finding it later shows that a held folder keeps its contents too.
    ASSERT_TRUE(folderHold);
    CFileHandle copyHold(CreateFileW((heldCopyFolder + L"\\Uninstallation_00F0F005.exe").c_str(), GENERIC_READ,
                                     FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(copyHold);
    RemoveLeftovers((own + L"\\").c_str());
  }
  EXPECT_FALSE(Exists(left));
  EXPECT_FALSE(Exists(copyFolder));
  EXPECT_FALSE(Exists(oldCopy));
  EXPECT_TRUE(Exists(held + L"\\kept.txt"));
  EXPECT_TRUE(Exists(own + L"\\kept.txt"));
  EXPECT_TRUE(Exists(heldCopyFolder + L"\\Uninstallation_00F0F005.exe"));
  EXPECT_TRUE(Exists(other + L"\\kept.txt"));
  // Both names are tried in each folder and the misses ignored; RemoveDirectoryW takes an empty
  // folder only.
  for (const auto& folder : {held, own, heldCopyFolder, other}) {
    for (const wchar_t* name : {L"\\kept.txt", L"\\Uninstallation_00F0F005.exe"}) DeleteFileW((folder + name).c_str());
    RemoveDirectoryW(folder.c_str());
  }
}

}  // namespace
