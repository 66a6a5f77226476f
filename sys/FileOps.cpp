// File system operations over the Windows file API. Files in use are moved aside or replaced at
// the next restart (through sys/RestartQueue.h) instead of failing.
#include "sys/FileOps.h"

#include <windows.h>
#include <shlwapi.h>
#include <winternl.h>
#include <winver.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "sys/Handles.h"
#include "sys/OsInfo.h"
#include "sys/ProcessOps.h"
#include "sys/RestartQueue.h"
#include "sys/SystemDll.h"
#include "text/PathName.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

bool Exists(const wchar_t* path) { return PathFileExistsW(path) != FALSE; }

// One attribute query answers both "does it exist" and "is it a folder": each query is a round
// trip to the file system, and a tree copy or removal makes several per file.
bool IsFolderAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// version.dll is reached at run time only.
struct VersionApi {
  decltype(&::GetFileVersionInfoSizeW) getSize = nullptr;
  decltype(&::GetFileVersionInfoW) getInfo = nullptr;
  decltype(&::VerQueryValueW) query = nullptr;
};

uint32_t LoadVersionApi(VersionApi* api) {
  api->getSize = SystemProc<decltype(&::GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
  if (!api->getSize) return LastErrorOr();
  api->getInfo = SystemProc<decltype(&::GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
  if (!api->getInfo) return LastErrorOr();
  api->query = SystemProc<decltype(&::VerQueryValueW)>(L"version.dll", "VerQueryValueW");
  if (!api->query) return LastErrorOr();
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
    // Should the system refuse the deletion, the old file only stays under its discard name; the
    // copy goes on.
    (void)QueueDeleteAtRestart(discard, destination);
    if (!CopyFileW(source, destination, FALSE)) return LastErrorOr();
    return Q_OK;
  }
  // The new file waits under the discard name; at restart the old one is deleted first, then the
  // new one takes its name.
  if (!CopyFileW(source, discard, FALSE)) return LastErrorOr();
  QRETURN_IF(QueueDeleteAtRestart(destination));
  QRETURN_IF(QueueMoveAtRestart(discard, destination, destination));
  return Q_OK;
}

uint32_t RunRegistration(const wchar_t* path, int target64, bool unregister) {
  if (!path || !path[0]) return Q_E_INVALIDARG;
  wchar_t windows[Q_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(windows, Q_PATH);
  if (n == 0 || n >= Q_PATH) return LastErrorOr();
  wchar_t command[kRegistrationCommandLength];
  QRETURN_IF(FormatRegistrationCommand(path, target64, unregister ? 1 : 0, IsWow64(), windows, command));

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return LastErrorOr();
  CHandle process(info.hProcess);
  CHandle thread(info.hThread);
  WaitForSingleObject(process.Get(), 5000);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.Get(), &exitCode);  // not part of the result
  return Q_OK;
}

// Writes a destination that does not exist (or was just removed) from bytes known to equal the
// source, as the copy of the file would make it: the source's attributes and last-write time. A
// destination that cannot be written whole is deleted again.
uint32_t WriteFromSource(const CopySourceData& source, const wchar_t* destination) {
  const DWORD kept = source.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  CFileHandle file(CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               (kept ? kept : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return LastErrorOr();
  uint32_t status = Q_OK;
  DWORD written = 0;
  if (source.size != 0) {
    if (!WriteFile(file.Get(), source.data, source.size, &written, nullptr))
      status = LastErrorOr(ERROR_WRITE_FAULT);
    else if (written != source.size)
      status = ERROR_WRITE_FAULT;
  }
  if (status == Q_OK) {
    FILETIME lastWrite;
    lastWrite.dwLowDateTime = (DWORD)source.lastWriteTime;
    lastWrite.dwHighDateTime = (DWORD)(source.lastWriteTime >> 32);
    SetFileTime(file.Get(), nullptr, nullptr, &lastWrite);  // as the file copy, not part of the result
    return Q_OK;
  }
  file.Reset();
  DeleteFileW(destination);
  SetLastError(status);
  return status;
}

// The copy of the source to a destination that does not exist now: from the bytes sources finds,
// else from the file.
uint32_t CopyToFreeDestination(const wchar_t* source, const wchar_t* destination, const CCopySource* sources) {
  CopySourceData data;
  if (sources && sources->Find(source, &data)) return WriteFromSource(data, destination);
  if (!CopyFileW(source, destination, FALSE)) return LastErrorOr();
  return Q_OK;
}

// CopyFileOver after its source was found, with the source's attributes. newFolder: the
// destination's folder was just created by the caller, so the destination cannot exist.
uint32_t CopyKnownSource(const wchar_t* source, DWORD sourceAttributes, const wchar_t* destination, int versionTest,
                         const CCopySource* sources = nullptr, bool newFolder = false) {
  const DWORD destinationAttributes = newFolder ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(destination);
  if (IsFolderAttributes(sourceAttributes) || IsFolderAttributes(destinationAttributes)) return Q_E_INVALIDARG;

  if (destinationAttributes != INVALID_FILE_ATTRIBUTES) {
    if (versionTest == 1) {
      ProductVersion from, to;
      if (ReadFileVersion(source, &from) == Q_OK && ReadFileVersion(destination, &to) == Q_OK &&
          CompareProductVersion(from, to) < 0)
        return Q_OK;  // the installed file is newer: keep it
    }
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    if (CompareNoCaseW(PathExtension(destination), L".exe") == 0) (void)KillProcessByName(destination);
    (void)RemoveFile(destination);  // whether the file is gone is checked below
    if (Exists(destination)) return ReplaceInUse(source, destination);
  }
  return CopyToFreeDestination(source, destination, sources);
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

// ---- Long paths and the tree walks ----

// The longest path the system takes in the "\\?\" form.
constexpr size_t kLongPathLimit = 32767;

// Keeps the first failure.
void KeepFirst(uint32_t* status, uint32_t result) {
  if (*status == Q_OK) *status = result;
}

// The "\\?\" form of a path: "\\?\C:\..." for a drive path, "\\?\UNC\server\share\..." for a
// network path, made absolute first; a path already in that form, or a device path, stays as it
// is. false when the path is empty or cannot be made absolute.
bool LongForm(const std::wstring& path, std::wstring* out) {
  out->clear();
  if (path.empty()) return false;
  if (path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) {
    *out = path;
    return true;
  }
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (n == 0 || n >= size) return false;
  full.resize(n);
  if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\')
    *out = L"\\\\?\\UNC\\" + full.substr(2);
  else
    *out = L"\\\\?\\" + full;
  return true;
}

// The form handed to the layer's path-based operations (the in-use fallbacks, which compare and
// rebuild paths): the path as the caller wrote it while it is shorter than Q_PATH, else the
// "\\?\" form.
const wchar_t* CallablePath(const std::wstring& plain, const std::wstring& longForm) {
  return plain.size() < Q_PATH ? plain.c_str() : longForm.c_str();
}

// Appends "\", collapses doubled backslashes in one pass (a leading "\\" of a network path stays)
// and turns "/" into "\".
std::wstring NormaliseFolder(const wchar_t* path) {
  std::wstring joined(path);
  joined += L'\\';
  std::wstring out;
  out.reserve(joined.size());
  for (size_t i = 0; i < joined.size(); ++i) {
    const wchar_t c = joined[i] == L'/' ? L'\\' : joined[i];
    if (c == L'\\' && out.size() > 1 && out.back() == L'\\') continue;
    out += c;
  }
  return out;
}

// Without its closing backslashes (a drive root "C:\" keeps its own).
std::wstring WithoutClosingSlash(std::wstring path) {
  while (path.size() > 1 && path.back() == L'\\' && !(path.size() == 3 && path[1] == L':')) path.pop_back();
  return path;
}

// One entry of a held folder's listing.
struct TreeEntry {
  std::wstring name;
  DWORD attributes = 0;
  ULONGLONG id = 0;  // the file system's identifier, 0 when it has none
};

// What an opened file or folder is.
struct HeldInfo {
  DWORD attributes = 0;
  ULONGLONG id = 0;
};

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The listing of a held folder, read through its handle (without "." and "..").
uint32_t ListHeldFolder(HANDLE folder, std::vector<TreeEntry>* entries) {
  entries->clear();
  std::vector<LONGLONG> buffer(8 * 1024);  // 64 KB, aligned as the records need
  const DWORD bytes = (DWORD)(buffer.size() * sizeof(LONGLONG));
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), bytes)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return Q_OK;
      return LastErrorOr();
    }
    kind = FileIdBothDirectoryInfo;
    const BYTE* record = reinterpret_cast<const BYTE*>(buffer.data());
    const BYTE* const end = record + bytes;
    for (;;) {
      const FILE_ID_BOTH_DIR_INFO* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
      const size_t nameOffset = offsetof(FILE_ID_BOTH_DIR_INFO, FileName);
      if (record + nameOffset + info->FileNameLength > end) return Q_E_MALFORMED;
      TreeEntry entry;
      entry.name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (entry.name != L"." && entry.name != L"..") {
        entry.attributes = info->FileAttributes;
        entry.id = (ULONGLONG)info->FileId.QuadPart;
        entries->push_back(std::move(entry));
      }
      if (info->NextEntryOffset == 0) break;
      if (info->NextEntryOffset > (size_t)(end - record)) return Q_E_MALFORMED;
      record += info->NextEntryOffset;
    }
  }
}

