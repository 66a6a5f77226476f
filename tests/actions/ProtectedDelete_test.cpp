// quillon-test: prefixes=64,32
// DelDir, DelFile and the tree removal refuse to delete a root, a protected folder or a folder that
// holds one, before anything is deleted; folders below them are deleted as before. The machine's
// real folders are checked by decision only; the deletions run on scratch folders that the test
// adds to the protected list, so that a failure destroys nothing of the prefix.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/ActionFactory.h"
#include "sys/FileOps.h"
#include "sys/OsInfo.h"
#include "sys/ProtectedFolderList.h"
#include "tests/support/ScopedOverride.h"
#include "tests/support/ScriptFixture.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

using qtest::FileExists;
using qtest::ScratchDir;
using qtest::ScriptFixture;
using qtest::WriteFileBytes;

namespace {

std::string X(const std::wstring& w) { return qtest::Utf8(w); }

uint32_t Execute(const std::string& element) {
  ScriptFixture script(
      "<ActionDescString><DelFile><en_us>Delete $[src]</en_us></DelFile><DelDir><en_us>Remove $[src]</en_us></DelDir>"
      "</ActionDescString><Action>" +
      element + "</Action>");
  static CActionFactory factory;
  std::unique_ptr<CSetupAction> action(factory.Create(script.Action(0)));
  EXPECT_NE(nullptr, action.get()) << element;
  return action ? action->Execute(nullptr) : Q_E_GENERAL;
}
std::string DelDir(const std::wstring& src, bool checkIsEmpty) {
  return "<DelDir Src=\"" + X(src) + "\" CheckIsEmpty=\"" + (checkIsEmpty ? "true" : "false") + "\"/>";
}
std::string DelFile(const std::wstring& src) { return "<DelFile Src=\"" + X(src) + "\"/>"; }

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return L"";
  return path;
}

std::wstring Replace(std::wstring text, const std::wstring& find, const std::wstring& with) {
  for (size_t at = text.find(find); at != std::wstring::npos; at = text.find(find, at + with.size()))
    text.replace(at, find.size(), with);
  return text;
}

std::wstring Parent(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path.substr(0, path.rfind(L'\\'));
}

TEST(ProtectedDelete, TheMachinesFoldersInBothViewsAreRefusedAndFoldersBelowThemAreNot) {
  struct Row {
    const char* what;
    std::wstring folder;
    const wchar_t* below = L"\\Ferrow";  // a folder below it, deleted as before
  };
  const std::wstring windows = ShellFolder(CSIDL_WINDOWS);
  const std::wstring pf32 = ShellFolder(IsNativeX64() ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES);
  const std::wstring profile = ShellFolder(CSIDL_PROFILE);
  std::vector<Row> rows = {
      {"Windows", windows},
      {"system folder", ShellFolder(CSIDL_SYSTEM)},
      {"64-bit system folder", windows + L"\\System32"},
      {"32-bit system folder", windows + L"\\SysWOW64"},
      {"system folder seen from a 32-bit program", windows + L"\\Sysnative"},
      {"Program Files, 32-bit view", pf32},
      {"Program Files, 64-bit view", Replace(pf32, L"Program Files (x86)", L"Program Files")},
      {"Common Files", ShellFolder(CSIDL_PROGRAM_FILES_COMMON)},
      {"ProgramData", ShellFolder(CSIDL_COMMON_APPDATA)},
      {"Users (a folder right inside it is a profile)", Parent(profile), L"\\someone\\Ferrow"},
      {"the user's profile", profile},
      {"another user's profile", Parent(profile) + L"\\someoneelse"},
      {"all-users folder", Parent(ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY))},
      {"user's application data", ShellFolder(CSIDL_APPDATA)},
      {"user's desktop", ShellFolder(CSIDL_DESKTOPDIRECTORY)},
      {"all-users desktop", ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY)},
      {"user's start menu", ShellFolder(CSIDL_STARTMENU)},
      {"all-users start menu", ShellFolder(CSIDL_COMMON_STARTMENU)},
      {"user's programs", ShellFolder(CSIDL_PROGRAMS)},
      {"all-users programs", ShellFolder(CSIDL_COMMON_PROGRAMS)},
      {"user's startup", ShellFolder(CSIDL_STARTUP)},
      {"all-users startup", ShellFolder(CSIDL_COMMON_STARTUP)},
  };
  for (const Row& row : rows) {
    ASSERT_FALSE(row.folder.empty()) << row.what;
    EXPECT_RESULT(Q_E_PROTECTED, CheckDeletableFolder(row.folder.c_str())) << row.what << ": " << X(row.folder);
    EXPECT_RESULT(Q_E_PROTECTED, CheckDeletableFolder((row.folder + L"\\").c_str())) << row.what;
    EXPECT_RESULT(Q_OK, CheckDeletableFolder((row.folder + row.below).c_str())) << row.what;
  }
  // Other spellings of the same folders and of the roots.
  wchar_t shortName[MAX_PATH] = {};
  ASSERT_NE(0u, GetShortPathNameW(pf32.c_str(), shortName, MAX_PATH));
  const std::wstring drive = windows.substr(0, 3);
  const std::wstring spellings[] = {
      shortName,                      // 8.3 form
      L"\\\\?\\" + windows,           // long form
      windows + L"\\System32\\..",    // up from a folder
      Replace(windows, L"\\", L"/"),  // forward slashes
      L"\\",                          // an empty variable before the separator
      drive,                          // "C:\"
      drive.substr(0, 2),             // "C:"
      L"\\\\localhost\\C$",           // a share root
      L"\\\\?\\UNC\\localhost\\C$\\",
  };
  for (const std::wstring& spelling : spellings)
    EXPECT_RESULT(Q_E_PROTECTED, CheckDeletableFolder(spelling.c_str())) << X(spelling);
}

