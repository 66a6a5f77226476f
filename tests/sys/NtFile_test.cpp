// quillon-test: prefixes=64,32
// The NT-level file calls: a folder created and held in one step, the folders above it held, the
// path a handle resolves to, a file's state by path, the same-file test and the status mapping.
#include "sys/NtFile.h"

#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"
#include "text/Result.h"

using qtest::Hex;
using qtest::ScratchDir;

namespace {

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring UnixName(const std::wstring& path) {
  using UnixNameFn = char*(CDECL*)(LPCWSTR);
  const auto unixName = reinterpret_cast<UnixNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return L"";
  char* name = unixName(path.c_str());
  if (!name) return L"";
  const std::wstring wide = qtest::Wide(name);
  HeapFree(GetProcessHeap(), 0, name);
  return wide;
}

// Starts a program of the Unix side (Wine starts a file that is no Windows program as one, but
// gives no handle of it) and waits until done() says it has done its work, at most ten seconds.
template <class Done>
bool RunUnix(const std::wstring& program, const std::wstring& arguments, Done done) {
  std::wstring line = L"\"Z:" + program + L"\" " + arguments;
  STARTUPINFOW start = {sizeof start};
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) return false;
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  for (int i = 0; i < 1000 && !done(); ++i) Sleep(10);
  return done();
}