struct NtFileApi {
  decltype(&::NtCreateFile) create;
  decltype(&::NtQueryInformationFile) query;
  decltype(&::RtlNtStatusToDosError) toError;
};

const NtFileApi* NtFile() {
  static const NtFileApi api = {
      SystemProc<decltype(&::NtCreateFile)>(L"ntdll.dll", "NtCreateFile"),
      SystemProc<decltype(&::NtQueryInformationFile)>(L"ntdll.dll", "NtQueryInformationFile"),
      SystemProc<decltype(&::RtlNtStatusToDosError)>(L"ntdll.dll", "RtlNtStatusToDosError")};
  return api.create && api.query && api.toError ? &api : nullptr;
}

// What the handle holds: its attributes and the file system's identifier. (The identifier comes
// from the file's internal information alone: GetFileInformationByHandle also asks for the
// volume's, which costs more than the rest of an entry's removal under Wine.)
uint32_t QueryHeld(HANDLE handle, HeldInfo* info) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return LastErrorOr();
  info->attributes = basic.FileAttributes;
  const NtFileApi* nt = NtFile();
  if (!nt) return LastErrorOr();
  const FILE_INFORMATION_CLASS kFileInternalInformation = (FILE_INFORMATION_CLASS)6;
  LARGE_INTEGER index = {};
  IO_STATUS_BLOCK io = {};
  const NTSTATUS status = nt->query(handle, &io, &index, sizeof index, kFileInternalInformation);
  if (status < 0) {
    const ULONG error = nt->toError(status);
    return error ? error : Q_E_GENERAL;
  }
  info->id = (ULONGLONG)index.QuadPart;
  return Q_OK;
}

