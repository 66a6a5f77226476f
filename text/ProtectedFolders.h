// Whether a deletion would remove a protected folder as a whole: a drive or share root, one of the
// machine's protected folders, or a folder that holds one. Pure text, no file system: the caller
// hands in absolute paths (sys/ProtectedFolderList.h makes the machine's list and resolves a path
// first).
//
// Paths are compared component by component, ignoring the case of ASCII letters, after this
// normalisation: "/" is "\", repeated separators count as one, "\\?\" and "\\.\" prefixes and
// "\\?\UNC\" are dropped ("\\?\C:\X" is "C:\X", "\\?\UNC\s\h" is "\\s\h"), "." is dropped and ".."
// removes the component before it (never the root), a closing separator is ignored, trailing dots
// and blanks of a component are dropped and so is a stream suffix (":..." after the root), as the
// system reads such names.
#pragma once
#include <cstddef>

// True for a path that names a root itself: "C:", "C:\", "\" (the current drive's root), "\\server",
// "\\server\share", "\\?\C:\", "\\?\UNC\server\share", "\\?\Volume{...}\", and every spelling the
// normalisation above makes one of these ("C:\Windows\..", "C:\\.\"). A null or empty path, or a
// relative one ("Data", "C:Data"), is none.
[[nodiscard]] bool IsDriveOrShareRoot(const wchar_t* path);

// True when deleting path as a whole would remove a protected folder: path is a drive or share
// root, or equals one of the count folders in protectedFolders, or holds one of them (an ancestor).
// A folder below a protected one is not protected. A root of "\" alone (no drive) matches the
// protected folders of every drive. Null entries in the list are skipped; a null path is false.
[[nodiscard]] bool IsProtectedFolder(const wchar_t* path, const wchar_t* const* protectedFolders, size_t count);
