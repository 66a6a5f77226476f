// File system operations over the Windows file API: folder trees created component by component
// (a path with a "." names a file), copies with an optional version test and the in-use rename,
// deletions that fall back to the next restart. 0, a Win32 error code, Q_E_MALFORMED,
// Q_E_INVALIDARG or Q_E_NOMEM; a failing call that leaves no last-error value gives Q_E_GENERAL.
// Built paths hold 260 characters and are cut at 259.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/ProductVersion.h"

int IsDirectory(const wchar_t* path);
// The FileVersion text of the first translation (US English Unicode without a translation table).
// The version is 0.0.0.0 unless the result is 0.
uint32_t ReadFileVersion(const wchar_t* path, ProductVersion* version);
uint32_t CreateDirectoryTree(const wchar_t* path);
// With versionTest 1 an existing destination with a newer version is kept (result 0). A
// destination in use is replaced at restart through "<destination>_Discard_<n>";
// ERROR_FILENAME_EXCED_RANGE when that name does not fit in 259 characters.
uint32_t CopyFileOver(const wchar_t* source, const wchar_t* destination, int versionTest);
uint32_t CopyDirectoryTree(const wchar_t* source, const wchar_t* destination);
// restartFlag, when given, becomes 1 when the deletion was left to the next restart.
uint32_t RemoveFile(const wchar_t* path, int* restartFlag = nullptr);
// Linked folders (junctions, symbolic links) inside the tree are removed as links, not walked.
uint32_t RemoveDirectoryTree(const wchar_t* path, int* restartFlag = nullptr);
uint32_t RegisterServer(const wchar_t* path, int target64);
uint32_t UnregisterServer(const wchar_t* path, int target64);

// The decisions behind RegisterServer and RemoveFile, without side effects.
constexpr size_t kRegistrationCommandLength = 520;
// The command line that registers (or unregisters) path: the program's own switch for an .exe,
// otherwise the system's regsvr32 below windowsFolder (SysWow64 for a 32-bit target under WOW64).
// 0, or Q_E_INVALIDARG for a null or empty path or windows folder.
uint32_t FormatRegistrationCommand(const wchar_t* path, int target64, int unregister, int wow64,
                                   const wchar_t* windowsFolder, wchar_t (&command)[kRegistrationCommandLength]);
// The folder for the "_@" temporary name of a file that cannot be deleted: "<windows>\TEMP\" when
// the path starts with the Windows folder's first character, else the root of the path's drive
// (or of programPath's drive when the path has none).
void ChooseTemporaryPlace(const wchar_t* path, const wchar_t* windowsFolder, const wchar_t* programPath,
                          wchar_t (&place)[260]);
// How many file operations of this process were left to the next restart so far.
uint32_t DelayedFileOperations();
// Called on the thread of the file operation after each operation the system took for the next
// restart: subject is the file the caller asked to remove or replace (a file moved aside first is
// deleted at restart under another name), from and to the delayed move itself (to null: a
// deletion). One observer per process; null removes it. Set it before other threads use files.
using RestartOperationObserver = void (*)(void* context, const wchar_t* subject, const wchar_t* from,
                                          const wchar_t* to);
void SetRestartOperationObserver(RestartOperationObserver observer, void* context);