// Opens the entry name of the held folder parent, relative to that handle; a link is opened
// itself, not followed.
uint32_t OpenChild(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG options,
                   CHandle* out) {
  out->Reset();
  const NtFileApi* nt = NtFile();
  if (!nt) return LastErrorOr();
  if (name.empty() || name.size() * sizeof(wchar_t) > 0xFFFE) return ERROR_FILENAME_EXCED_RANGE;
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = text.MaximumLength = (USHORT)(name.size() * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  const NTSTATUS status =
      nt->create(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, FILE_OPEN,
                 options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT, nullptr, 0);
  if (status < 0) {
    const ULONG error = nt->toError(status);
    return error ? error : Q_E_GENERAL;
  }
  out->Reset(handle);
  return Q_OK;
}

// Opens a folder by its "\\?\" path, a link itself rather than its target.
uint32_t OpenFolderByPath(const std::wstring& longPath, DWORD access, DWORD share, CHandle* out) {
  out->Reset();
  const HANDLE handle = CreateFileW(longPath.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastErrorOr();
  out->Reset(handle);
  return Q_OK;
}

// Set once the system refused the deletion with POSIX semantics (Wine, Windows before 10 1607).
volatile LONG g_posixDeleteUnknown = 0;

// Marks the held entry for deletion: it goes when its last handle is closed (a link goes itself,
// its target stays). A read-only entry loses that attribute first.
uint32_t DeleteHeld(HANDLE handle, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    const DWORD settable = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = attributes & settable;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic)) return LastErrorOr();
  }
  // With POSIX semantics (Windows 10 1607 and later) the name goes at once even while another
  // process (a scanner, an indexer) holds the entry open with delete sharing, so that its folder
  // can go too; systems without them (and Wine) refuse the request and get the classic form.
  const FILE_INFO_BY_HANDLE_CLASS kDispositionInfoEx = (FILE_INFO_BY_HANDLE_CLASS)21;
  const ULONG kDeleteWithPosixSemantics = 0x1 | 0x2;  // FILE_DISPOSITION_FLAG_DELETE | _POSIX_SEMANTICS
  // Once refused as unknown, the request is not made again.
  if (!g_posixDeleteUnknown) {
    ULONG flags = kDeleteWithPosixSemantics;
    if (SetFileInformationByHandle(handle, kDispositionInfoEx, &flags, sizeof flags)) return Q_OK;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)
      InterlockedExchange(&g_posixDeleteUnknown, 1);
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) return LastErrorOr();
  return Q_OK;
}

bool IsGone(uint32_t status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

// An entry that is not what its listing showed, or a link that cannot be opened as itself: it is
// neither walked nor deleted through, only left to the next restart by its name.
uint32_t LeaveToRestart(const wchar_t* path, int* restart, bool file) {
  QRETURN_IF(QueueDeleteAtRestart(path));
  if (file) *restart = 1;
  return Q_OK;
}

// Removes a folder by its path once its walk is over (or could not be made): read-only reset,
// RemoveDirectoryW, else left to the next restart. Removing a link this way removes the link; its
// attributes are not reset by path (that would change its target's), nor are those of a folder
// whose handle already did (resetByPath false).
uint32_t RemoveFolderByPath(const wchar_t* path, DWORD attributes, bool resetByPath = true) {
  const bool mayReset = resetByPath && !IsLink(attributes);
  const bool reset = mayReset && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (reset) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (RemoveDirectoryW(path)) return Q_OK;
  if (mayReset && !reset) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  return QueueDeleteAtRestart(path);
}

TreeWalkHook g_treeWalkHook = nullptr;

// A folder of the removal walk, held open from its listing to its own removal.
struct RemovalFrame {
  CHandle folder;
  bool canDelete = false;  // held with delete access
  DWORD attributes = 0;
  std::wstring longPath, plainPath;
  std::vector<TreeEntry> entries;
  size_t next = 0;
};

// Opens a folder to walk: with delete access and without delete sharing where possible (nobody
// can rename or replace it then); a folder someone else holds is walked without delete access.
template <class OpenFn>
uint32_t OpenForWalk(OpenFn open, RemovalFrame* frame) {
  const DWORD list = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
  uint32_t status = open(list | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, &frame->folder);
  frame->canDelete = status == Q_OK;
  if (status == ERROR_SHARING_VIOLATION || status == ERROR_ACCESS_DENIED)
    status = open(list, FILE_SHARE_READ | FILE_SHARE_WRITE, &frame->folder);
  if (status == ERROR_SHARING_VIOLATION)
    status = open(list, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &frame->folder);
  return status;
}

// The short form of a file's removal, where the system gives only the classic deletion anyway:
// the entry is opened relative to its held folder to be deleted at its close, as itself (a link
// the listing did not show is deleted itself, never what it points to), and never as a folder. One
// open and one close, where the checked form below also queries and marks the entry (under Wine
// two requests to the single-threaded server instead of four). Only for an entry the listing
// showed as a plain file; false when the system refused that open (a read-only file, a file in
// use or running, a folder now), so that the checked form decides.
bool DeleteListedFileOnClose(HANDLE parent, const TreeEntry& entry) {
  if (!g_posixDeleteUnknown || (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                                    FILE_ATTRIBUTE_READONLY)))
    return false;
  CHandle file;
  if (OpenChild(parent, entry.name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, &file) != Q_OK)
    return false;
  file.Reset();
  return true;
}

