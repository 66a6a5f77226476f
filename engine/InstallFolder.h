// The install folder a command line names, checked against the machine: the system's own folders
// no product is installed into (or uninstalled from) as a whole, and whether the uninstall
// launcher that started a copy is the product's registered uninstaller.
#pragma once
#include <cstdint>

#include "text/TextUtil.h"

// What the machine's folder that fullPath is, or holds, is called, or null when it is none of them:
// the protected folders no deletion removes as a whole (sys/ProtectedFolderList.h: the Windows and
// system folders, both program files folders and their common files, the all-users and the user's
// application data, profile, documents, desktop, start menu, programs and startup folders, and the
// folders holding the profiles and the public profile).
const wchar_t* SystemFolderName(const wchar_t* fullPath);

// The full form of a path the command line named, without a closing backslash. 0, a Win32
// error, or Q_E_SMALLBUF when it does not fit.
[[nodiscard]] uint32_t FullPath(const wchar_t* folder, wchar_t (&full)[Q_PATH]);

// Whether the product's registered uninstall command ("UninstallString" of its entry in the list
// of installed programs, in the 32-bit view) starts the file launcher.
bool IsRegisteredUninstaller(const wchar_t* productCode, const wchar_t* launcher);
