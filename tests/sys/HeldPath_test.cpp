// quillon-test: prefixes=64,32
// Paths opened folder by folder from the volume: what a full path may be made of, missing folders
// made only where the user may add one, files on the way, a second name of a file, and appending
// only where the user could (the access check with a user whose administrator group is deny-only,
// against the descriptors of the system's own places, which the test plays: Wine keeps none).
#include "sys/HeldPath.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PlayedDescriptors.h"
#include "tests/support/TestSupport.h"
#include "text/Result.h"

using qtest::ScratchDir;

TEST(HeldPath, AFullPathIsARootAndPlainNames) {
  struct Case {
    const wchar_t* path;
    uint32_t result;
    const wchar_t* root;
    size_t components;
  } const cases[] = {
      {L"C:\\", 0, L"\\\\?\\C:\\", 0},
      {L"C:\\a\\b c\\", 0, L"\\\\?\\C:\\", 2},
      {L"d:\\a\\b.log", 0, L"\\\\?\\d:\\", 2},
      {L"\\\\server\\share\\x", 0, L"\\\\?\\UNC\\server\\share\\", 1},
      {L"\\\\server\\share", 0, L"\\\\?\\UNC\\server\\share\\", 0},
      {L"C:\\a\\\\b", Q_E_INVALIDARG, L"", 0},
      {L"C:a", Q_E_INVALIDARG, L"", 0},
      {L"a\\b", Q_E_INVALIDARG, L"", 0},
      {L"\\a\\b", Q_E_INVALIDARG, L"", 0},
      {L"\\\\?\\C:\\a", Q_E_INVALIDARG, L"", 0},
      {L"\\\\.\\C:\\a", Q_E_INVALIDARG, L"", 0},
      {L"\\\\.\\pipe\\a", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a\\..\\b", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a\\.\\b", Q_E_INVALIDARG, L"", 0},
      {L"C:\\Windows\\system.ini:evil", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a\\NUL", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a\\lpt1.txt", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a\\x*", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a.\\b", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a \\b", Q_E_INVALIDARG, L"", 0},
      {L"C:\\a/b", Q_E_INVALIDARG, L"", 0},
  };
  for (const Case& c : cases) {
    std::wstring root;
    std::vector<std::wstring> components;
    EXPECT_EQ(c.result, SplitFullPath(c.path, &root, &components)) << qtest::Utf8(c.path);
    EXPECT_EQ(std::wstring(c.root), root) << qtest::Utf8(c.path);
    EXPECT_EQ(c.components, components.size()) << qtest::Utf8(c.path);
  }
  for (const wchar_t* name : {L"a", L"setup.log", L"COM10", L"console", L"nul2", L".hidden", L"a b"})
    EXPECT_TRUE(IsPlainName(name)) << qtest::Utf8(name);
  for (const wchar_t* name :
       {L"", L".", L"..", L"a:b", L"CON", L"con.txt", L"Com3", L"AUX.log", L"a?", L"a\"", L"a.", L"a "})
    EXPECT_FALSE(IsPlainName(name)) << qtest::Utf8(name);
}

TEST(HeldPath, FoldersAreOpenedAndMadeOneByOne) {
  ScratchDir dir(L"qheld");
  CUserAccess unlimited;
  CHeldPath held;
  const std::wstring deep = dir / L"one\\two words\\three";
  EXPECT_NE(0u, held.OpenFolder(deep.c_str(), false, false, unlimited)) << "missing, and not to be made";
  EXPECT_FALSE(qtest::FileExists(dir / L"one"));
  ASSERT_EQ(0u, held.OpenFolder(deep.c_str(), true, false, unlimited));
  EXPECT_TRUE(qtest::FileExists(deep));
  EXPECT_EQ(deep, held.Path());
  CHandle file;
  ASSERT_EQ(0u, held.OpenFileForAppend(L"a.log", unlimited, &file));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file.Get(), "one", 3, &written, nullptr));
  file.Reset();
  ASSERT_EQ(0u, held.OpenFileForAppend(L"a.log", unlimited, &file));
  ASSERT_TRUE(WriteFile(file.Get(), "two", 3, &written, nullptr));
  file.Reset();
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(deep + L"\\a.log", &text));
  EXPECT_EQ("onetwo", text) << "appended, never overwritten";

  // A file on the way is not a folder, and is left as it is.
  ASSERT_TRUE(qtest::WriteFileBytes(dir / L"file", "data"));
  EXPECT_EQ((uint32_t)ERROR_DIRECTORY, held.OpenFolder((dir / L"file\\sub").c_str(), true, false, unlimited));
  ASSERT_TRUE(qtest::ReadFileBytes(dir / L"file", &text));
  EXPECT_EQ("data", text);
  // A folder where the file should be; a second name of another file.
  ASSERT_EQ(0u, held.OpenFolder(dir.Path().c_str(), false, false, unlimited));
  EXPECT_NE(0u, held.OpenFileForAppend(L"one", unlimited, &file));
  ASSERT_TRUE(CreateHardLinkW((dir / L"second.log").c_str(), (dir / L"file").c_str(), nullptr));
  EXPECT_EQ((uint32_t)ERROR_CANT_ACCESS_FILE, held.OpenFileForAppend(L"second.log", unlimited, &file));
  EXPECT_FALSE(file);
  EXPECT_EQ(Q_E_INVALIDARG, held.OpenFileForAppend(L"file:evil", unlimited, &file));
  // An entry opened by its short name is the listed one.
  CHandle entry;
  EXPECT_EQ(0u, held.OpenEntry(L"one", true, FILE_LIST_DIRECTORY, FILE_SHARE_READ, &entry));
  EXPECT_EQ((uint32_t)ERROR_FILE_NOT_FOUND, held.OpenEntry(L"none", false, FILE_READ_DATA, FILE_SHARE_READ, &entry));
}