bool Exists(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// A mount point (junction) at link that leads to the folder target, made by the system where it
// can (Windows); under Wine, which cannot make one, a Unix symbolic link, which Wine follows the
// same way. False when neither can be made.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
  if (CreateDirectoryW(link.c_str(), nullptr)) {
    CFileHandle folder(CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const std::wstring substitute = L"\\??\\" + target;
    std::vector<BYTE> buffer(16 + (substitute.size() + 2) * sizeof(wchar_t) + 8);
    auto* data = reinterpret_cast<uint8_t*>(buffer.data());
    const USHORT substituteBytes = (USHORT)(substitute.size() * sizeof(wchar_t));
    // REPARSE_DATA_BUFFER for a mount point: tag, length, then the substitute and print names.
    *reinterpret_cast<DWORD*>(data) = IO_REPARSE_TAG_MOUNT_POINT;
    *reinterpret_cast<USHORT*>(data + 4) = (USHORT)(8 + substituteBytes + 2 * sizeof(wchar_t));
    *reinterpret_cast<USHORT*>(data + 8) = 0;                                             // substitute offset
    *reinterpret_cast<USHORT*>(data + 10) = substituteBytes;                              // substitute length
    *reinterpret_cast<USHORT*>(data + 12) = (USHORT)(substituteBytes + sizeof(wchar_t));  // print offset
    *reinterpret_cast<USHORT*>(data + 14) = 0;                                            // print length
    memcpy(data + 16, substitute.c_str(), substituteBytes);
    DWORD returned = 0;
    const bool made =
        folder && DeviceIoControl(folder.Get(), FSCTL_SET_REPARSE_POINT, data, 8 + *reinterpret_cast<USHORT*>(data + 4),
                                  nullptr, 0, &returned, nullptr);
    folder.Reset();
    if (made) return true;
    RemoveDirectoryW(link.c_str());
  }
  if (!UnderWine()) return false;
  const std::wstring from = UnixName(link), to = UnixName(target);
  return !from.empty() && !to.empty() &&
         RunUnix(L"/bin/ln", L"-s \"" + to + L"\" \"" + from + L"\"", [&] { return Exists(link); });
}

// Removes a link made by MakeFolderLink itself, never what it leads to.
void RemoveFolderLink(const std::wstring& link) {
  if (RemoveDirectoryW(link.c_str())) return;  // a junction goes as an empty folder does
  if (UnderWine()) {
    EXPECT_TRUE(RunUnix(L"/bin/rm", L"-f \"" + UnixName(link) + L"\"", [&] { return !Exists(link); }));
  }
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CFileHandle OpenFolder(const std::wstring& path) {
  return CFileHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

CFileHandle OpenFile(const std::wstring& path) {
  return CFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
}

// The scratch folder as the system resolves it (the temporary folder's path may be spelt otherwise).
std::wstring Resolved(const std::wstring& path) {
  CFileHandle folder = OpenFolder(path);
  std::wstring resolved;
  EXPECT_TRUE(folder && ResolvedPath(folder.Get(), &resolved)) << qtest::Utf8(path);
  return resolved;
}

}  // namespace

TEST(NtStatus, FailuresBecomeTheSystemsWin32ErrorsAndSuccessesNoError) {
  struct Case {
    NTSTATUS status;
    uint32_t error;
  } const cases[] = {
      {(NTSTATUS)0x00000000L, Q_OK},                     // STATUS_SUCCESS
      {(NTSTATUS)0x00000103L, Q_OK},                     // STATUS_PENDING: information, not a failure
      {(NTSTATUS)0xC0000035L, ERROR_ALREADY_EXISTS},     // STATUS_OBJECT_NAME_COLLISION
      {(NTSTATUS)0xC0000034L, ERROR_FILE_NOT_FOUND},     // STATUS_OBJECT_NAME_NOT_FOUND
      {(NTSTATUS)0xC000003AL, ERROR_PATH_NOT_FOUND},     // STATUS_OBJECT_PATH_NOT_FOUND
      {(NTSTATUS)0xC0000022L, ERROR_ACCESS_DENIED},      // STATUS_ACCESS_DENIED
      {(NTSTATUS)0xC0000043L, ERROR_SHARING_VIOLATION},  // STATUS_SHARING_VIOLATION
      {(NTSTATUS)0xC0000101L, ERROR_DIR_NOT_EMPTY},      // STATUS_DIRECTORY_NOT_EMPTY
      {(NTSTATUS)0xC0000103L, ERROR_DIRECTORY},          // STATUS_NOT_A_DIRECTORY
      {(NTSTATUS)0xC0000017L, ERROR_NOT_ENOUGH_MEMORY},  // STATUS_NO_MEMORY
  };
  for (const Case& c : cases) EXPECT_EQ(Hex{c.error}, Hex{ErrorFromNtStatus(c.status)}) << Hex{(uint32_t)c.status};
}

TEST(NtdllCalls, AreFoundOnceAndTheSame) {
  const NtdllCalls& calls = Ntdll();
  EXPECT_EQ(&calls, &Ntdll());
  EXPECT_NE(nullptr, (void*)calls.createFile);
  EXPECT_NE(nullptr, (void*)calls.queryInformationFile);
  EXPECT_NE(nullptr, (void*)calls.queryFullAttributesFile);
  EXPECT_NE(nullptr, (void*)calls.statusToDosError);
  EXPECT_NE(nullptr, (void*)calls.dosPathToNtPath);
  EXPECT_NE(nullptr, (void*)calls.freeUnicodeString);
  EXPECT_NE(nullptr, (void*)calls.deleteKey);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")),
            reinterpret_cast<void*>(calls.createFile));
}

TEST(HeldFolder, IsCreatedWithItsHandleAndCannotBeRenamedOrDeletedWhileHeld) {
  ScratchDir scratch(L"ntheld");
  const std::wstring path = scratch / L"made";
  CFileHandle held;
  ASSERT_EQ(Hex{0}, Hex{CreateHeldFolder(path.c_str(), nullptr, &held)});
  ASSERT_TRUE(held);
  EXPECT_TRUE(IsFolder(path));
  // The handle is the new folder's.
  CFileHandle other = OpenFolder(path);
  EXPECT_TRUE(SameFile(held.Get(), other.Get()));
  other.Reset();

  EXPECT_FALSE(MoveFileExW(path.c_str(), (scratch / L"moved").c_str(), 0));
  EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError());
  EXPECT_FALSE(RemoveDirectoryW(path.c_str()));
  EXPECT_TRUE(IsFolder(path));
  // Others may still make files in it.
  EXPECT_TRUE(qtest::WriteFileBytes(path + L"\\a.txt", "a"));

  held.Reset();
  EXPECT_TRUE(MoveFileExW(path.c_str(), (scratch / L"moved").c_str(), 0)) << GetLastError();
}

