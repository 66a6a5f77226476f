// The machine's folders an install folder from the command line may not be (the protected folders
// of sys/ProtectedFolderList.h), and the check of the uninstall launcher against the product's
// registration.
#include "engine/InstallFolder.h"

#include <windows.h>

#include <cwchar>

#include "engine/InstalledProduct.h"
#include "sys/ProtectedFolderList.h"
#include "text/Result.h"

namespace {

void StripClosingSlash(wchar_t (&path)[Q_PATH]) {
  const size_t n = wcslen(path);
  if (n > 3 && path[n - 1] == L'\\') path[n - 1] = 0;
}

}  // namespace

const wchar_t* SystemFolderName(const wchar_t* fullPath) {
  if (!fullPath || !fullPath[0]) return nullptr;
  // The folders no deletion may remove as a whole: an uninstallation removes its install folder.
  return CheckDeletableFolder(fullPath) == Q_E_PROTECTED
             ? L"a protected folder (a folder of the system, of all users or of a profile, or one that holds one)"
             : nullptr;
}

uint32_t FullPath(const wchar_t* folder, wchar_t (&full)[Q_PATH]) {
  full[0] = 0;
  const DWORD n = GetFullPathNameW(folder, Q_PATH, full, nullptr);
  if (n == 0) return LastErrorOr(ERROR_INVALID_NAME);
  if (n >= Q_PATH) {
    full[0] = 0;
    return Q_E_SMALLBUF;
  }
  StripClosingSlash(full);
  return Q_OK;
}

bool IsRegisteredUninstaller(const wchar_t* productCode, const wchar_t* launcher) {
  if (!productCode || !productCode[0] || !launcher || !launcher[0]) return false;
  wchar_t command[Q_PATH] = {};
  DWORD count = Q_PATH;
  if (ReadProductEntryString(productCode, L"UninstallString", command, &count) != Q_OK) return false;
  // The program of the command: quoted, or up to the end of its ".exe".
  wchar_t program[Q_PATH] = {};
  if (command[0] == L'"') {
    CopyInto(program, command + 1);
    if (wchar_t* quote = wcschr(program, L'"')) *quote = 0;
  } else {
    CopyInto(program, command);
    for (wchar_t* p = program; *p; ++p) {
      if (_wcsnicmp(p, L".exe", 4) == 0 && (p[4] == 0 || p[4] == L' ')) {
        p[4] = 0;
        break;
      }
    }
  }
  wchar_t a[Q_PATH], b[Q_PATH], longA[Q_PATH], longB[Q_PATH];
  if (FullPath(program, a) != Q_OK || FullPath(launcher, b) != Q_OK) return false;
  const DWORD la = GetLongPathNameW(a, longA, Q_PATH), lb = GetLongPathNameW(b, longB, Q_PATH);
  if (la == 0 || la >= Q_PATH) CopyInto(longA, a);
  if (lb == 0 || lb >= Q_PATH) CopyInto(longB, b);
  return CompareNoCaseW(longA, longB) == 0;
}
