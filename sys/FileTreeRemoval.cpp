// Deleting files and folder trees: a tree walk that decides on held handles, never following a
// link, and files in use left to the next restart (sys/FileOps.h, sys/RestartQueue.h).
#include "sys/FileOps.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "sys/FileIdentity.h"
#include "sys/Handles.h"
#include "sys/LongPath.h"
#include "sys/ProtectedFolderList.h"
#include "sys/RestartQueue.h"
#include "sys/SystemDll.h"
#include "text/Result.h"
#include "text/TextUtil.h"

namespace {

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

// Keeps the first failure.
void KeepFirst(uint32_t* status, uint32_t result) {
  if (*status == Q_OK) *status = result;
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
  std::wstring heldName;  // the folder's name on its volume (sys/FileIdentity.h)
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
// the entry is opened relative to its held folder with delete access, never as a folder, checked
// to be the entry its name names (not what a link at that name leads to), and marked for
// deletion. Four requests, where the checked form below also queries the entry's attributes and
// identifier. Only for an entry the listing showed as a plain file; false when the system refused
// that open (a read-only file, a file in use or running, a folder now), so that the checked form
// decides; true with *status set otherwise.
bool DeleteListedFile(HANDLE parent, const std::wstring& parentName, const TreeEntry& entry, uint32_t* status) {
  if (!g_posixDeleteUnknown || (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                                    FILE_ATTRIBUTE_READONLY)))
    return false;
  CHandle file;
  if (OpenChild(parent, entry.name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                FILE_NON_DIRECTORY_FILE, &file) != Q_OK)
    return false;
  *status = CheckHeldEntry(file.Get(), parentName, entry.name);
  if (*status != Q_OK) return true;  // a link followed: neither deleted through nor left to the restart
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition)) return false;
  return true;
}

// Removes one non-folder entry of the held folder parent.
uint32_t RemoveTreeFile(HANDLE parent, const std::wstring& parentName, const TreeEntry& entry,
                        const std::wstring& longPath, const std::wstring& plainPath, int* restart) {
  uint32_t quick = Q_OK;
  if (DeleteListedFile(parent, parentName, entry, &quick)) return quick;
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
    // Opened through a link at that name (Wine lists and opens a unix link as its target): neither
    // deleted through nor left to the restart, which would delete the target by the same name.
    QRETURN_IF(CheckHeldEntry(file.Get(), parentName, entry.name));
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
      QRETURN_IF(HeldName(frame->folder.Get(), &frame->heldName));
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
    QRETURN_IF(HeldName(root.folder.Get(), &root.heldName));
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
      KeepFirst(&status, RemoveTreeFile(top.folder.Get(), top.heldName, entry, child.longPath, child.plainPath, restart));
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

}  // namespace

uint32_t RemoveFile(const wchar_t* path, int* restartFlag) {
  if (restartFlag) *restartFlag = 0;
  if (!path || wcslen(path) < 4) return Q_E_INVALIDARG;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Q_OK;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Q_E_INVALIDARG;
  // A link at the path is deleted itself (Windows) or not at all: where the system opens what it
  // points to (Wine), deleting or leaving to the restart by this name would delete that file.
  bool link = false;
  const uint32_t named = CheckNamedEntry(path, &link);
  if (named == kErrorStoppedOnLink) return named;
  return RemoveKnownFile(path, attributes, restartFlag);
}

uint32_t RemoveDirectoryTree(const wchar_t* path, int* restartFlag) {
  if (restartFlag) *restartFlag = 0;
  if (!path || !path[0]) return Q_OK;
  // Decided before anything is opened or deleted.
  QRETURN_IF(CheckDeletableFolder(path));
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

TreeWalkHook SetTreeWalkHook(TreeWalkHook hook) {
  const TreeWalkHook previous = g_treeWalkHook;
  g_treeWalkHook = hook;
  return previous;
}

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