TEST(HeldFolder, RefusesEveryNameThatIsTakenAndLeavesWhatIsThere) {
  ScratchDir scratch(L"ntname");
  ASSERT_TRUE(CreateDirectoryW((scratch / L"folder").c_str(), nullptr));
  ASSERT_TRUE(qtest::WriteFileBytes(scratch / L"file", "keep"));
  ASSERT_TRUE(CreateDirectoryW((scratch / L"target").c_str(), nullptr));
  ASSERT_TRUE(qtest::WriteFileBytes(scratch / L"target\\keep.txt", "keep"));
  ASSERT_TRUE(MakeFolderLink(scratch / L"link", scratch / L"target"));
  // A link that leads nowhere (its target gone) still takes its name.
  ASSERT_TRUE(CreateDirectoryW((scratch / L"gone").c_str(), nullptr));
  ASSERT_TRUE(MakeFolderLink(scratch / L"dangling", scratch / L"gone"));
  ASSERT_TRUE(RemoveDirectoryW((scratch / L"gone").c_str()));

  for (const wchar_t* name : {L"folder", L"file", L"link", L"dangling"}) {
    CFileHandle held;
    EXPECT_EQ(Hex{ERROR_ALREADY_EXISTS}, Hex{CreateHeldFolder((scratch / name).c_str(), nullptr, &held)})
        << qtest::Utf8(name);
    EXPECT_FALSE(held) << qtest::Utf8(name);
  }
  std::string bytes;
  EXPECT_TRUE(qtest::ReadFileBytes(scratch / L"file", &bytes));
  EXPECT_EQ("keep", bytes);
  EXPECT_TRUE(qtest::ReadFileBytes(scratch / L"target\\keep.txt", &bytes));
  EXPECT_EQ("keep", bytes);
  EXPECT_FALSE(IsFolder(scratch / L"gone"));  // not made through the dangling link

  CFileHandle held;
  EXPECT_NE(Hex{0}, Hex{CreateHeldFolder((scratch / L"missing\\below").c_str(), nullptr, &held)});
  EXPECT_FALSE(held);
  RemoveFolderLink(scratch / L"link");
  RemoveFolderLink(scratch / L"dangling");
}

