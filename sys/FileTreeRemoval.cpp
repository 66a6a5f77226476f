// Deleting files and folder trees: a tree walk that decides on held handles, never following a
// link, and files in use left to the next restart (sys/FileOps.h, sys/RestartQueue.h).
#include "sys/FileOps.h"
#include "sys/FileTreeRemoval.h"

#include <windows.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "sys/FileIdentity.h"
#include "sys/Handles.h"
#include "sys/LongPath.h"
#include "sys/OrderedWork.h"
#include "sys/ProtectedFolderList.h"
#include "sys/RestartQueue.h"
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

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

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
  std::wstring heldName;   // the folder's name on its volume (sys/FileIdentity.h)
  bool canDelete = false;  // held with delete access
  bool kept = false;       // something in it stays (a walk through handles only keeps the folder then)
  DWORD attributes = 0;
  std::wstring longPath, plainPath;
  std::vector<TreeEntry> entries;
  size_t next = 0;
  bool aheadTried = false;      // DeleteListedFilesAhead was considered for its files
  std::vector<char> doneAhead;  // per entry: deleted (or decided) ahead; empty when none was
  std::vector<uint32_t> aheadResults;
};

// One removal walk: its rules and what it reuses from entry to entry.
struct RemovalWalk {
  // Null: RemoveDirectoryTree, which deletes by path or leaves to the next restart what it cannot
  // delete through a handle. Set: RemoveHeldTree, through handles only and only what the user may
  // delete.
  const CUserAccess* user = nullptr;
  CEntryIdentity identity;  // the entry opened last
  int restart = 0;          // a file was left to the next restart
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

uint32_t OpenChild(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG options,
                   CHandle* out) {
  return OpenRelativeEntry(parent, name, access, share, FILE_OPEN, options | FILE_OPEN_FOR_BACKUP_INTENT, out);
}

// The short form of a file's removal, where the system gives only the classic deletion anyway:
// the entry is opened relative to its held folder with delete access, never as a folder, checked
// to be the entry its name names (not what a link at that name leads to) with a query of its name
// alone, and marked for deletion: four requests, where the checked form below also compares the
// entry's attributes and identifier with the listing. Only for an entry the listing showed as a
// plain file; false when the system refused that open (a read-only file, a file in use or
// running, a folder now), so that the checked form decides; true with *status set otherwise.
bool DeleteListedFile(CEntryIdentity* identity, HANDLE parent, const std::wstring& parentName, const TreeEntry& entry,
                      uint32_t* status) {
  if (!g_posixDeleteUnknown ||
      (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)))
    return false;
  CHandle file;
  if (OpenChild(parent, entry.name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                FILE_NON_DIRECTORY_FILE, &file) != Q_OK)
    return false;
  *status = identity->QueryName(file.Get());
  if (*status != Q_OK) return true;
  // A link followed: neither deleted through nor left to the restart.
  if (!identity->IsEntryOf(parentName, entry.name)) {
    *status = kErrorStoppedOnLink;
    return true;
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  if (!SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition)) return false;
  return true;
}

// The plain files of a folder, from its entry first on, go in the short form on a few threads
// before the walk reaches them, when there are at least kTreeRemovalThreadFiles of them and the
// short form applies. Why: under Wine each of its four requests waits for the one wineserver, and
// the name query's conversion runs in the caller, so threads overlap them (TreeDeleteBench under
// Wine: 3,000 files in 20 folders, about 580 ms on one thread, 330 ms on four). The walk then
// takes each one's result in list order, as if it had deleted them itself; a file the short form
// leaves (read-only, in use) is the walk's, as any other. Not with a tree walk hook: a test's
// changes stay in the walk's order.
constexpr size_t kTreeRemovalThreadFiles = 64;
constexpr size_t kTreeRemovalThreads = 4;

void DeleteListedFilesAhead(RemovalFrame* frame, size_t first) {
  frame->aheadTried = true;
  if (!g_posixDeleteUnknown || g_treeWalkHook) return;
  std::vector<size_t> files;
  for (size_t i = first; i < frame->entries.size(); ++i) {
    const TreeEntry& entry = frame->entries[i];
    const bool plain =
        !(entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY));
    if (plain && frame->longPath.size() + 1 + entry.name.size() < kLongPathLimit) files.push_back(i);
  }
  if (files.size() < kTreeRemovalThreadFiles) return;
  frame->doneAhead.assign(frame->entries.size(), 0);
  frame->aheadResults.assign(frame->entries.size(), Q_OK);
  auto deleteFile = [&](size_t k) -> uint32_t {
    const size_t i = files[k];
    CEntryIdentity identity;
    uint32_t status = Q_OK;
    if (DeleteListedFile(&identity, frame->folder.Get(), frame->heldName, frame->entries[i], &status)) {
      frame->aheadResults[i] = status;
      frame->doneAhead[i] = 1;
    }
    return Q_OK;  // the walk takes each file's result in its order
  };
  OrderedWorkResult run;
  (void)RunOrderedWork(files.size(), kTreeRemovalThreads, deleteFile, &run);
}

