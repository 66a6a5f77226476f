// Whether an opened file is the entry its path names, and not what a link at that path points to.
// Windows opens a symbolic link itself when asked to (FILE_FLAG_OPEN_REPARSE_POINT); Wine opens
// the target of a unix symbolic link whatever the flag, and lists the link with the target's
// attributes and identifier, so only the opened file's own name tells the two apart. Internal to
// sys/.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// The name the handle's file has on its volume ("\Program Files\Ferrow\a.dll", no drive).
[[nodiscard]] uint32_t HeldName(HANDLE handle, std::wstring* name);
// 0 when the file held by handle is the entry name of the folder whose HeldName is folderName (a
// link opened as itself is); kErrorStoppedOnLink when it is another file (a link at that
// name was followed).
[[nodiscard]] uint32_t CheckHeldEntry(HANDLE handle, const std::wstring& folderName, const std::wstring& name);
// The same for a path: 0 when nothing is there, when it is a plain file or folder of that name, or
// a link opened as itself; kErrorStoppedOnLink when opening it leads to another file; the opening's
// error when it cannot be opened at all (a file in use without any sharing among them).
[[nodiscard]] uint32_t CheckNamedEntry(const wchar_t* path, bool* isLink);
