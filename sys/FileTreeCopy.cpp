// Creating folder trees and copying files and folder trees: the version test, the in-use
// replacement at the next restart, the package's bytes as a source and the threaded tree copy
// (sys/FileOps.h).
#include "sys/FileOps.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "sys/DeleteUnlessKept.h"
#include "sys/FileIdentity.h"
#include "sys/Handles.h"
#include "sys/LongPath.h"
#include "sys/OrderedWork.h"
#include "sys/ProcessOps.h"
#include "sys/RestartQueue.h"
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

// Copies source to a destination that must not exist; a copy that fails part way (a full disk)
// leaves no truncated file. A destination that appeared in the meantime is neither written nor
// deleted (ERROR_FILE_EXISTS).
uint32_t CopyToNewFile(const wchar_t* source, const wchar_t* destination) {
  if (CopyFileW(source, destination, TRUE)) return Q_OK;
  const uint32_t status = LastErrorOr();
  const bool appeared = status == ERROR_FILE_EXISTS || status == ERROR_ALREADY_EXISTS;  // someone else's file
  const CDeleteUnlessKept removal(appeared ? nullptr : destination);
  return status;
}

uint32_t WriteFromSource(const CopySourceData& source, const wchar_t* destination);

// The copy of the source to a destination that does not exist now: from the bytes known for it
// (data), else from the file.
uint32_t CopyToFreeDestination(const wchar_t* source, const wchar_t* destination, const CopySourceData* data) {
  if (data) return WriteFromSource(*data, destination);
  return CopyToNewFile(source, destination);
}

// Replaces a destination that could neither be deleted nor moved aside: the old file goes under a
// free "_Discard_n" name (or the new one waits under it) and the rest happens at restart.
uint32_t ReplaceInUse(const wchar_t* source, const wchar_t* destination, const CopySourceData* data) {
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
    return CopyToFreeDestination(source, destination, data);
  }
  // The new file waits under the discard name; at restart the old one is deleted first, then the
  // new one takes its name.
  QRETURN_IF(CopyToFreeDestination(source, discard, data));
  QRETURN_IF(QueueDeleteAtRestart(destination));
  QRETURN_IF(QueueMoveAtRestart(discard, destination, destination));
  return Q_OK;
}

// How much of a file one write takes from bytes in memory. Measured under Wine for files of 64
// and 128 MB written from a file's mapped bytes (bench/LargeWriteBench.cpp): pieces of 1 MB as
// fast as one write (37.3 against 41.3 ms for 128 MB) with a narrower spread, pieces of 256 KB
// slower, the length set first no faster; every one of them ahead of CopyFileW of the same file
// (52.7 ms).
constexpr uint32_t kWriteFromBytesPiece = 1024 * 1024;