// Removes one non-folder entry of the held folder parent.
uint32_t RemoveTreeFile(RemovalWalk* walk, HANDLE parent, const std::wstring& parentName, const TreeEntry& entry,
                        const std::wstring& longPath, const std::wstring& plainPath) {
  uint32_t quick = Q_OK;
  if (DeleteListedFile(&walk->identity, parent, parentName, entry, &quick)) return quick;
  CHandle file;
  uint32_t status = OpenChild(parent, entry.name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_NON_DIRECTORY_FILE, &file);
  if (IsGone(status)) return Q_OK;
  if (status == Q_OK) {
    const CEntryIdentity& held = walk->identity;
    QRETURN_IF(walk->identity.Query(file.Get()));
    if (DecideTreeEntry(entry.attributes, entry.id, held.Attributes(), held.Id()) != TreeEntryStep::kDelete)
      return LeaveToRestart(CallablePath(plainPath, longPath), &walk->restart, true);
    // Opened through a link at that name (Wine lists and opens a unix link as its target): neither
    // deleted through nor left to the restart, which would delete the target by the same name.
    if (!held.IsEntryOf(parentName, entry.name)) return kErrorStoppedOnLink;
    const DWORD attributes = held.Attributes();
    const uint32_t deleted = DeleteHeld(file.Get(), attributes);
    if (deleted == Q_OK || IsLink(attributes)) return deleted;
  }
  file.Reset();
  // A file that became a folder since the listing is not this walk's to delete now.
  const DWORD now = GetFileAttributesW(longPath.c_str());
  if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
    return LeaveToRestart(CallablePath(plainPath, longPath), &walk->restart, false);
  // In use (held without delete sharing, a running program, a loaded library): moved aside by its
  // name and deleted at the next restart. The folders above it are held and cannot be swapped.
  return RemoveKnownFile(CallablePath(plainPath, longPath), entry.attributes, &walk->restart);
}

// What OpenTreeFolder decided about a listed folder.
enum class FolderStep { kDone, kWalk };

// A folder opened as the entry of parentName it was listed as is walked with that name; one the
// opening reached through a link at that name is not (neither walked nor deleted).
uint32_t TakeFolderToWalk(const CEntryIdentity& held, const std::wstring& parentName, const TreeEntry& entry,
                          RemovalFrame* frame, FolderStep* step) {
  if (!held.IsEntryOf(parentName, entry.name)) return kErrorStoppedOnLink;
  frame->heldName = held.Name();
  *step = FolderStep::kWalk;
  return Q_OK;
}

// Opens a listed folder of the held folder parent and decides on the opened entry: a link is
// deleted itself, an entry that changed since the listing is left to the restart, a folder is to
// be walked (frame holds it).
uint32_t OpenTreeFolder(RemovalWalk* walk, HANDLE parent, const std::wstring& parentName, const TreeEntry& entry,
                        RemovalFrame* frame, FolderStep* step) {
  *step = FolderStep::kDone;
  const uint32_t opened = OpenForWalk(
      [&](DWORD access, DWORD share, CHandle* out) { return OpenChild(parent, entry.name, access, share, 0, out); },
      frame);
  if (IsGone(opened)) return Q_OK;
  if (opened != Q_OK) return opened;
  const CEntryIdentity& held = walk->identity;
  QRETURN_IF(walk->identity.Query(frame->folder.Get()));
  frame->attributes = held.Attributes();
  const wchar_t* path = CallablePath(frame->plainPath, frame->longPath);
  switch (DecideTreeEntry(entry.attributes, entry.id, held.Attributes(), held.Id())) {
    case TreeEntryStep::kWalk: {
      const uint32_t taken = TakeFolderToWalk(held, parentName, entry, frame, step);
      if (taken != Q_OK) frame->folder.Reset();
      return taken;
    }
    case TreeEntryStep::kDelete:
      // The handle is the link itself: deleting through it removes the link, never its target.
      if (frame->canDelete && DeleteHeld(frame->folder.Get(), held.Attributes()) == Q_OK) return Q_OK;
      frame->folder.Reset();
      return RemoveFolderByPath(path, frame->attributes);
    case TreeEntryStep::kLeaveToRestart: break;
  }
  frame->folder.Reset();
  return LeaveToRestart(path, &walk->restart, false);
}