// Removes one non-folder entry of the held folder parent.
uint32_t RemoveTreeFile(HANDLE parent, const TreeEntry& entry, const std::wstring& longPath,
                        const std::wstring& plainPath, int* restart) {
  if (DeleteListedFileOnClose(parent, entry)) return Q_OK;
  CHandle file;
  uint32_t status = OpenChild(parent, entry.name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_NON_DIRECTORY_FILE, &file);
  if (IsGone(status)) return Q_OK;
  if (status == Q_OK) {
    HeldInfo held;
    status = QueryHeld(file.Get(), &held);
    if (status != Q_OK) return status;
    if (DecideTreeEntry(entry.attributes, entry.id, held.attributes, held.id) != TreeEntryStep::kDelete)
      return LeaveToRestart(CallablePath(plainPath, longPath), restart, true);
    const uint32_t deleted = DeleteHeld(file.Get(), held.attributes);
    if (deleted == Q_OK || IsLink(held.attributes)) return deleted;
  }
  file.Reset();
  // A file that became a folder since the listing is not this walk's to delete now.
  const DWORD now = GetFileAttributesW(longPath.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
    return LeaveToRestart(CallablePath(plainPath, longPath), restart, false);
  // In use (held without delete sharing, a running program, a loaded library): moved aside by its
  // name and deleted at the next restart. The folders above it are held and cannot be swapped.
  return RemoveKnownFile(CallablePath(plainPath, longPath), entry.attributes, restart);
}

// What OpenTreeFolder decided about a listed folder.
enum class FolderStep { kDone, kWalk };

// Opens a listed folder of the held folder parent and decides on the opened entry: a link is
// deleted itself, an entry that changed since the listing is left to the restart, a folder is to
// be walked (frame holds it).
uint32_t OpenTreeFolder(HANDLE parent, const TreeEntry& entry, RemovalFrame* frame, int* restart, FolderStep* step) {
  *step = FolderStep::kDone;
  const uint32_t opened = OpenForWalk(
      [&](DWORD access, DWORD share, CHandle* out) { return OpenChild(parent, entry.name, access, share, 0, out); },
      frame);
  if (IsGone(opened)) return Q_OK;
  if (opened != Q_OK) return opened;
  HeldInfo held;
  QRETURN_IF(QueryHeld(frame->folder.Get(), &held));
  frame->attributes = held.attributes;
  const wchar_t* path = CallablePath(frame->plainPath, frame->longPath);
  switch (DecideTreeEntry(entry.attributes, entry.id, held.attributes, held.id)) {
    case TreeEntryStep::kWalk:
      *step = FolderStep::kWalk;
      return Q_OK;
    case TreeEntryStep::kDelete:
      // The handle is the link itself: deleting through it removes the link, never its target.
      if (frame->canDelete && DeleteHeld(frame->folder.Get(), held.attributes) == Q_OK) return Q_OK;
      frame->folder.Reset();
      return RemoveFolderByPath(path, held.attributes);
    case TreeEntryStep::kLeaveToRestart:
      break;
  }
  frame->folder.Reset();
  return LeaveToRestart(path, restart, false);
}

// Removes the folder of a finished frame: through its handle when held with delete access, else
// (or when that fails: entries left to the restart, a folder in use) by its path.
uint32_t RemoveFrameFolder(RemovalFrame* frame) {
  if (frame->canDelete && DeleteHeld(frame->folder.Get(), frame->attributes) == Q_OK) {
    frame->folder.Reset();
    return Q_OK;
  }
  frame->folder.Reset();
  // A folder held with delete access had its read-only attribute reset through the handle.
  return RemoveFolderByPath(CallablePath(frame->plainPath, frame->longPath), frame->attributes, !frame->canDelete);
}

// RemoveDirectoryTree after the path was found to be a folder, with its "\\?\" form.
uint32_t RemoveTreeWalk(const std::wstring& plainRoot, const std::wstring& longRoot, DWORD attributes, int* restart) {
  uint32_t status = Q_OK;
  std::vector<RemovalFrame> stack;
  stack.reserve(16);
  {
    RemovalFrame root;
    root.plainPath = plainRoot;
    root.longPath = longRoot;
    root.attributes = attributes;
    const wchar_t* path = CallablePath(plainRoot, longRoot);
    const uint32_t opened = OpenForWalk(
        [&](DWORD access, DWORD share, CHandle* out) { return OpenFolderByPath(longRoot, access, share, out); }, &root);
    if (opened != Q_OK) {
      KeepFirst(&status, opened);
      KeepFirst(&status, RemoveFolderByPath(path, attributes));
      return status;
    }
    HeldInfo held;
    const uint32_t queried = QueryHeld(root.folder.Get(), &held);
    if (queried != Q_OK) return queried;
    root.attributes = held.attributes;
    const TreeEntryStep step = DecideTreeEntry(attributes, 0, held.attributes, held.id);
    if (step != TreeEntryStep::kWalk) {
      // The folder given is itself a link (the link goes, what it points to stays), or it changed
      // since it was looked at.
      if (step == TreeEntryStep::kDelete && root.canDelete && DeleteHeld(root.folder.Get(), held.attributes) == Q_OK)
        return Q_OK;
      root.folder.Reset();
      return LeaveToRestart(path, restart, false);
    }
    const uint32_t listed = ListHeldFolder(root.folder.Get(), &root.entries);
    if (listed != Q_OK) {
      KeepFirst(&status, listed);
      root.entries.clear();
    }
    stack.push_back(std::move(root));
  }

  while (!stack.empty()) {
    RemovalFrame& top = stack.back();
    if (top.next == top.entries.size()) {
      KeepFirst(&status, RemoveFrameFolder(&top));
      stack.pop_back();
      continue;
    }
    const TreeEntry& entry = top.entries[top.next++];
    RemovalFrame child;
    child.longPath = top.longPath + L"\\" + entry.name;
    child.plainPath = top.plainPath + L"\\" + entry.name;
    if (child.longPath.size() >= kLongPathLimit) {
      KeepFirst(&status, ERROR_FILENAME_EXCED_RANGE);
      continue;
    }
    if (g_treeWalkHook) g_treeWalkHook(child.longPath.c_str());
    if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      KeepFirst(&status, RemoveTreeFile(top.folder.Get(), entry, child.longPath, child.plainPath, restart));
      continue;
    }
    if (stack.size() > kMaxTreeDepth) {
      KeepFirst(&status, ERROR_FILENAME_EXCED_RANGE);
      continue;
    }
    FolderStep step = FolderStep::kDone;
    const uint32_t decided = OpenTreeFolder(top.folder.Get(), entry, &child, restart, &step);
    KeepFirst(&status, decided);
    if (step != FolderStep::kWalk) continue;
    const uint32_t listed = ListHeldFolder(child.folder.Get(), &child.entries);
    if (listed != Q_OK) {
      KeepFirst(&status, listed);
      child.entries.clear();
    }
    stack.push_back(std::move(child));  // top is not used after this
  }
  return status;
}

