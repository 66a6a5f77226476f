// The NT-level file calls in one place: the entry points of ntdll.dll (looked up once, at run time:
// the programs import nothing from ntdll.dll), NTSTATUS codes as Win32 errors, and the file
// operations that need them or that hold what they open.
#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sys/Handles.h"
#include "text/TextUtil.h"

// The ntdll.dll functions the program uses, looked up once from the system folder (SystemProc).
// A member is null when the system lacks that function; callers check the ones they use.
struct NtdllCalls {
  decltype(&::NtCreateFile) createFile;
  decltype(&::NtQueryInformationFile) queryInformationFile;
  NTSTATUS(NTAPI* queryFullAttributesFile)(POBJECT_ATTRIBUTES attributes, PFILE_NETWORK_OPEN_INFORMATION info);
  decltype(&::RtlNtStatusToDosError) statusToDosError;
  decltype(&::RtlDosPathNameToNtPathName_U) dosPathToNtPath;
  decltype(&::RtlFreeUnicodeString) freeUnicodeString;
  NTSTATUS(NTAPI* deleteKey)(HANDLE key);
  void(NTAPI* getNtVersionNumbers)(DWORD* major, DWORD* minor, DWORD* build);
};
const NtdllCalls& Ntdll();

// Q_OK for a status that is no failure (success or information, status >= 0); the system's Win32
// error for a failure; Q_E_GENERAL when the system has none for it.
uint32_t ErrorFromNtStatus(NTSTATUS status);

// Creates the folder at path (without its closing backslash) and returns the handle the creation
// gave, in one step (the Win32 calls create a folder by path and open it again later, so that
// another folder could be put in its place in between). The handle has listing and traversal
// access (listing access makes it take part in the sharing checks) and shares reading and writing
// but not deletion: nobody can delete or rename the folder while it is open. descriptor (may be
// null) becomes the folder's security. 0; ERROR_ALREADY_EXISTS when the name is taken by
// anything (a folder, a file, a link: nothing existing is opened); the system's error otherwise.
[[nodiscard]] uint32_t CreateHeldFolder(const wchar_t* path, PSECURITY_DESCRIPTOR descriptor, CFileHandle* held);

// Opens every folder above the one at path (a resolved path with its closing backslash, as
// ResolvedFolderPath gives it), from the root of its drive or share down, without delete sharing
// and without following a reparse point, then checks that folder (a handle of the folder at path)
// still resolves to path: so the folders held are the ones the path names, and none of them can
// be renamed or replaced while the handles are open. The handles are appended to ancestors (also
// those taken before a failure). 0; ERROR_BAD_PATHNAME for a path without a root;
// ERROR_CANT_RESOLVE_FILENAME for a link on the way or a folder that no longer has that path;
// the system's error of an opening.
[[nodiscard]] uint32_t HoldAncestors(const wchar_t* path, HANDLE folder, std::vector<CFileHandle>* ancestors);

// The path of the file or folder the handle holds, as the system resolves it now (junctions and
// links on the way resolved), in the Win32 form: "\\?\C:\..." as "C:\...", "\\?\UNC\server\..."
// as "\\server\...". False when the system cannot tell it (before Vista) or it does not fit
// (units, with its terminator); path is then left empty.
bool ResolvedPath(HANDLE handle, std::wstring* path, size_t units = Q_PATH);
// The same for a folder, with a closing backslash, into a Q_PATH buffer (left empty on failure).
bool ResolvedFolderPath(HANDLE folder, wchar_t (&path)[Q_PATH]);

// What one query by path tells about a file or folder without opening it.
struct FileState {
  uint64_t creation = 0;
  uint64_t lastWrite = 0;
  uint64_t change = 0;  // 0 on a file system that keeps no change time
  uint64_t size = 0;
  uint32_t attributes = 0;
  bool operator==(const FileState& o) const {
    return creation == o.creation && lastWrite == o.lastWrite && change == o.change && size == o.size &&
           attributes == o.attributes;
  }
  bool operator!=(const FileState& o) const { return !(*this == o); }
};
// The state of the entry at a drive path ("X:\..."), in one query (a link at the path is
// followed). 0; ERROR_BAD_PATHNAME for any other form of path; the system's error (for example
// ERROR_FILE_NOT_FOUND) otherwise. state is left unchanged on failure.
[[nodiscard]] uint32_t QueryFileState(const std::wstring& path, FileState* state);

// Whether two handles hold the same file (the same volume and file index). False when either
// cannot be queried.
bool SameFile(HANDLE a, HANDLE b);

// Opens the entry name of the held folder parent relative to its handle, as itself
// (FILE_OPEN_REPARSE_POINT: a link is not followed where the system can open it itself); access,
// share, disposition and options as NtCreateFile takes them (synchronous access is added).
// An empty name opens parent itself once more. *status (may be null) receives the system's
// status, which tells a missing name or a name taken in between apart. 0;
// ERROR_FILENAME_EXCED_RANGE for a name too long; the system's error otherwise.
[[nodiscard]] uint32_t OpenRelativeEntry(HANDLE parent, const std::wstring& name, ACCESS_MASK access, ULONG share,
                                         ULONG disposition, ULONG options, CHandle* out, NTSTATUS* status = nullptr);
