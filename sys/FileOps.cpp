// File system operations over the Windows file API. Files in use are moved aside or replaced at
// the next restart (delayed MoveFileExW operations) instead of failing.
#include "sys/FileOps.h"

#include <windows.h>
#include <shlwapi.h>
#include <winver.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>

#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "sys/ProcessOps.h"
#include "sys/SystemDll.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

// File operations of this process left to the next restart (replaced or deleted files in use).
volatile LONG g_delayedOperations = 0;
RestartOperationObserver g_restartObserver = nullptr;
void* g_restartObserverContext = nullptr;

// MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT, counted (and told to the observer) when the system
// took it. subject is the file the operation is for, when that is not from itself.
BOOL DelayUntilRestart(const wchar_t* from, const wchar_t* to, const wchar_t* subject = nullptr) {
  const BOOL ok = MoveFileExW(from, to, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (ok) {
    InterlockedIncrement(&g_delayedOperations);
    const DWORD err = GetLastError();
    if (g_restartObserver) g_restartObserver(g_restartObserverContext, subject ? subject : from, from, to);
    SetLastError(err);
  }
  return ok;
}

}  // namespace

uint32_t DelayedFileOperations() { return (uint32_t)g_delayedOperations; }

void SetRestartOperationObserver(RestartOperationObserver observer, void* context) {
  g_restartObserverContext = context;
  g_restartObserver = observer;
}

namespace {

// The last-error value of a call that just failed; a failure that left it 0 is still reported as
// the given fallback.
uint32_t FailureStatus(uint32_t fallback = Q_E_GENERAL) {
  const DWORD err = GetLastError();
  return err ? err : fallback;
}

bool Exists(const wchar_t* path) { return PathFileExistsW(path) != FALSE; }

// One attribute query answers both "does it exist" and "is it a folder": each query is a round
// trip to the file system, and a tree copy or removal makes several per file.
bool IsFolderAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool HasDriveRoot(const wchar_t* path) {
  return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':' &&
         path[2] == L'\\';
}

// The extension as _wsplitpath finds it: from the last "." of the last path component.
const wchar_t* Extension(const wchar_t* path) {
  const wchar_t* dot = nullptr;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/' || *p == L':')
      dot = nullptr;
    else if (*p == L'.')
      dot = p;
  }
  return dot ? dot : L"";
}

// version.dll is reached at run time only.
struct VersionApi {
  decltype(&::GetFileVersionInfoSizeW) getSize;
  decltype(&::GetFileVersionInfoW) getInfo;
  decltype(&::VerQueryValueW) query;
};

