// quillon-test: prefixes=64,32
// Loading DLLs by their full path in the system folder.
#include "sys/SystemDll.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "text/TextUtil.h"

TEST(SystemDll, LoadsALibraryOfTheSystemFolderAndRefusesNoName) {
  EXPECT_NE(nullptr, LoadSystemLibrary(L"version.dll"));
  EXPECT_EQ(nullptr, LoadSystemLibrary(L""));
  EXPECT_EQ(nullptr, LoadSystemLibrary(nullptr));
}

// A name whose full path does not fit is refused, never cut: cut to Q_PATH - 1 characters, the
// path below would end exactly after a real library's name, and that library would be loaded.
TEST(SystemDll, RefusesANameWhoseFullPathWouldBeCut) {
  wchar_t system[Q_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, Q_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n + 40, Q_PATH);
  // system + "\" + ".\" repeated + library = Q_PATH - 1 characters; ".\" pairs fill an even room.
  std::wstring library = L"kernel32.dll";
  if ((Q_PATH - 1 - (n + 1) - library.size()) % 2 != 0) library = L"version.dll";
  std::wstring padding;
  while (n + 1 + padding.size() + library.size() < Q_PATH - 1) padding += L".\\";
  ASSERT_EQ(Q_PATH - 1, n + 1 + padding.size() + library.size());
  const std::wstring cutHere = padding + library;
  ASSERT_NE(nullptr, LoadSystemLibrary(cutHere.c_str())) << "the path of exactly Q_PATH - 1 characters loads";
  EXPECT_EQ(nullptr, LoadSystemLibrary((cutHere + L"x.dll").c_str()));
  EXPECT_EQ(nullptr, LoadSystemLibrary((cutHere + L"x").c_str()));
}

TEST(SystemDll, TellsWhetherASystemLibraryIsInTheProcessWithoutLoadingIt) {
  const HMODULE version = LoadSystemLibrary(L"version.dll");
  ASSERT_NE(nullptr, version);
  EXPECT_EQ(version, LoadedSystemLibrary(L"version.dll"));
  ASSERT_EQ(nullptr, GetModuleHandleW(L"cabinet.dll")) << "a library this test never loads";
  EXPECT_EQ(nullptr, LoadedSystemLibrary(L"cabinet.dll"));
  EXPECT_EQ(nullptr, GetModuleHandleW(L"cabinet.dll")) << "asking loaded it";
  EXPECT_EQ(nullptr, LoadedSystemLibrary(L""));
  EXPECT_EQ(nullptr, LoadedSystemLibrary(nullptr));
}