// Whether the user may delete the held entry of the held folder parent: delete access on the
// entry, or the right to delete the folder's children.
uint32_t MayDelete(const CUserAccess& access, HANDLE parent, HANDLE entry, bool* granted) {
  QRETURN_IF(access.Check(entry, DELETE, granted));
  if (*granted) return Q_OK;
  return access.Check(parent, FILE_DELETE_CHILD, granted);
}

// An entry of a walk through handles only (RemoveHeldTree): opened without delete sharing (nobody
// renames or replaces it meanwhile), decided on, checked against what the user may delete; a file
// or link is deleted through its handle, a folder is to be walked (frame holds it).
uint32_t OpenHeldEntry(RemovalWalk* walk, HANDLE parent, const std::wstring& parentName, const TreeEntry& entry,
                       RemovalFrame* frame, FolderStep* step) {
  *step = FolderStep::kDone;
  const ACCESS_MASK rights = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL |
                             ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? FILE_LIST_DIRECTORY : 0);
  CHandle opened;
  const uint32_t status = OpenChild(parent, entry.name, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, &opened);
  if (IsGone(status)) return Q_OK;
  QRETURN_IF(status);
  const CEntryIdentity& held = walk->identity;
  QRETURN_IF(walk->identity.Query(opened.Get()));
  const TreeEntryStep decided = DecideTreeEntry(entry.attributes, entry.id, held.Attributes(), held.Id());
  if (decided == TreeEntryStep::kLeaveToRestart) return ERROR_CANT_ACCESS_FILE;
  // A link followed on opening (Wine) is another entry than the one listed.
  if (!held.IsEntryOf(parentName, entry.name)) return ERROR_CANT_ACCESS_FILE;
  const DWORD attributes = held.Attributes();
  std::wstring name = decided == TreeEntryStep::kWalk ? held.Name() : std::wstring();
  bool granted = false;
  QRETURN_IF(MayDelete(*walk->user, parent, opened.Get(), &granted));
  if (!granted) return ERROR_ACCESS_DENIED;
  if (decided == TreeEntryStep::kDelete) return DeleteHeld(opened.Get(), attributes);
  frame->folder = std::move(opened);
  frame->canDelete = true;
  frame->attributes = attributes;
  frame->heldName = std::move(name);
  *step = FolderStep::kWalk;
  return Q_OK;
}

// Removes the folder of a finished frame: through its handle when held with delete access, else
// (or when that fails: entries left to the restart, a folder in use) by its path. A walk through
// handles only removes it only through its handle, and only when nothing in it stayed.
uint32_t RemoveFrameFolder(const RemovalWalk& walk, RemovalFrame* frame) {
  if (walk.user) {
    const uint32_t removed = frame->kept ? Q_OK : DeleteHeld(frame->folder.Get(), frame->attributes);
    frame->folder.Reset();
    return removed;
  }
  if (frame->canDelete && DeleteHeld(frame->folder.Get(), frame->attributes) == Q_OK) {
    frame->folder.Reset();
    return Q_OK;
  }
  frame->folder.Reset();
  // A folder held with delete access had its read-only attribute reset through the handle.
  return RemoveFolderByPath(CallablePath(frame->plainPath, frame->longPath), frame->attributes, !frame->canDelete);
}

// Lists the folder a frame holds; a folder that cannot be listed is removed without its entries
// (RemoveDirectoryTree) or kept (RemoveHeldTree).
void ListFrame(RemovalFrame* frame, uint32_t* status) {
  const uint32_t listed = ListHeldFolder(frame->folder.Get(), &frame->entries);
  if (listed == Q_OK) return;
  KeepFirst(status, listed);
  frame->entries.clear();
  frame->kept = true;
}

