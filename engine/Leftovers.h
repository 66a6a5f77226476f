// What interrupted runs leave behind: package folders and uninstall copies that no running
// process holds any more.
#pragma once
#include <cstddef>
#include <cstdint>

// Whether name is one the engine gives its own leftovers: "CorvaneV2Package_XXXXXXXX" (a package
// folder), "Uninstallation_XXXXXXXX" (an uninstall copy's folder) or "Uninstallation_XXXXXXXX.exe"
// (a copy directly in the temporary folder, as older builds made it), eight hexadecimal digits,
// ignoring case.
enum class LeftoverKind { kNone, kPackageFolder, kCopyFolder, kCopyFile };
LeftoverKind LeftoverKindOf(const wchar_t* name);

// Removes from the user's temporary folder the package folders, and from it and from the Windows
// folder's Temp the uninstall copies' folders, that earlier runs left and no running process
// holds: a running run holds its package folder, and the copy's folder with its files, without
// delete sharing, so they cannot be opened for deletion. Only real folders of those names are
// taken (never a link), and in a copy's folder only its two files; what cannot be removed now
// stays for a later run. ownPackageFolder (this run's) is never touched. Best effort: the result
// is the number of file operations the removal had to leave to the next restart (a file in use
// inside an unheld package folder), which are not this run's work.
uint32_t RemoveLeftovers(const wchar_t* ownPackageFolder);