// One entry of the copy walk, in the walk's order: depth first, each folder in its listing's order,
// a folder's entries right after it.
struct CopyItem {
  std::wstring fromLong, toLong, fromPlain, toPlain;  // a folder's end with "\"
  DWORD attributes = 0;
  uint64_t size = 0;
  bool folder = false;
  size_t parent = SIZE_MAX;  // the folder item holding it; SIZE_MAX for the destination itself
  // A failure of the entry before anything is done for it (a path or a depth that does not fit),
  // or, for a folder, of listing its source after the folder was created.
  uint32_t before = Q_OK;
  uint32_t listing = Q_OK;
};

uint32_t ListByPath(const std::wstring& longFolder, std::vector<WIN32_FIND_DATAW>* entries) {
  entries->clear();
  WIN32_FIND_DATAW entry;
  CFindHandle find(FindFirstFileW((longFolder + L"*").c_str(), &entry));
  if (!find) return LastErrorOr();
  do {
    if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0) continue;
    entries->push_back(entry);
  } while (FindNextFileW(find.Get(), &entry));
  if (GetLastError() == ERROR_NO_MORE_FILES) return Q_OK;
  return LastErrorOr();
}

// The source tree's entries in the walk's order, up to and including the first that fails (the
// walk over the source alone: nothing is created). 0, or the failure of listing the source itself.
uint32_t ListCopyTree(const wchar_t* source, const wchar_t* destination, std::vector<CopyItem>* items) {
  struct Frame {
    size_t item;  // SIZE_MAX for the root
    std::wstring fromLong, toLong, fromPlain, toPlain;
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
  };
  Frame root;
  root.item = SIZE_MAX;
  root.fromPlain = NormaliseFolder(source);
  root.toPlain = NormaliseFolder(destination);
  if (!LongForm(root.fromPlain, &root.fromLong) || !LongForm(root.toPlain, &root.toLong)) return LastErrorOr();
  if (root.fromLong.back() != L'\\') root.fromLong += L'\\';
  if (root.toLong.back() != L'\\') root.toLong += L'\\';
  QRETURN_IF(ListByPath(root.fromLong, &root.entries));
  std::vector<Frame> stack;
  stack.push_back(std::move(root));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const WIN32_FIND_DATAW& entry = top.entries[top.next++];
    CopyItem item;
    item.parent = top.item;
    item.attributes = entry.dwFileAttributes;
    item.size = ((uint64_t)entry.nFileSizeHigh << 32) | entry.nFileSizeLow;
    item.folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.fromLong = top.fromLong + entry.cFileName;
    item.toLong = top.toLong + entry.cFileName;
    item.fromPlain = top.fromPlain + entry.cFileName;
    item.toPlain = top.toPlain + entry.cFileName;
    if (item.fromLong.size() >= kLongPathLimit || item.toLong.size() >= kLongPathLimit)
      item.before = ERROR_FILENAME_EXCED_RANGE;
    else if (item.folder && stack.size() > kMaxTreeDepth)
      item.before = ERROR_FILENAME_EXCED_RANGE;
    if (item.before != Q_OK || !item.folder) {
      const bool failed = item.before != Q_OK;
      items->push_back(std::move(item));
      if (failed) return Q_OK;
      continue;
    }
    item.fromLong += L'\\';
    item.toLong += L'\\';
    item.fromPlain += L'\\';
    item.toPlain += L'\\';
    Frame child;
    child.item = items->size();
    child.fromLong = item.fromLong;
    child.toLong = item.toLong;
    child.fromPlain = item.fromPlain;
    child.toPlain = item.toPlain;
    item.listing = ListByPath(child.fromLong, &child.entries);
    const bool failed = item.listing != Q_OK;
    items->push_back(std::move(item));
    if (failed) return Q_OK;
    stack.push_back(std::move(child));  // top is not used after this
  }
  return Q_OK;
}