// The walk from the frames on the stack (the folder given, listed) until everything is done.
uint32_t RunRemovalWalk(RemovalWalk* walk, std::vector<RemovalFrame>* stack, uint32_t status) {
  while (!stack->empty()) {
    RemovalFrame& top = stack->back();
    if (top.next == top.entries.size()) {
      const uint32_t removed = RemoveFrameFolder(*walk, &top);
      KeepFirst(&status, removed);
      const bool kept = top.kept || removed != Q_OK;
      stack->pop_back();
      if (kept && !stack->empty()) stack->back().kept = true;
      continue;
    }
    const TreeEntry& entry = top.entries[top.next++];
    RemovalFrame child;
    child.longPath = top.longPath + L"\\" + entry.name;
    child.plainPath = top.plainPath + L"\\" + entry.name;
    uint32_t result = Q_OK;
    FolderStep step = FolderStep::kDone;
    if (walk->user) {
      if (g_treeWalkHook) g_treeWalkHook(child.longPath.c_str());
      result = stack->size() > kMaxTreeDepth
                   ? (uint32_t)ERROR_FILENAME_EXCED_RANGE
                   : OpenHeldEntry(walk, top.folder.Get(), top.heldName, entry, &child, &step);
    } else if (child.longPath.size() >= kLongPathLimit) {
      result = ERROR_FILENAME_EXCED_RANGE;
    } else {
      if (g_treeWalkHook) g_treeWalkHook(child.longPath.c_str());
      const size_t index = top.next - 1;
      if (!top.aheadTried && g_posixDeleteUnknown) DeleteListedFilesAhead(&top, index);
      if (!top.doneAhead.empty() && top.doneAhead[index])
        result = top.aheadResults[index];
      else if (!(entry.attributes & FILE_ATTRIBUTE_DIRECTORY))
        result = RemoveTreeFile(walk, top.folder.Get(), top.heldName, entry, child.longPath, child.plainPath);
      else if (stack->size() > kMaxTreeDepth)
        result = ERROR_FILENAME_EXCED_RANGE;
      else
        result = OpenTreeFolder(walk, top.folder.Get(), top.heldName, entry, &child, &step);
    }
    KeepFirst(&status, result);
    if (result != Q_OK) top.kept = true;
    if (step != FolderStep::kWalk) continue;
    ListFrame(&child, &status);
    stack->push_back(std::move(child));  // top is not used after this
  }
  return status;
}

// RemoveDirectoryTree after the path was found to be a folder, with its "\\?\" form.
uint32_t RemoveTreeWalk(const std::wstring& plainRoot, const std::wstring& longRoot, DWORD attributes, int* restart) {
  uint32_t status = Q_OK;
  RemovalWalk walk;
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
    const CEntryIdentity& held = walk.identity;
    QRETURN_IF(walk.identity.Query(root.folder.Get()));
    root.attributes = held.Attributes();
    const TreeEntryStep step = DecideTreeEntry(attributes, 0, held.Attributes(), held.Id());
    if (step != TreeEntryStep::kWalk) {
      // The folder given is itself a link (the link goes, what it points to stays), or it changed
      // since it was looked at.
      if (step == TreeEntryStep::kDelete && root.canDelete && DeleteHeld(root.folder.Get(), held.Attributes()) == Q_OK)
        return Q_OK;
      root.folder.Reset();
      return LeaveToRestart(path, restart, false);
    }
    root.heldName = held.Name();
    ListFrame(&root, &status);
    stack.push_back(std::move(root));
  }
  status = RunRemovalWalk(&walk, &stack, status);
  if (walk.restart) *restart = 1;
  return status;
}

}  // namespace

uint32_t ListHeldFolder(HANDLE folder, std::vector<TreeEntry>* entries) {
  entries->clear();
  try {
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
        if ((size_t)(end - record) < nameOffset || info->FileNameLength > (size_t)(end - record) - nameOffset)
          return Q_E_MALFORMED;
        TreeEntry entry;
        entry.name.assign(info->FileName, info->FileNameLength / sizeof(wchar_t));
        if (entry.name != L"." && entry.name != L"..") {
          const size_t shortLength = info->ShortNameLength / sizeof(wchar_t);
          if (shortLength <= 12) entry.shortName.assign(info->ShortName, shortLength);
          entry.attributes = info->FileAttributes;
          entry.id = (ULONGLONG)info->FileId.QuadPart;
          entries->push_back(std::move(entry));
        }
        if (info->NextEntryOffset == 0) break;
        if (info->NextEntryOffset > (size_t)(end - record)) return Q_E_MALFORMED;
        record += info->NextEntryOffset;
      }
    }
  } catch (const std::bad_alloc&) {
    entries->clear();
    return Q_E_NOMEM;
  }
}

uint32_t RemoveHeldTree(HANDLE parent, const std::wstring& folderPath, const TreeEntry& entry,
                        const CUserAccess& access) {
  try {
    RemovalWalk walk;
    walk.user = &access;
    QRETURN_IF(walk.identity.QueryName(parent));
    const std::wstring parentName = walk.identity.Name();
    RemovalFrame root;
    root.plainPath = root.longPath = folderPath + L"\\" + entry.name;
    FolderStep step = FolderStep::kDone;
    QRETURN_IF(OpenHeldEntry(&walk, parent, parentName, entry, &root, &step));
    if (step != FolderStep::kWalk) return Q_OK;
    uint32_t status = Q_OK;
    ListFrame(&root, &status);
    std::vector<RemovalFrame> stack;
    stack.reserve(16);
    stack.push_back(std::move(root));
    return RunRemovalWalk(&walk, &stack, status);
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
