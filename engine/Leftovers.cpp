// The clean-up of what interrupted runs left in the temporary folders.
#include "engine/Leftovers.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>

#include "engine/RunLog.h"
#include "sys/FileOps.h"
#include "sys/Handles.h"
#include "sys/NtFile.h"
#include "sys/RestartQueue.h"
#include "text/TextUtil.h"

namespace {

bool HasHexNumber(const wchar_t* name, size_t prefix) {
  if (wcslen(name) != prefix + 8) return false;
  for (size_t i = prefix; i < prefix + 8; ++i) {
    if (!iswxdigit(name[i])) return false;
  }
  return true;
}

// Whether the opened entry is the one at path itself: the system resolves the handle to that
// path (a link anywhere would resolve elsewhere, also one the file system does not report as a
// reparse point). False when the system cannot tell.
bool ResolvesTo(HANDLE handle, const wchar_t* path) {
  std::wstring resolved;
  return ResolvedPath(handle, &resolved, Q_PATH + 4) && CompareNoCaseW(resolved.c_str(), path) == 0;
}

// A real folder (no link), not held by anyone: opened for deletion without sharing it for
// deletion, which fails while a run holds it.
bool UnheldFolder(const wchar_t* path) {
  CFileHandle folder(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  return folder && GetFileInformationByHandle(folder.Get(), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && ResolvesTo(folder.Get(), path);
}

// Deletes a plain file (no link, no folder) that nobody holds or runs, through its own handle.
void DeleteUnheldFile(const wchar_t* path) {
  CFileHandle file(CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !GetFileInformationByHandle(file.Get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      !ResolvesTo(file.Get(), path))
    return;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  // A running program's file refuses it.
  (void)SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

void RemoveLeftoversIn(const wchar_t* folder, bool packageFolders, const wchar_t* ownPackageFolder) {
  // The long form, as the system resolves what is found in it.
  wchar_t place[Q_PATH];
  const DWORD l = GetLongPathNameW(folder, place, Q_PATH);
  if (l == 0 || l >= Q_PATH) CopyInto(place, folder);
  wchar_t pattern[Q_PATH];
  if (!BoundedFormatW(pattern, Q_PATH, L"%ls*", place)) return;
  WIN32_FIND_DATAW found;
  CFindHandle find(FindFirstFileW(pattern, &found));
  if (!find) return;
  do {
    const LeftoverKind kind = LeftoverKindOf(found.cFileName);
    if (kind == LeftoverKind::kCopyFile && packageFolders) {
      // A copy an older build made directly in the temporary folder.
      wchar_t file[Q_PATH];
      if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
          BoundedFormatW(file, Q_PATH, L"%ls%ls", place, found.cFileName))
        DeleteUnheldFile(file);
      continue;
    }
    if (kind == LeftoverKind::kNone || kind == LeftoverKind::kCopyFile ||
        (kind == LeftoverKind::kPackageFolder && !packageFolders))
      continue;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    wchar_t path[Q_PATH], withSlash[Q_PATH];
    if (!BoundedFormatW(path, Q_PATH, L"%ls%ls", place, found.cFileName) ||
        !BoundedFormatW(withSlash, Q_PATH, L"%ls\\", path))
      continue;
    if (ownPackageFolder &&
        (CompareNoCaseW(path, ownPackageFolder) == 0 || CompareNoCaseW(withSlash, ownPackageFolder) == 0))
      continue;
    if (!UnheldFolder(path)) continue;
    if (kind == LeftoverKind::kPackageFolder) {
      QLOG(L"removing the package folder an earlier run left: %ls", path);
      (void)RemoveDirectoryTree(path, nullptr);  // best effort
      continue;
    }
    // A copy's folder: its copy and the launcher's file moved there, then the folder if empty.
    wchar_t file[Q_PATH];
    if (BoundedFormatW(file, Q_PATH, L"%ls\\%ls.exe", path, found.cFileName)) DeleteUnheldFile(file);
    if (BoundedFormatW(file, Q_PATH, L"%ls\\Uninstall.exe", path)) DeleteUnheldFile(file);
    if (RemoveDirectoryW(path)) QLOG(L"removed the uninstall copy's folder an earlier run left: %ls", path);
  } while (FindNextFileW(find.Get(), &found));
}

void RemoveLeftoversInTempFolders(const wchar_t* ownPackageFolder) {
  wchar_t temp[Q_PATH] = {};
  const DWORD n = GetTempPathW(Q_PATH, temp);
  if (n > 0 && n < Q_PATH) RemoveLeftoversIn(temp, true, ownPackageFolder);
  wchar_t windows[Q_PATH] = {}, place[Q_PATH];
  const UINT w = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (w == 0 || w >= Q_PATH) return;
  const size_t length = wcslen(windows);
  if (length && windows[length - 1] == L'\\') windows[length - 1] = 0;
  if (BoundedFormatW(place, Q_PATH, L"%ls\\Temp\\", windows) && CompareNoCaseW(place, temp) != 0)
    RemoveLeftoversIn(place, false, ownPackageFolder);
}

}  // namespace

LeftoverKind LeftoverKindOf(const wchar_t* name) {
  if (!name) return LeftoverKind::kNone;
  if (_wcsnicmp(name, L"CorvaneV2Package_", 17) == 0 && HasHexNumber(name, 17)) return LeftoverKind::kPackageFolder;
  if (_wcsnicmp(name, L"Uninstallation_", 15) == 0 && HasHexNumber(name, 15)) return LeftoverKind::kCopyFolder;
  const size_t length = wcslen(name);
  if (length == 15 + 8 + 4 && _wcsnicmp(name, L"Uninstallation_", 15) == 0 && _wcsicmp(name + 23, L".exe") == 0) {
    wchar_t stem[24] = {};
    wmemcpy(stem, name, 23);
    if (HasHexNumber(stem, 15)) return LeftoverKind::kCopyFile;
  }
  return LeftoverKind::kNone;
}

uint32_t RemoveLeftovers(const wchar_t* ownPackageFolder) {
  const uint32_t before = DelayedFileOperations();
  RemoveLeftoversInTempFolders(ownPackageFolder);
  return DelayedFileOperations() - before;
}