// Creates a folder item's folder, whole whatever its name holds; one that exists already is used.
// *created says whether this call made it.
uint32_t CreateCopyFolder(const CopyItem& item, bool* created) {
  *created = CreateDirectoryW(item.toLong.c_str(), nullptr) != FALSE;
  if (!*created && GetLastError() != ERROR_ALREADY_EXISTS) return LastErrorOr();
  return Q_OK;
}

TreeWalkHook g_treeCopyHook = nullptr;

uint32_t CopyFileItem(const CopyItem& item, const TreeCopyOptions& options, bool newFolder) {
  if (g_treeCopyHook) g_treeCopyHook(item.fromLong.c_str());
  // The listing has just given the source's attributes.
  return CopyKnownSource(CallablePath(item.fromPlain, item.fromLong), item.attributes,
                         CallablePath(item.toPlain, item.toLong), 0, options.sources, newFolder);
}

// The items one after the other, stopping at the first that fails.
uint32_t CopyItemsInOrder(const std::vector<CopyItem>& items, const TreeCopyOptions& options) {
  std::vector<char> created(items.size(), 0);
  for (size_t i = 0; i < items.size(); ++i) {
    const CopyItem& item = items[i];
    QRETURN_IF(item.before);
    const bool newFolder = item.parent == SIZE_MAX ? options.newDestination : created[item.parent] != 0;
    if (!item.folder) {
      QRETURN_IF(CopyFileItem(item, options, newFolder));
      continue;
    }
    bool made = false;
    QRETURN_IF(CreateCopyFolder(item, &made));
    created[i] = made ? 1 : 0;
    QRETURN_IF(item.listing);
  }
  return Q_OK;
}

// The file items below stop, shared by the copying threads: each takes the next item in order
// and none takes one past the first failure found so far.
struct ParallelCopy {
  const std::vector<CopyItem>* items = nullptr;
  const TreeCopyOptions* options = nullptr;
  size_t stop = 0;
  bool redirectionOff = false;
  volatile LONG next = -1;
  volatile LONG firstFailure = LONG_MAX;
  std::vector<uint32_t> results;

  void Fail(LONG index) {
    for (;;) {
      const LONG seen = firstFailure;
      if (seen <= index || InterlockedCompareExchange(&firstFailure, index, seen) == seen) return;
    }
  }
  void Run() {
    for (;;) {
      const LONG index = InterlockedIncrement(&next);
      if ((size_t)index >= stop || index > firstFailure) return;
      const CopyItem& item = (*items)[(size_t)index];
      if (item.folder) continue;
      uint32_t status;
      try {
        status = CopyFileItem(item, *options, true);
      } catch (const std::bad_alloc&) {
        status = Q_E_NOMEM;
      }
      results[(size_t)index] = status;
      if (status != Q_OK) Fail(index);
    }
  }
  static DWORD WINAPI Worker(void* self) {
    ParallelCopy* copy = static_cast<ParallelCopy*>(self);
    CThreadFsRedirectionOff redirection(copy->redirectionOff);
    copy->Run();
    return 0;
  }
};

// The folders first, in order, up to the first that fails; then the files before that one on
// several threads. The result is the first failure in the items' order. false in *done when the
// files cannot all go to new folders (a folder existed already): the caller copies in order then.
uint32_t CopyItemsInParallel(const std::vector<CopyItem>& items, const TreeCopyOptions& options, bool* done) {
  *done = false;
  size_t stop = items.size();
  uint32_t stopStatus = Q_OK;
  std::vector<size_t> made;
  for (size_t i = 0; i < items.size() && stop == items.size(); ++i) {
    const CopyItem& item = items[i];
    if (item.before != Q_OK) {
      stop = i;
      stopStatus = item.before;
      break;
    }
    if (!item.folder) continue;
    bool created = false;
    const uint32_t status = CreateCopyFolder(item, &created);
    if (status != Q_OK) {
      stop = i;
      stopStatus = status;
      break;
    }
    if (!created) {
      // Nothing was copied yet: the folders made so far are made again (as existing ones) in order.
      return Q_OK;
    }
    if (item.listing != Q_OK) {
      stop = i;
      stopStatus = item.listing;
    }
  }
  *done = true;

  ParallelCopy copy;
  copy.items = &items;
  copy.options = &options;
  copy.stop = stop;
  copy.redirectionOff = IsFsRedirectionOff();
  copy.results.assign(stop, Q_OK);
  std::vector<CHandle> threads;
  threads.reserve(kTreeCopyThreads - 1);
  for (size_t n = 1; n < kTreeCopyThreads; ++n) {
    HANDLE thread = CreateThread(nullptr, 256 * 1024, &ParallelCopy::Worker, &copy, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) break;  // fewer threads do the same work
    threads.emplace_back(thread);
  }
  copy.Run();  // this thread has the redirection as it should be already
  for (const CHandle& thread : threads) WaitForSingleObject(thread.Get(), INFINITE);
  if (copy.firstFailure != LONG_MAX) return copy.results[(size_t)copy.firstFailure];
  return stopStatus;
}

