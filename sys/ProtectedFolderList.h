// The machine's protected folders, which no deletion removes as a whole (text/ProtectedFolders.h
// decides on the text): the Windows and system folders, Program Files and its Common Files (both
// views), ProgramData, Users, the all-users folder and the user's profile, the all-users and the
// user's desktop, start menu, programs and startup folders, and the folder of every built-in
// folder variable.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The list, read from the shell once per process (the folders do not change during a run), plus
// what a test adds through the seam below. Folders the shell does not know are left out.
[[nodiscard]] uint32_t MachineProtectedFolders(std::vector<std::wstring>* folders);

// 0 when path may be deleted as a whole; Q_E_PROTECTED when it is a drive or share root, a
// protected folder or a folder that holds one. The path is made absolute and its short names long
// before it is compared, so "\" (an empty variable before the separator) is the drive's root.
[[nodiscard]] uint32_t CheckDeletableFolder(const wchar_t* path);

// Adds folders to the list (a test's scratch folders standing for the real ones, so that a
// failing test destroys nothing of the machine); null adds none. Returns the one it replaces.
using ProtectedFolderLister = void (*)(std::vector<std::wstring>* folders);
ProtectedFolderLister SetProtectedFolderListerForTest(ProtectedFolderLister lister);
