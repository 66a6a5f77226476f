// The tree removal's walk over held handles, for the code in sys/ that holds the folder a tree is
// to be removed from (sys/HeldPath.h); RemoveDirectoryTree (sys/FileOps.h) is the same walk from a
// path. Internal to sys/.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sys/UserAccess.h"

// One entry of a folder's listing.
struct TreeEntry {
  std::wstring name;
  std::wstring shortName;  // empty when it has none
  DWORD attributes = 0;
  ULONGLONG id = 0;  // the file system's identifier, 0 when it has none
};

// The listing of the folder held by folder (a handle with FILE_LIST_DIRECTORY), without "." and
// "..", read from its start through that handle. 0, Q_E_MALFORMED for records that do not fit
// the bytes the system gave, the system's error otherwise.
[[nodiscard]] uint32_t ListHeldFolder(HANDLE folder, std::vector<TreeEntry>* entries);

// Removes the entry of the held folder parent (as its listing showed it) with everything in it,
// through handles only: each entry is opened relative to its held folder as itself, without delete
// sharing, and deleted through its handle only when it is what its folder listed (DecideTreeEntry,
// and its name: a link followed on opening is not) and the user may delete it (access: delete
// access on the entry or the right to delete its folder's children). Nothing is deleted by a path
// or left to the restart: what is not deleted stays, with the folders above it. folderPath names
// parent for the tree walk hook. 0 (also when the entry is gone); the first failure otherwise:
// ERROR_CANT_ACCESS_FILE for an entry that is not what its folder lists, ERROR_ACCESS_DENIED for
// one the user may not delete, ERROR_FILENAME_EXCED_RANGE below kMaxTreeDepth, a Win32 error.
[[nodiscard]] uint32_t RemoveHeldTree(HANDLE parent, const std::wstring& folderPath, const TreeEntry& entry,
                                      const CUserAccess& access);