uint32_t LoadVersionApi(VersionApi* api) {
  api->getSize = SystemProc<decltype(&::GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
  if (!api->getSize) return FailureStatus();
  api->getInfo = SystemProc<decltype(&::GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  if (!api->getInfo) return FailureStatus();
  api->query = SystemProc<decltype(&::VerQueryValueW)>(L"version.dll", "VerQueryValueW");
  if (!api->query) return FailureStatus();
  return Q_OK;
}

// Moves a file that cannot be deleted out of its folder into a "_@" temporary name and leaves the
// temporary file to the next restart. *scheduled becomes true on success.
uint32_t MoveAsideForRestart(const wchar_t* path, bool* scheduled) {
  wchar_t windows[Q_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (n == 0 || n >= Q_PATH) windows[0] = 0;
  wchar_t self[Q_PATH] = {};
  GetModuleFileNameW(nullptr, self, Q_PATH);
  wchar_t place[Q_PATH];
  ChooseTemporaryPlace(path, windows, self, place);

  wchar_t temporary[MAX_PATH] = {};
  if (!GetTempFileNameW(place, L"_@", 0, temporary)) return FailureStatus();
  if (!MoveFileExW(path, temporary, MOVEFILE_REPLACE_EXISTING)) {
    if (!DeleteFileW(temporary)) return FailureStatus();
    if (!DelayUntilRestart(path, temporary, path)) return FailureStatus();
  }
  if (!DelayUntilRestart(temporary, nullptr, path)) return FailureStatus();
  *scheduled = true;
  return Q_OK;
}

// Replaces a destination that could neither be deleted nor moved aside: the old file goes under a
// free "_Discard_n" name (or the new one waits under it) and the rest happens at restart.
uint32_t ReplaceInUse(const wchar_t* source, const wchar_t* destination) {
  wchar_t discard[Q_PATH];
  for (int n = 1;; ++n) {
    // A name that does not fit would be cut to the same text for every n.
    if (!BoundedFormatW(discard, Q_PATH, L"%ls_Discard_%d", destination, n)) return ERROR_FILENAME_EXCED_RANGE;
    if (!Exists(discard)) break;
  }
  if (_wrename(destination, discard) == 0) {
    DelayUntilRestart(discard, nullptr, destination);
    if (!CopyFileW(source, destination, FALSE)) return FailureStatus();
    return Q_OK;
  }
  // The new file waits under the discard name; at restart the old one is deleted first, then the
  // new one takes its name.
  if (!CopyFileW(source, discard, FALSE)) return FailureStatus();
  if (!DelayUntilRestart(destination, nullptr)) return FailureStatus();
  if (!DelayUntilRestart(discard, destination, destination)) return FailureStatus();
  return Q_OK;
}

// Appends "\", collapses doubled backslashes in one pass and turns "/" into "\".
void NormaliseFolder(const wchar_t* path, wchar_t (&out)[Q_PATH]) {
  wchar_t joined[Q_PATH];
  CopyInto(joined, path);
  AppendTo(joined, L"\\");
  size_t o = 0;
  for (size_t i = 0; joined[i]; ++i) {
    const wchar_t c = joined[i] == L'/' ? L'\\' : joined[i];
    if (c == L'\\' && o > 0 && out[o - 1] == L'\\') continue;
    out[o++] = c;
  }
  out[o] = 0;
}

uint32_t RunRegistration(const wchar_t* path, int target64, bool unregister) {
  if (!path || !path[0]) return Q_E_INVALIDARG;
  wchar_t windows[Q_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (n == 0 || n >= Q_PATH) return FailureStatus();
  wchar_t command[kRegistrationCommandLength];
  QRETURN_IF(FormatRegistrationCommand(path, target64, unregister ? 1 : 0, IsWow64(), windows, command));

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return FailureStatus();
  CHandle process(info.hProcess);
  CHandle thread(info.hThread);
  WaitForSingleObject(process.Get(), 5000);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);  // not part of the result
  return Q_OK;
}

// CopyFileOver after its source was found, with the source's attributes.
uint32_t CopyKnownSource(const wchar_t* source, DWORD sourceAttributes, const wchar_t* destination, int versionTest) {
  const DWORD destinationAttributes = GetFileAttributesW(destination);
  if (IsFolderAttributes(sourceAttributes) || IsFolderAttributes(destinationAttributes)) return Q_E_INVALIDARG;

  if (destinationAttributes != INVALID_FILE_ATTRIBUTES) {
    if (versionTest == 1) {
      ProductVersion from, to;
      if (ReadFileVersion(source, &from) == Q_OK && ReadFileVersion(destination, &to) == Q_OK &&
          CompareProductVersion(from, to) < 0)
        return Q_OK;  // the installed file is newer: keep it
    }
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    if (CompareNoCaseW(Extension(destination), L".exe") == 0) KillProcessByName(destination);
    RemoveFile(destination);
    if (Exists(destination)) return ReplaceInUse(source, destination);
  }
  if (!CopyFileW(source, destination, FALSE)) return FailureStatus();
  return Q_OK;
}

// RemoveFile after the file was found, with its attributes. Of the attributes only read-only keeps
// a file from being deleted, so they are reset first only then; a file that cannot be deleted has
// them reset before it is moved aside.
uint32_t RemoveKnownFile(const wchar_t* path, DWORD attributes, int* restartFlag) {
  const bool reset = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (reset) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(path)) return Q_OK;
  if (!reset) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  bool scheduled = false;
  const uint32_t status = MoveAsideForRestart(path, &scheduled);
  if (restartFlag && scheduled) *restartFlag = 1;
  return status;
}

// RemoveDirectoryTree after the path was found, with its attributes.
uint32_t RemoveKnownTree(const wchar_t* path, DWORD attributes, int* restartFlag) {
  int restart = 0;
  uint32_t status = Q_OK;
  // A linked folder (junction or symbolic link) is removed as a link: the contents of its target
  // are not walked.
  const bool walk = (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (walk) {
    wchar_t pattern[Q_PATH];
    BoundedFormatW(pattern, Q_PATH, L"%ls\\*", path);
    WIN32_FIND_DATAW entry;
    CFindHandle find(FindFirstFileW(pattern, &entry));
    if (!find) {
      status = FailureStatus();
    } else {
      do {
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
        wchar_t child[Q_PATH];
        BoundedFormatW(child, Q_PATH, L"%ls\\%ls", path, entry.cFileName);
        // The listing has just given the child's attributes.
        int childRestart = 0;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveKnownTree(child, entry.dwFileAttributes, &childRestart);
        else
          RemoveKnownFile(child, entry.dwFileAttributes, &childRestart);
        if (childRestart == 1) restart = 1;
      } while (FindNextFileW(find.Get(), &entry));
    }
  }
  // A file given here is not deleted at once but left to the next restart.
  const bool reset = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (reset) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(path)) {
    if (!reset) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
    if (!DelayUntilRestart(path, nullptr)) status = FailureStatus();
  }
  if (restartFlag) *restartFlag = restart;
  return status;
}

}  // namespace

uint32_t FormatRegistrationCommand(const wchar_t* path, int target64, int unregister, int wow64,
                                   const wchar_t* windowsFolder, wchar_t (&command)[kRegistrationCommandLength]) {
  command[0] = 0;
  if (!path || !path[0] || !windowsFolder || !windowsFolder[0]) return Q_E_INVALIDARG;
  if (CompareNoCaseW(Extension(path), L".exe") == 0) {
    // The program registers itself.
    BoundedFormatW(command, kRegistrationCommandLength, L"\"%ls\" %ls", path,
                   unregister ? L"/unregserver" : L"/regserver");
    return Q_OK;
  }
  const wchar_t* tool = (wow64 && !target64) ? L"\\SysWow64\\regsvr32.exe" : L"\\System32\\regsvr32.exe";
  // The tool's path is quoted so that a Windows folder with blanks cannot name another program.
  BoundedFormatW(command, kRegistrationCommandLength, L"\"%ls%ls\"%ls /s \"%ls\"", windowsFolder, tool,
                 unregister ? L" /u " : L"", path);
  return Q_OK;
}

void ChooseTemporaryPlace(const wchar_t* path, const wchar_t* windowsFolder, const wchar_t* programPath,
                          wchar_t (&place)[260]) {
  place[0] = 0;
  if (!path || !path[0]) return;
  if (windowsFolder && windowsFolder[0] && path[0] == windowsFolder[0]) {
    CopyInto(place, windowsFolder);
    AppendTo(place, L"\\TEMP\\");
    return;
  }
  const wchar_t drive = path[1] == L':' ? path[0] : (programPath ? programPath[0] : 0);
  BoundedFormatW(place, Q_PATH, L"%lc:\\", drive);
}

int IsDirectory(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

uint32_t ReadFileVersion(const wchar_t* path, ProductVersion* version) {
  if (!path || !path[0] || !version) return Q_E_INVALIDARG;
  *version = ProductVersion();
  VersionApi api;
  QRETURN_IF(LoadVersionApi(&api));

  DWORD ignored = 0;
  const DWORD size = api.getSize(path, &ignored);
  if (size == 0) return FailureStatus();
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block) return Q_E_NOMEM;
  if (!api.getInfo(path, 0, size, block.get())) return FailureStatus();
  const BYTE* const blockEnd = block.get() + size;

  DWORD language = 0x0409;
  DWORD codePage = 0x04B0;
  void* translation = nullptr;
  UINT translationLength = 0;
  SetLastError(0);
  if (api.query(block.get(), L"\\VarFileInfo\\Translation", &translation, &translationLength) && translation &&
      translationLength >= 4) {
    DWORD pair = 0;
    memcpy(&pair, translation, sizeof pair);
    language = pair & 0xFFFF;
    codePage = pair >> 16;
  } else if (GetLastError() != ERROR_RESOURCE_TYPE_NOT_FOUND) {
    return FailureStatus(Q_E_MALFORMED);
  }

  wchar_t key[256];
  BoundedFormatW(key, 256, L"\\StringFileInfo\\%04x%04x\\FileVersion", (unsigned)language, (unsigned)codePage);
  void* value = nullptr;
  UINT valueLength = 0;
  SetLastError(0);
  if (!api.query(block.get(), key, &value, &valueLength) || !value || valueLength == 0)
    return FailureStatus(Q_E_MALFORMED);
  // The text lies inside the block; copy it without reading past the block's end.
  const wchar_t* text = static_cast<const wchar_t*>(value);
  const BYTE* const textStart = static_cast<const BYTE*>(value);
  if (textStart < block.get() || textStart >= blockEnd) return Q_E_MALFORMED;
  const size_t available = (size_t)(blockEnd - textStart) / sizeof(wchar_t);
  wchar_t copy[Q_PATH];
  size_t i = 0;
  for (; i < available && i + 1 < Q_PATH && text[i]; ++i) copy[i] = text[i];
  copy[i] = 0;
  if (!copy[0]) return Q_E_MALFORMED;

  ProductVersion parsed;
  if (ParseProductVersion(copy, &parsed) != Q_OK) return Q_E_MALFORMED;
  *version = parsed;
  return Q_OK;
}

uint32_t CreateDirectoryTree(const wchar_t* path) {
  if (!path || wcslen(path) < 4) return Q_E_INVALIDARG;
  wchar_t normalised[Q_PATH];
  CopyInto(normalised, path);
  if (wcschr(normalised, L'.')) {
    // The path names a file: its folder part is created.
    if (wchar_t* slash = wcsrchr(normalised, L'\\')) *slash = 0;
    AppendTo(normalised, L"\\");
  } else {
    const size_t n = wcslen(normalised);
    if (n == 0 || normalised[n - 1] != L'\\') AppendTo(normalised, L"\\");
  }

  // When the folder exists, so does every component before it: the walk would create nothing.
  if (HasDriveRoot(normalised) && Exists(normalised)) return Q_OK;

  wchar_t prefix[Q_PATH];
  for (size_t i = 0;; ++i) {
    const bool end = normalised[i] == 0;
    if (!end && normalised[i] != L'\\') continue;
    // The text before this "\" (or, at the end, the whole normalised path).
    CopyInto(prefix, normalised);
    if (!end) prefix[i] = 0;
    if (!Exists(prefix) && !CreateDirectoryW(prefix, nullptr)) return FailureStatus();
    if (end) break;
  }
  return Q_OK;
}

uint32_t CopyFileOver(const wchar_t* source, const wchar_t* destination, int versionTest) {
  if (!source || !source[0] || !destination || !destination[0]) return Q_E_INVALIDARG;
  const DWORD sourceAttributes = GetFileAttributesW(source);
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  return CopyKnownSource(source, sourceAttributes, destination, versionTest);
}

uint32_t CopyDirectoryTree(const wchar_t* source, const wchar_t* destination) {
  if (!source || !source[0] || !destination || !destination[0]) return Q_E_INVALIDARG;
  const DWORD sourceAttributes = GetFileAttributesW(source);
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  if (!(sourceAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Q_E_INVALIDARG;

  wchar_t from[Q_PATH], to[Q_PATH];
  NormaliseFolder(source, from);
  NormaliseFolder(destination, to);
  wchar_t pattern[Q_PATH];
  CopyInto(pattern, from);
  AppendTo(pattern, L"*");

  WIN32_FIND_DATAW entry;
  CFindHandle find(FindFirstFileW(pattern, &entry));
  if (!find) return FailureStatus();
  do {
    if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
    wchar_t childSource[Q_PATH], childDestination[Q_PATH];
    CopyInto(childSource, from);
    AppendTo(childSource, entry.cFileName);
    CopyInto(childDestination, to);
    AppendTo(childDestination, entry.cFileName);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      QRETURN_IF(CreateDirectoryTree(childDestination));
      QRETURN_IF(CopyDirectoryTree(childSource, childDestination));
    } else {
      // The listing has just given the source's attributes.
      QRETURN_IF(CopyKnownSource(childSource, entry.dwFileAttributes, childDestination, 0));
    }
  } while (FindNextFileW(find.Get(), &entry));
  return Q_OK;
}

uint32_t RemoveFile(const wchar_t* path, int* restartFlag) {
  if (restartFlag) *restartFlag = 0;
  if (!path || wcslen(path) < 4) return Q_E_INVALIDARG;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Q_OK;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Q_E_INVALIDARG;
  return RemoveKnownFile(path, attributes, restartFlag);
}

uint32_t RemoveDirectoryTree(const wchar_t* path, int* restartFlag) {
  if (restartFlag) *restartFlag = 0;
  if (!path) return Q_OK;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Q_OK;
  return RemoveKnownTree(path, attributes, restartFlag);
}

uint32_t RegisterServer(const wchar_t* path, int target64) { return RunRegistration(path, target64, false); }

uint32_t UnregisterServer(const wchar_t* path, int target64) { return RunRegistration(path, target64, true); }