TEST(HeldFolder, TheFoldersAboveItAreHeldAlongItsResolvedPath) {
  ScratchDir scratch(L"ntup");
  const std::wstring base = Resolved(scratch.Path());
  ASSERT_FALSE(base.empty());
  ASSERT_TRUE(CreateDirectoryW((base + L"\\a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((base + L"\\a\\b").c_str(), nullptr));
  CFileHandle held;
  ASSERT_EQ(Hex{0}, Hex{CreateHeldFolder((base + L"\\a\\b\\c").c_str(), nullptr, &held)});
  wchar_t resolved[Q_PATH];
  ASSERT_TRUE(ResolvedFolderPath(held.Get(), resolved));
  EXPECT_EQ(0, CompareNoCaseW(resolved, (base + L"\\a\\b\\c\\").c_str())) << qtest::Utf8(resolved);

  std::vector<CFileHandle> ancestors;
  ASSERT_EQ(Hex{0}, Hex{HoldAncestors(resolved, held.Get(), &ancestors)});
  // One handle for each folder from the drive's root down to b.
  size_t expected = 0;
  for (const wchar_t* c = resolved; *c; ++c) expected += *c == L'\\';
  EXPECT_EQ(expected - 1, ancestors.size());
  for (const wchar_t* folder : {L"\\a\\b", L"\\a"}) {
    const std::wstring from = base + folder;
    EXPECT_FALSE(MoveFileExW(from.c_str(), (from + L"x").c_str(), 0)) << qtest::Utf8(from);
    EXPECT_EQ((DWORD)ERROR_SHARING_VIOLATION, GetLastError()) << qtest::Utf8(from);
  }

  // A path the folder does not have, or one without a root, holds nothing more.
  std::vector<CFileHandle> none;
  EXPECT_EQ(Hex{ERROR_CANT_RESOLVE_FILENAME}, Hex{HoldAncestors((base + L"\\a\\").c_str(), held.Get(), &none)});
  EXPECT_EQ(Hex{ERROR_BAD_PATHNAME}, Hex{HoldAncestors(L"nowhere", held.Get(), &none)});

  ancestors.clear();
  held.Reset();
  EXPECT_TRUE(MoveFileExW((base + L"\\a").c_str(), (base + L"\\ax").c_str(), 0)) << GetLastError();
}

TEST(ResolvedPath, LeadsThroughAFolderLinkToTheRealFolder) {
  ScratchDir scratch(L"ntlink");
  const std::wstring base = Resolved(scratch.Path());
  ASSERT_FALSE(base.empty());
  ASSERT_TRUE(CreateDirectoryW((base + L"\\real").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((base + L"\\real\\inner").c_str(), nullptr));
  ASSERT_TRUE(MakeFolderLink(base + L"\\link", base + L"\\real"));

  CFileHandle inner = OpenFolder(base + L"\\link\\inner");
  ASSERT_TRUE(inner);
  std::wstring path;
  ASSERT_TRUE(ResolvedPath(inner.Get(), &path));
  EXPECT_EQ(0, CompareNoCaseW(path.c_str(), (base + L"\\real\\inner").c_str())) << qtest::Utf8(path);
  wchar_t folder[Q_PATH];
  ASSERT_TRUE(ResolvedFolderPath(inner.Get(), folder));
  EXPECT_EQ(0, CompareNoCaseW(folder, (base + L"\\real\\inner\\").c_str())) << qtest::Utf8(folder);
  // A path that does not fit the room given is refused, not cut.
  EXPECT_FALSE(ResolvedPath(inner.Get(), &path, path.size()));
  EXPECT_TRUE(path.empty());
  EXPECT_TRUE(ResolvedPath(inner.Get(), &path, base.size() + 13));  // "\real\inner" and the terminator

  inner.Reset();
  RemoveFolderLink(base + L"\\link");
}

TEST(FileState, ChangesWhenTheFileIsWrittenAndTellsAFolderApart) {
  ScratchDir scratch(L"ntstate");
  const std::wstring base = Resolved(scratch.Path());
  const std::wstring file = base + L"\\a.txt";
  ASSERT_TRUE(qtest::WriteFileBytes(file, "abc"));
  FileState first;
  ASSERT_EQ(Hex{0}, Hex{QueryFileState(file, &first)});
  EXPECT_EQ(3u, first.size);
  EXPECT_FALSE(first.attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_NE(0u, first.lastWrite);
  FileState again;
  ASSERT_EQ(Hex{0}, Hex{QueryFileState(file, &again)});
  EXPECT_EQ(first, again);

  // Written with the same length and its write time put back: the change time still moves.
  Sleep(20);
  {
    CFileHandle write(
        CreateFileW(file.c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(write);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(write.Get(), "xyz", 3, &written, nullptr));
    FILETIME lastWrite = {(DWORD)first.lastWrite, (DWORD)(first.lastWrite >> 32)};
    ASSERT_TRUE(SetFileTime(write.Get(), nullptr, nullptr, &lastWrite));
  }
  FileState touched;
  ASSERT_EQ(Hex{0}, Hex{QueryFileState(file, &touched)});
  EXPECT_EQ(3u, touched.size);
  EXPECT_NE(first, touched);

  // An attribute alone changes it too.
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  FileState readOnly;
  ASSERT_EQ(Hex{0}, Hex{QueryFileState(file, &readOnly)});
  EXPECT_NE(touched, readOnly);
  EXPECT_TRUE(readOnly.attributes & FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));

  FileState folder;
  ASSERT_EQ(Hex{0}, Hex{QueryFileState(base, &folder)});
  EXPECT_TRUE(folder.attributes & FILE_ATTRIBUTE_DIRECTORY);

  // Failures leave the state as it was.
  FileState kept = first;
  EXPECT_EQ(Hex{ERROR_FILE_NOT_FOUND}, Hex{QueryFileState(base + L"\\missing.txt", &kept)});
  EXPECT_EQ(Hex{ERROR_PATH_NOT_FOUND}, Hex{QueryFileState(base + L"\\missing\\a.txt", &kept)});
  EXPECT_EQ(Hex{ERROR_BAD_PATHNAME}, Hex{QueryFileState(L"a.txt", &kept)});
  EXPECT_EQ(Hex{ERROR_BAD_PATHNAME}, Hex{QueryFileState(L"\\\\?\\" + file, &kept)});
  EXPECT_EQ(first, kept);
}

TEST(SameFile, TwoHandlesOfOneFileAreTheSameAndOfTwoFilesAreNot) {
  ScratchDir scratch(L"ntsame");
  ASSERT_TRUE(qtest::WriteFileBytes(scratch / L"a.txt", "same"));
  ASSERT_TRUE(qtest::WriteFileBytes(scratch / L"b.txt", "same"));
  CFileHandle a1 = OpenFile(scratch / L"a.txt"), a2 = OpenFile(scratch / L"a.txt"), b = OpenFile(scratch / L"b.txt");
  ASSERT_TRUE(a1 && a2 && b);
  EXPECT_TRUE(SameFile(a1.Get(), a2.Get()));
  EXPECT_TRUE(SameFile(a1.Get(), a1.Get()));
  EXPECT_FALSE(SameFile(a1.Get(), b.Get()));
  // Opened by a second name of its own, the file is still itself; the other file's content is
  // the same and does not count.
  ASSERT_TRUE(CreateHardLinkW((scratch / L"c.txt").c_str(), (scratch / L"a.txt").c_str(), nullptr));
  CFileHandle c = OpenFile(scratch / L"c.txt");
  ASSERT_TRUE(c);
  EXPECT_TRUE(SameFile(a1.Get(), c.Get()));
  EXPECT_FALSE(SameFile(b.Get(), c.Get()));
  EXPECT_FALSE(SameFile(a1.Get(), INVALID_HANDLE_VALUE));
}
