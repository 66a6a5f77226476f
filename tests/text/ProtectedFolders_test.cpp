// quillon-test: native
// Which paths a deletion may not remove as a whole: roots, the protected folders and the folders
// that hold them, in every spelling the system accepts; folders below them stay deletable.
#include "text/ProtectedFolders.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

const wchar_t* const kFolders[] = {
    L"C:\\Windows",
    L"C:\\Windows\\System32",
    L"C:\\Windows\\SysWOW64",
    L"C:\\Program Files",
    L"C:\\Program Files (x86)",
    L"C:\\ProgramData",
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    L"C:\\Users",
    L"C:\\Users\\Public\\",
    L"C:\\Users\\alice",
    L"C:\\Users\\alice\\AppData\\Roaming",
    L"D:\\Apps",
    nullptr,
    L"",
};
constexpr size_t kCount = sizeof kFolders / sizeof kFolders[0];

struct Row {
  const char* what;
  const wchar_t* path;
  bool root;     // IsDriveOrShareRoot
  bool protect;  // IsProtectedFolder with kFolders
};

const Row kRows[] = {
    // Roots, however written.
    {"drive root", L"C:\\", true, true},
    {"drive without separator", L"C:", true, true},
    {"other drive's root", L"e:/", true, true},
    {"root of the current drive (an empty variable before the separator)", L"\\", true, true},
    {"doubled separators", L"C:\\\\", true, true},
    {"dot", L"C:\\.\\", true, true},
    {"up from a folder", L"C:\\Windows\\..", true, true},
    {"up past the root", L"C:\\..\\..\\", true, true},
    {"long form of a drive root", L"\\\\?\\C:\\", true, true},
    {"device form of a drive root", L"\\\\.\\C:\\", true, true},
    {"volume root", L"\\\\?\\Volume{0b6a2f1e-0000-0000-0000-100000000000}\\", true, true},
    {"share root", L"\\\\server\\share", true, true},
    {"share root with separator", L"\\\\server\\share\\", true, true},
    {"server alone", L"\\\\server", true, true},
    {"long form of a share root", L"\\\\?\\UNC\\server\\share\\", true, true},
    {"administrative share", L"\\\\localhost\\C$\\", true, true},
    // The protected folders themselves.
    {"Windows folder", L"C:\\Windows", false, true},
    {"letter case", L"c:\\WINDOWS\\system32", false, true},
    {"closing separator", L"C:\\Program Files\\", false, true},
    {"forward slashes", L"C:/Program Files (x86)/", false, true},
    {"trailing dots and blanks", L"C:\\ProgramData. .", false, true},
    {"folder stream", L"C:\\Windows::$INDEX_ALLOCATION", false, true},
    {"dot dot to a protected folder", L"C:\\Windows\\System32\\..\\SysWOW64", false, true},
    {"long form", L"\\\\?\\C:\\Users\\alice", false, true},
    {"listed with closing separator", L"C:\\Users\\Public", false, true},
    {"rooted without a drive", L"\\Program Files", false, true},
    {"other drive", L"D:\\apps\\", false, true},
    // Folders that hold a protected one.
    {"holds the roaming folder", L"C:\\Users\\alice\\AppData", false, true},
    {"holds the all-users programs", L"C:\\ProgramData\\Microsoft", false, true},
    // Below a protected folder, or elsewhere: deletable.
    {"product folder", L"C:\\Program Files\\Ferrow", false, false},
    {"product folder in the 32-bit view", L"C:\\Program Files (x86)\\Ferrow\\bin", false, false},
    {"below the system folder", L"C:\\Windows\\System32\\Ferrow", false, false},
    {"below roaming", L"C:\\Users\\alice\\AppData\\Roaming\\Ferrow", false, false},
    {"below the programs menu", L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Ferrow", false, false},
    {"beside a protected folder", L"C:\\Windows2", false, false},
    {"prefix of a name is not the folder", L"C:\\Program", false, false},
    {"folder below a share", L"\\\\server\\share\\Ferrow", false, false},
    {"other drive's folder", L"E:\\Windows", false, false},
    {"relative", L"Windows", false, false},
    {"drive-relative", L"C:Windows", false, false},
    {"empty", L"", false, false},
};

TEST(ProtectedFolders, RootsAndProtectedFoldersInEverySpelling) {
  for (const Row& row : kRows) {
    EXPECT_EQ(row.root, IsDriveOrShareRoot(row.path)) << row.what;
    EXPECT_EQ(row.protect, IsProtectedFolder(row.path, kFolders, kCount)) << row.what;
  }
}

TEST(ProtectedFolders, WithoutAListOnlyRootsAreProtected) {
  EXPECT_TRUE(IsProtectedFolder(L"C:\\", nullptr, 0));
  EXPECT_FALSE(IsProtectedFolder(L"C:\\Windows", nullptr, 0));
  EXPECT_FALSE(IsProtectedFolder(nullptr, kFolders, kCount));
  EXPECT_FALSE(IsDriveOrShareRoot(nullptr));
}

}  // namespace
