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
// Where the file that was at path is now when this process moved it aside into a "_@" temporary
// name because it could not be deleted (a file in use, such as the running program's own file):
// true and that name. Compared ignoring case in the full, long and short forms the path had.
bool MovedAsideTo(const wchar_t* path, wchar_t (&now)[260]);
// Moves a file in use (the running program's own file) aside into a "_@" temporary name as
// RemoveFile does, with the deletion of that name at the next restart, without counting it among
// this run's operations left to the restart. 0 and the name the file has now; the file must be
// movable now (a file that is only moved at the restart fails with Q_E_GENERAL).
uint32_t MoveAsideUntilRestart(const wchar_t* path, wchar_t (&now)[260]);