// Where the user could neither add nor append, nothing is made or written, though the run itself
// (an administrator) could: the descriptors decide with the user's token.
TEST(HeldPath, OnlyWhereTheUserCouldWrite) {
  ScratchDir dir(L"qheldacl");
  const std::wstring locked = dir / L"locked";
  ASSERT_TRUE(CreateDirectoryW(locked.c_str(), nullptr));
  ASSERT_TRUE(qtest::WriteFileBytes(locked + L"\\win.ini", "[fonts]\r\n"));
  const wchar_t* const kSystemLike = L"O:SYG:SYD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FR;;;BU)";
  qtest::PlayedPlaces played;
  played.Add(locked, kSystemLike);
  played.Add(locked + L"\\win.ini", kSystemLike);
  CHandle restricted = qtest::CreateNonAdministratorToken();
  ASSERT_TRUE(restricted);
  CUserAccess user, unlimited;
  ASSERT_EQ(0u, user.LimitTo(restricted.Get()));
  CHeldPath held;
  CHandle file;
  ASSERT_EQ(0u, held.OpenFolder(locked.c_str(), false, false, user)) << "going through is no write";
  EXPECT_EQ((uint32_t)ERROR_ACCESS_DENIED, held.OpenFileForAppend(L"win.ini", user, &file));
  EXPECT_EQ((uint32_t)ERROR_ACCESS_DENIED, held.OpenFileForAppend(L"new.log", user, &file));
  EXPECT_FALSE(qtest::FileExists(locked + L"\\new.log"));
  EXPECT_EQ((uint32_t)ERROR_ACCESS_DENIED, held.OpenFolder((locked + L"\\sub").c_str(), true, false, user));
  EXPECT_FALSE(qtest::FileExists(locked + L"\\sub"));
  std::string text;
  ASSERT_TRUE(qtest::ReadFileBytes(locked + L"\\win.ini", &text));
  EXPECT_EQ("[fonts]\r\n", text);
  // Without a limit the same places are writable.
  EXPECT_EQ(0u, held.OpenFileForAppend(L"win.ini", unlimited, &file));
  file.Reset();
}

// A tree removed through held handles: everything in it goes; an entry the user may not delete
// stays with the folders above it, the rest goes.
TEST(HeldPath, TreesAreRemovedThroughHeldHandles) {
  ScratchDir dir(L"qheldrm");
  CUserAccess unlimited;
  const std::wstring tree = dir / L"tree";
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((tree + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((tree + L"\\sub\\deeper").c_str(), nullptr));
  ASSERT_TRUE(qtest::WriteFileBytes(tree + L"\\a.txt", "a"));
  ASSERT_TRUE(qtest::WriteFileBytes(tree + L"\\sub\\deeper\\b.txt", "b"));
  ASSERT_TRUE(qtest::WriteFileBytes(tree + L"\\sub\\ro.txt", "r"));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\sub\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW((tree + L"\\sub\\deeper").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(qtest::WriteFileBytes(dir / L"beside.txt", "keep"));
  CHeldPath held;
  ASSERT_EQ(0u, held.OpenFolder(dir.Path().c_str(), false, true, unlimited));
  EXPECT_EQ(0u, held.RemoveTree(L"tree", unlimited));
  EXPECT_FALSE(qtest::FileExists(tree));
  EXPECT_TRUE(qtest::FileExists(dir / L"beside.txt"));
  EXPECT_EQ(0u, held.RemoveTree(L"tree", unlimited)) << "nothing there: nothing to do";

  // What the user may not delete stays, with its folders; the rest goes.
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((tree + L"\\locked").c_str(), nullptr));
  ASSERT_TRUE(qtest::WriteFileBytes(tree + L"\\locked\\system.dat", "s"));
  ASSERT_TRUE(qtest::WriteFileBytes(tree + L"\\locked\\own.txt", "o"));
  ASSERT_TRUE(qtest::WriteFileBytes(tree + L"\\free.txt", "f"));
  qtest::PlayedPlaces played;
  // Neither the file nor its folder lets the users delete it.
  played.Add(tree + L"\\locked", L"O:SYG:SYD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1201bf;;;BU)");
  played.Add(tree + L"\\locked\\system.dat", L"O:SYG:SYD:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;BU)");
  CHandle restricted = qtest::CreateNonAdministratorToken();
  ASSERT_TRUE(restricted);
  CUserAccess user;
  ASSERT_EQ(0u, user.LimitTo(restricted.Get()));
  EXPECT_EQ((uint32_t)ERROR_ACCESS_DENIED, held.RemoveTree(L"tree", user));
  EXPECT_TRUE(qtest::FileExists(tree + L"\\locked\\system.dat"));
  EXPECT_FALSE(qtest::FileExists(tree + L"\\locked\\own.txt"));
  EXPECT_FALSE(qtest::FileExists(tree + L"\\free.txt"));
}