// Writes a destination that does not exist (or was just removed) from bytes known to equal the
// source, as the copy of the file would make it: the source's attributes and last-write time. A
// destination that cannot be written whole is deleted again.
uint32_t WriteFromSource(const CopySourceData& source, const wchar_t* destination) {
  const DWORD kept = source.attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  CDeleteUnlessKept removal;  // runs after the handle below is closed
  CFileHandle file(CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               (kept ? kept : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return LastErrorOr();
  removal.Set(destination);
  uint32_t status = Q_OK;
  for (uint32_t done = 0; done < source.size && status == Q_OK;) {
    const uint32_t piece = source.size - done < kWriteFromBytesPiece ? source.size - done : kWriteFromBytesPiece;
    DWORD written = 0;
    if (!WriteFile(file.Get(), source.data + done, piece, &written, nullptr))
      status = LastErrorOr(ERROR_WRITE_FAULT);
    else if (written != piece)
      status = ERROR_WRITE_FAULT;
    done += piece;
  }
  if (status == Q_OK) {
    if (source.lastWriteTime != 0) {
      FILETIME lastWrite;
      lastWrite.dwLowDateTime = (DWORD)source.lastWriteTime;
      lastWrite.dwHighDateTime = (DWORD)(source.lastWriteTime >> 32);
      SetFileTime(file.Get(), nullptr, nullptr, &lastWrite);  // as the file copy, not part of the result
    }
    removal.Keep();
    return Q_OK;
  }
  SetLastError(status);
  return status;
}

// 0 for a destination that is a plain file of its own name; kErrorStoppedOnLink for a link.
uint32_t CheckDestinationEntry(const wchar_t* destination, DWORD attributes, bool* link) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kErrorStoppedOnLink;
  const uint32_t named = CheckNamedEntry(destination, link);
  if (named == kErrorStoppedOnLink || *link) return kErrorStoppedOnLink;
  return Q_OK;  // one that cannot be opened now is in use: the in-use replacement decides
}

// CopyFileOver after its source was found, with the source's attributes; data: the bytes known to
// be the source's (null copies the file). newFolder: the destination's folder was just created by
// the caller, so the destination cannot exist.
uint32_t CopyKnownSource(const wchar_t* source, DWORD sourceAttributes, const wchar_t* destination, int versionTest,
                         const CopySourceData* data, bool newFolder = false) {
  const DWORD destinationAttributes = newFolder ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(destination);
  if (IsFolderAttributes(sourceAttributes) || IsFolderAttributes(destinationAttributes)) return Q_E_INVALIDARG;
  // What an earlier run left to the restart for this name would delete or replace the file this
  // run writes or keeps there.
  QRETURN_IF(CancelRestartOperationsFor(destination));

  if (destinationAttributes != INVALID_FILE_ATTRIBUTES) {
    // Never written through a link at the destination, nor is the link replaced: a link there
    // (one that opens as itself, or one that leads to another file) fails the copy.
    bool link = false;
    QRETURN_IF(CheckDestinationEntry(destination, destinationAttributes, &link));
    if (versionTest == 1) {
      ProductVersion from, to;
      if (ReadFileVersion(source, &from) == Q_OK && ReadFileVersion(destination, &to) == Q_OK &&
          CompareProductVersion(from, to) < 0)
        return Q_OK;  // the installed file is newer: keep it
    }
    SetFileAttributesW(destination, FILE_ATTRIBUTE_NORMAL);
    if (CompareNoCaseW(PathExtension(destination), L".exe") == 0) (void)KillProcessByName(destination);
    (void)RemoveFile(destination);  // whether the file is gone is checked below
    if (Exists(destination)) return ReplaceInUse(source, destination, data);
  }
  return CopyToFreeDestination(source, destination, data);
}

// Appends "\", collapses doubled backslashes in one pass (a leading "\\" of a network path stays)
// and turns "/" into "\".
std::wstring NormaliseFolder(const wchar_t* path) { return CollapseSeparators(std::wstring(path) + L'\\'); }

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

// A folder's entries from the copy's source when it knows the folder (plainFolder: the path as the
// caller spelled it, with its closing "\"), else from the file system.
uint32_t ListFolder(const std::wstring& plainFolder, const std::wstring& longFolder, const CCopySource* sources,
                    std::vector<WIN32_FIND_DATAW>* entries) {
  std::vector<CopySourceEntry> known;
  if (!sources || !sources->ListFolder(plainFolder.c_str(), &known)) return ListByPath(longFolder, entries);
  entries->clear();
  entries->reserve(known.size());
  for (const CopySourceEntry& entry : known) {
    WIN32_FIND_DATAW data = {};
    if (entry.name.empty() || entry.name.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
    wmemcpy(data.cFileName, entry.name.c_str(), entry.name.size() + 1);
    data.dwFileAttributes = entry.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    data.nFileSizeLow = (DWORD)entry.size;
    data.nFileSizeHigh = (DWORD)(entry.size >> 32);
    entries->push_back(data);
  }
  return Q_OK;
}

// The source tree's entries in the walk's order, up to and including the first that fails (the
// walk over the source alone: nothing is created). 0, or the failure of listing the source itself.
uint32_t ListCopyTree(const wchar_t* source, const wchar_t* destination, const CCopySource* sources,
                      std::vector<CopyItem>* items) {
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
  QRETURN_IF(ListFolder(root.fromPlain, root.fromLong, sources, &root.entries));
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
    item.listing = ListFolder(child.fromPlain, child.fromLong, sources, &child.entries);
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
  if (*created) QRETURN_IF(CancelRestartOperationsFor(CallablePath(item.toPlain, item.toLong)));
  return Q_OK;
}

TreeWalkHook g_treeCopyHook = nullptr;

uint32_t CopyFileItem(const CopyItem& item, const TreeCopyOptions& options, bool newFolder) {
  if (g_treeCopyHook) g_treeCopyHook(item.fromLong.c_str());
  // The listing has just given the source's attributes.
  const wchar_t* from = CallablePath(item.fromPlain, item.fromLong);
  CopySourceData data;
  const bool known = options.sources && options.sources->Find(from, &data);
  return CopyKnownSource(from, item.attributes, CallablePath(item.toPlain, item.toLong), 0, known ? &data : nullptr,
                         newFolder);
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

// The folders first, in order, up to the first that fails; then the files before that one on
// several threads. The result is the first failure in the items' order. false in *done when the
// files cannot all go to new folders (a folder existed already): the caller copies in order then.
uint32_t CopyItemsInParallel(const std::vector<CopyItem>& items, const TreeCopyOptions& options, bool* done) {
  *done = false;
  size_t stop = items.size();
  uint32_t stopStatus = Q_OK;
  bool stopMade = false;  // the folder at stop was made before its listing failed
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
      stopMade = true;
    }
  }
  *done = true;

  // Each thread copies into folders just made, with the calling thread's redirection.
  auto copyFile = [&items, &options](size_t i) -> uint32_t {
    return items[i].folder ? Q_OK : CopyFileItem(items[i], options, true);
  };
  OrderedWorkResult run;
  const uint32_t status = RunOrderedWork(stop, kTreeCopyThreads, copyFile, &run);
  if (status == Q_OK && stopStatus == Q_OK) return Q_OK;
  // A failure leaves what the copy in order leaves: the entries before the failing one. The files
  // after it that other threads copied, and the folders after it made first, are removed again
  // (all of them new in a new destination), the deepest first.
  const size_t failed = status != Q_OK ? run.failed : stop;
  if (stopMade && stop > failed) RemoveDirectoryW(CallablePath(items[stop].toPlain, items[stop].toLong));
  for (size_t i = stop; i-- > failed + 1;) {
    const CopyItem& item = items[i];
    const wchar_t* path = CallablePath(item.toPlain, item.toLong);
    if (!item.folder && run.items[i] == OrderedItemState::kSucceeded) DeleteFileW(path);
    if (item.folder) RemoveDirectoryW(path);
  }
  return status != Q_OK ? status : stopStatus;
}

uint32_t CopyTreeWalk(const wchar_t* source, const wchar_t* destination, const TreeCopyOptions& options) {
  std::vector<CopyItem> items;
  QRETURN_IF(ListCopyTree(source, destination, options.sources, &items));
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

int IsDirectory(const wchar_t* path) {
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

uint32_t CreateDirectoryTree(const wchar_t* path, TreePath kind) {
  if (!path || wcslen(path) < 4) return Q_E_INVALIDARG;
  // A folder that would not fit the program's path buffers is refused before anything is made.
  if (wcslen(path) >= Q_PATH) return ERROR_FILENAME_EXCED_RANGE;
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
      start = full.find(L'\\', 8);                                           // after the server
      if (start != std::wstring::npos) start = full.find(L'\\', start + 1);  // after the share
      if (start == std::wstring::npos) return ERROR_PATH_NOT_FOUND;          // a share is not made here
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
      if (CreateDirectoryW(prefix.c_str(), nullptr)) {
        QRETURN_IF(CancelRestartOperationsFor(prefix.c_str()));  // what was left to the restart for it
        break;
      }
      const DWORD error = GetLastError();
      if (exists(prefix, error)) break;
      const size_t slash = made > 0 ? full.rfind(L'\\', made - 1) : std::wstring::npos;
      if (error != ERROR_PATH_NOT_FOUND || slash == std::wstring::npos || slash <= start) return LastErrorOr();
      made = slash;
    }
    while (made < full.size()) {
      const size_t slash = full.find(L'\\', made + 1);
      made = slash == std::wstring::npos ? full.size() : slash;
      const std::wstring prefix = full.substr(0, made);
      if (CreateDirectoryW(prefix.c_str(), nullptr)) {
        QRETURN_IF(CancelRestartOperationsFor(prefix.c_str()));
        continue;
      }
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
  // A source the package's bytes stand for needs no look at the file (there may be none).
  CopySourceData data;
  if (sources && sources->Find(source, &data))
    return CopyKnownSource(source, data.attributes, destination, versionTest, &data);
  const DWORD sourceAttributes = GetFileAttributesW(source);
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  return CopyKnownSource(source, sourceAttributes, destination, versionTest, nullptr);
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
          return CancelRestartOperationsFor(full.c_str());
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
              return CancelRestartOperationsFor(full.c_str());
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
    // A folder the package's bytes stand for is walked from them (it may not be on disk).
    std::vector<CopySourceEntry> known;
    if (options.sources && options.sources->ListFolder(NormaliseFolder(source).c_str(), &known))
      return CopyTreeWalk(source, destination, options);
    const DWORD sourceAttributes = GetFileAttributesW(longSource.c_str());
    if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    if (!(sourceAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Q_E_INVALIDARG;
    return CopyTreeWalk(source, destination, options);
  } catch (const std::bad_alloc&) {
    return Q_E_NOMEM;
  }
}

TreeWalkHook SetTreeCopyHook(TreeWalkHook hook) {
  const TreeWalkHook previous = g_treeCopyHook;
  g_treeCopyHook = hook;
  return previous;
}