// The scratch folders the protected list gets for the test below.
std::vector<std::wstring> g_scratchRoots;
void AddScratchRoots(std::vector<std::wstring>* folders) {
  folders->insert(folders->end(), g_scratchRoots.begin(), g_scratchRoots.end());
}

TEST(ProtectedDelete, EveryDeletionOfAProtectedFolderIsRefusedBeforeAnythingGoes) {
  ScratchDir scratch(L"protect");
  const wchar_t* const names[] = {L"Windows",     L"System32", L"SysWOW64", L"Program Files", L"Program Files (x86)",
                                  L"ProgramData", L"Users",    L"Profile",  L"Desktop",       L"Start Menu",
                                  L"Programs",    L"Startup",  L"Public"};
  const std::wstring holder = scratch / L"machine";
  ASSERT_TRUE(CreateDirectoryW(holder.c_str(), nullptr));
  g_scratchRoots.clear();
  for (const wchar_t* name : names) {
    const std::wstring root = holder + L"\\" + name;
    ASSERT_TRUE(CreateDirectoryW(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Ferrow").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root + L"\\Other").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(root + L"\\other.txt", "another product's"));
    ASSERT_TRUE(WriteFileBytes(root + L"\\Other\\data.txt", "another product's"));
    ASSERT_TRUE(WriteFileBytes(root + L"\\Ferrow\\tool.dll", "ours"));
    g_scratchRoots.push_back(root);
  }
  const std::wstring emptyRoot = scratch / L"Empty Startup";
  ASSERT_TRUE(CreateDirectoryW(emptyRoot.c_str(), nullptr));
  g_scratchRoots.push_back(emptyRoot);
  qtest::ScopedOverride seam(SetProtectedFolderListerForTest, &AddScratchRoots);

  for (const wchar_t* name : names) {
    const std::wstring root = holder + L"\\" + name;
    SCOPED_TRACE(X(root));
    EXPECT_RESULT(Q_E_PROTECTED, Execute(DelDir(root, false)));
    EXPECT_RESULT(Q_E_PROTECTED, Execute(DelDir(root + L"\\", false)));
    EXPECT_RESULT(Q_E_PROTECTED, Execute(DelFile(root)));
    EXPECT_RESULT(Q_E_PROTECTED, Execute(DelFile(root + L"\\*")));
    EXPECT_RESULT(Q_E_PROTECTED, RemoveDirectoryTree(root.c_str()));
    EXPECT_TRUE(FileExists(root + L"\\other.txt"));
    EXPECT_TRUE(FileExists(root + L"\\Other\\data.txt"));
    EXPECT_TRUE(FileExists(root + L"\\Ferrow\\tool.dll"));
    // The product's folder below it goes as before, and only it.
    EXPECT_RESULT(Q_OK, Execute(DelDir(root + L"\\Ferrow", false)));
    EXPECT_FALSE(FileExists(root + L"\\Ferrow"));
    EXPECT_TRUE(FileExists(root + L"\\other.txt"));
    EXPECT_TRUE(FileExists(root + L"\\Other\\data.txt"));
  }
  // A folder that holds protected ones, and an empty protected folder even with CheckIsEmpty.
  EXPECT_RESULT(Q_E_PROTECTED, Execute(DelDir(holder, false)));
  EXPECT_RESULT(Q_E_PROTECTED, Execute(DelDir(emptyRoot, true)));
  EXPECT_TRUE(FileExists(holder + L"\\Windows\\other.txt"));
  EXPECT_TRUE(FileExists(emptyRoot));
  g_scratchRoots.clear();
}

TEST(ProtectedDelete, AnEmptyVariableBeforeTheSeparatorNamesTheDrivesRootWhichIsRefused) {
  // "$(empty)\" expands to "\"; CheckIsEmpty keeps a failure of this test from deleting anything.
  EXPECT_RESULT(Q_E_PROTECTED, Execute(DelDir(L"\\", true)));
  EXPECT_RESULT(Q_E_PROTECTED, Execute(DelFile(L"\\")));
  EXPECT_RESULT(Q_E_PROTECTED, Execute(DelFile(L"C:\\*")));
  EXPECT_RESULT(Q_E_PROTECTED, Execute(DelFile(L"\\*.*")));
}

}  // namespace