uint32_t CopyTreeWalk(const wchar_t* source, const wchar_t* destination, const TreeCopyOptions& options) {
  std::vector<CopyItem> items;
  QRETURN_IF(ListCopyTree(source, destination, &items));
  if (options.newDestination) {
    size_t files = 0;
    uint64_t bytes = 0;
    for (const CopyItem& item : items) {
      if (item.folder) continue;
      ++files;
      bytes += item.size;
    }
    if (files >= kTreeCopyThreadFiles && bytes / files <= kTreeCopySmallAverage) {
      bool done = false;
      const uint32_t status = CopyItemsInParallel(items, options, &done);
      if (done) return status;
    }
  }
  return CopyItemsInOrder(items, options);
}

}  // namespace

uint32_t FormatRegistrationCommand(const wchar_t* path, int target64, int unregister, int wow64,
                                   const wchar_t* windowsFolder, wchar_t (&command)[kRegistrationCommandLength]) {
  command[0] = 0;
  if (!path || !path[0] || !windowsFolder || !windowsFolder[0]) return Q_E_INVALIDARG;
  bool fits;
  if (CompareNoCaseW(PathExtension(path), L".exe") == 0) {
    // The program registers itself.
    fits = BoundedFormatW(command, kRegistrationCommandLength, L"\"%ls\" %ls", path,
                          unregister ? L"/unregserver" : L"/regserver");
  } else {
    const wchar_t* tool = (wow64 && !target64) ? L"\\SysWow64\\regsvr32.exe" : L"\\System32\\regsvr32.exe";
    // The tool's path is quoted so that a Windows folder with blanks cannot name another program.
    fits = BoundedFormatW(command, kRegistrationCommandLength, L"\"%ls%ls\"%ls /s \"%ls\"", windowsFolder, tool,
                          unregister ? L" /u " : L"", path);
  }
  // A cut command would register another file (or none): it is not run.
  if (!fits) {
    command[0] = 0;
    return Q_E_SMALLBUF;
  }
  return Q_OK;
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
  if (size == 0) return LastErrorOr();
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
  if (!block) return Q_E_NOMEM;
  if (!api.getInfo(path, 0, size, block.get())) return LastErrorOr();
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
    return LastErrorOr(Q_E_MALFORMED);
  }

  wchar_t key[256];
  (void)BoundedFormatW(key, 256, L"\\StringFileInfo\\%04x%04x\\FileVersion", (unsigned)language, (unsigned)codePage);
  void* value = nullptr;
  UINT valueLength = 0;
  SetLastError(0);
  if (!api.query(block.get(), key, &value, &valueLength) || !value || valueLength == 0)
    return LastErrorOr(Q_E_MALFORMED);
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

uint32_t CreateDirectoryTree(const wchar_t* path, TreePath kind) {
  if (!path || wcslen(path) < 4) return Q_E_INVALIDARG;
  // A folder that would not fit the program's path buffers is refused before anything is made.
  if (wcslen(path) >= Q_PATH) return Q_E_SMALLBUF;
  try {
    std::wstring folder(path);
    const bool file = kind == TreePath::kFile || (kind == TreePath::kGuess && folder.find(L'.') != std::wstring::npos);
    if (file) {
      // The path names a file: its folder part is created (with no "\" at all the whole text stays).
      const size_t slash = folder.rfind(L'\\');
      if (slash != std::wstring::npos) folder.resize(slash + 1);
    }
    std::wstring full;
    if (!LongForm(WithoutClosingSlash(folder), &full)) return LastErrorOr();

    // The components after the root ("\\?\C:\" or "\\?\UNC\server\share\") may be made.
    size_t start = 4;
    if (full.compare(0, 8, L"\\\\?\\UNC\\") == 0) {
      start = full.find(L'\\', 8);                                          // after the server
      if (start != std::wstring::npos) start = full.find(L'\\', start + 1);  // after the share
      if (start == std::wstring::npos) return ERROR_PATH_NOT_FOUND;        // a share is not made here
    } else if (full.size() >= 7 && full[5] == L':' && full[6] == L'\\') {
      start = 6;
    }
    // The folder itself first: mostly its parent exists and one call makes it or finds it there.
    // Only when a parent is missing are the components above tried, from the right, up to the
    // first one that exists; the missing ones below it are then made from the left. A component
    // exists when its creation says so or when it has attributes (a file in its place included:
    // the next component's creation then fails); a missing parent means it does not.
    // The creation's last error is kept for the caller's LastErrorOr.
    auto exists = [](const std::wstring& prefix, DWORD error) {
      if (error == ERROR_ALREADY_EXISTS) return true;
      const bool found = error != ERROR_PATH_NOT_FOUND && GetFileAttributesW(prefix.c_str()) != INVALID_FILE_ATTRIBUTES;
      SetLastError(error);
      return found;
    };
    size_t made = full.size();  // the prefix that exists once the walk up ends
    for (;;) {
      const std::wstring prefix = full.substr(0, made);
      if (CreateDirectoryW(prefix.c_str(), nullptr)) break;
      const DWORD error = GetLastError();
      if (exists(prefix, error)) break;
      const size_t slash = made > 0 ? full.rfind(L'\\', made - 1) : std::wstring::npos;
      if (error != ERROR_PATH_NOT_FOUND || slash == std::wstring::npos || slash <= start)
        return LastErrorOr();
      made = slash;
    }
    while (made < full.size()) {
      const size_t slash = full.find(L'\\', made + 1);
      made = slash == std::wstring::npos ? full.size() : slash;
      const std::wstring prefix = full.substr(0, made);
      if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
      const DWORD error = GetLastError();
      if (!exists(prefix, error)) return LastErrorOr();
    }
    return Q_OK;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

uint32_t CopyFileOver(const wchar_t* source, const wchar_t* destination, int versionTest) {
  return CopyFileOver(source, destination, versionTest, nullptr);
}

uint32_t CopyFileOver(const wchar_t* source, const wchar_t* destination, int versionTest, const CCopySource* sources) {
  if (!source || !source[0] || !destination || !destination[0]) return Q_E_INVALIDARG;
  const DWORD sourceAttributes = GetFileAttributesW(source);
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  return CopyKnownSource(source, sourceAttributes, destination, versionTest, sources);
}

uint32_t CreateTreeCopyDestination(const wchar_t* path, bool* created) {
  *created = false;
  if (!path) return Q_E_INVALIDARG;
  const size_t length = wcslen(path);
  if (length >= 4 && length < Q_PATH) {
    try {
      std::wstring full;
      if (LongForm(WithoutClosingSlash(path), &full)) {
        if (CreateDirectoryW(full.c_str(), nullptr)) {
          *created = true;
          return Q_OK;
        }
        DWORD error = GetLastError();
        if (error == ERROR_PATH_NOT_FOUND) {
          // The folders above it first, then the folder itself, so that this call knows it made it.
          std::wstring parent = WithoutClosingSlash(path);
          const size_t slash = parent.rfind(L'\\');
          if (slash != std::wstring::npos && slash >= 3) {
            parent.resize(slash);
            QRETURN_IF(CreateDirectoryTree(parent.c_str(), TreePath::kFolder));
            if (CreateDirectoryW(full.c_str(), nullptr)) {
              *created = true;
              return Q_OK;
            }
            error = GetLastError();
          }
        }
        if (error == ERROR_ALREADY_EXISTS) return Q_OK;
      }
    } catch (const std::bad_alloc&) {
      return Q_E_NOMEM;
    }
  }
  if (Exists(path)) return Q_OK;
  return CreateDirectoryTree(path, TreePath::kFolder);
}

uint32_t CopyDirectoryTree(const wchar_t* source, const wchar_t* destination) {
  return CopyDirectoryTree(source, destination, TreeCopyOptions());
}

uint32_t CopyDirectoryTree(const wchar_t* source, const wchar_t* destination, const TreeCopyOptions& options) {
  if (!source || !source[0] || !destination || !destination[0]) return Q_E_INVALIDARG;
  try {
    std::wstring longSource;
    if (!LongForm(source, &longSource)) return LastErrorOr();
    const DWORD sourceAttributes = GetFileAttributesW(longSource.c_str());
    if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    if (!(sourceAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Q_E_INVALIDARG;
    return CopyTreeWalk(source, destination, options);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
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
  if (!path || !path[0]) return Q_OK;
  try {
    const std::wstring plain = WithoutClosingSlash(path);
    std::wstring full;
    if (!LongForm(plain, &full)) return LastErrorOr();
    const DWORD attributes = GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Q_OK;
    // A file given here is not deleted at once but left to the next restart.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return RemoveFolderByPath(CallablePath(plain, full), attributes);
    int restart = 0;
    const uint32_t status = RemoveTreeWalk(plain, full, attributes, &restart);
    if (restartFlag) *restartFlag = restart;
    return status;
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

void SetTreeWalkHook(TreeWalkHook hook) { g_treeWalkHook = hook; }

void SetTreeCopyHook(TreeWalkHook hook) { g_treeCopyHook = hook; }

TreeEntryStep DecideTreeEntry(uint32_t listedAttributes, uint64_t listedId, uint32_t openedAttributes,
                              uint64_t openedId) {
  // Opened as a link: the link itself is what the handle holds.
  if (IsLink(openedAttributes)) return TreeEntryStep::kDelete;
  // Listed as a link but opened as a plain entry: the opening followed it (as Wine does with a
  // unix symbolic link), or the link was swapped back for a folder since the listing.
  if (IsLink(listedAttributes)) return TreeEntryStep::kLeaveToRestart;
  if ((listedAttributes & FILE_ATTRIBUTE_DIRECTORY) != (openedAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return TreeEntryStep::kLeaveToRestart;
  // Another entry than the one listed: swapped in between (a link followed on opening shows up here).
  if (listedId != 0 && openedId != 0 && listedId != openedId) return TreeEntryStep::kLeaveToRestart;
  return (openedAttributes & FILE_ATTRIBUTE_DIRECTORY) ? TreeEntryStep::kWalk : TreeEntryStep::kDelete;
}

uint32_t RegisterServer(const wchar_t* path, int target64) { return RunRegistration(path, target64, false); }

uint32_t UnregisterServer(const wchar_t* path, int target64) { return RunRegistration(path, target64, true); }
